#pragma once
// The answers of the Windows service tool, "sc query", "sc qc" and a failure, in its own words and
// layout (the blanks it leaves at some line ends included): the stand-ins print them, the tests script
// them, the panel reads them. Lines end in eol: CR LF as on Windows, LF from the POSIX stand-in.
#include <string>
#include <string_view>
#include <vector>

namespace runner {

// The service states as the service manager numbers them.
enum class ScState : unsigned long {
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
  ContinuePending = 5,
  PausePending = 6,
  Paused = 7,
};

// "RUNNING", "STOP_PENDING", ...; "UNKNOWN" for a number that is no state.
const char* ScStateWord(unsigned long state);

struct ScStatus {
  std::string name;
  // Shown by "sc query" of every service, not by that of one: empty leaves the line out.
  std::string displayName;
  unsigned long type = 0x10;  // a program of its own (WIN32_OWN_PROCESS)
  unsigned long state = static_cast<unsigned long>(ScState::Stopped);
  bool stoppable = false;
  bool acceptsShutdown = false;
  unsigned long win32ExitCode = 0;
  unsigned long serviceExitCode = 0;
  unsigned long checkPoint = 0;
  unsigned long waitHint = 0;
};

// "sc query NAME": a blank line, SERVICE_NAME, TYPE, STATE and its controls, the exit codes, CHECKPOINT
// and WAIT_HINT.
std::string ScQueryAnswer(const ScStatus& status, std::string_view eol);

struct ScConfig {
  std::string name;
  std::string binaryPath;
  std::string displayName;
  std::string loadOrderGroup;
  std::string startName = "LocalSystem";
  unsigned long type = 0x10;
  unsigned long startType = 3;     // on demand
  unsigned long errorControl = 1;  // normal
  unsigned long tag = 0;
};

// "sc qc NAME": "[SC] QueryServiceConfig SUCCESS", a blank line and the registered configuration.
std::string ScConfigAnswer(const ScConfig& config, std::string_view eol);

// What the service manager does when a service fails ("sc failure"), as "sc qfailure" shows it.
struct ScFailureAction {
  bool restart = false;  // otherwise no action
  unsigned long delayMs = 0;
};
struct ScFailureConfig {
  std::string name;
  unsigned long resetSeconds = 0;
  std::vector<ScFailureAction> actions;
};

// "sc qfailure NAME": "[SC] QueryServiceConfig2 SUCCESS", a blank line, SERVICE_NAME, RESET_PERIOD,
// REBOOT_MESSAGE, COMMAND_LINE and one FAILURE_ACTIONS line per action ("RESTART -- Delay = 2000
// milliseconds.").
std::string ScFailureAnswer(const ScFailureConfig& config, std::string_view eol);

// "[SC] CALL FAILED CODE:", a blank line, the system's text of the error and a blank line.
std::string ScFailedAnswer(std::string_view call, unsigned long code, std::string_view text,
                           std::string_view eol);

}  // namespace runner
