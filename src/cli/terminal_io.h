#pragma once
// What runnerctl's terminal needs of the system, one implementation per system
// (terminal_posix.cpp, terminal_win.cpp).
#include <memory>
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

// Turns the terminal's echo off until the returned guard goes; nothing when it is not a terminal.
std::shared_ptr<void> EchoOff();

}  // namespace runner::cli
