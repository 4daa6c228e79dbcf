#pragma once
// What runnerctl's terminal needs of the system, one implementation per system
// (terminal_posix.cpp, terminal_win.cpp).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace runner::cli {

constexpr int kStdout = 1;
constexpr int kStderr = 2;

// Writes all bytes to standard output or standard error; a reader that went away (a closed pipe)
// costs the rest of the output, never the operation. On a console the UTF-8 text is shown as such.
void WriteStream(int stream, std::string_view bytes);

// Standard input is a terminal (a person can answer).
bool StdinIsTerminal();

// Standard output or standard error is a terminal (a person reads it as it comes).
bool StreamIsTerminal(int stream);

// Whether this process may change services and the runtime: on Windows, whether it runs as
// administrator (elevated); elsewhere always, as the service tools there check for themselves.
bool HasAdministratorRights();

// Turns the terminal's echo off until the returned guard goes; nothing when it is not a terminal.
std::shared_ptr<void> EchoOff();

// One line of standard input, UTF-8, without its line break; nullopt at the end of input. On a
// Windows console the characters are read as typed (ReadConsoleW), whatever its code page; a pipe
// or a file gives its bytes as they are.
std::optional<std::string> ReadInputLine();

// What an interrupt (Ctrl+C, Ctrl+Break, the console closed) does before the process ends: the
// terminal's echo comes back and no file is left half-written. Called once, before anything runs.
void HandleInterrupts();

}  // namespace runner::cli
