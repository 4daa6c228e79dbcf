/*
 * Turns plain structs of service data into the service tool's text answers. Each answer is built
 * as one string, top to bottom: numbers go through the hex and word helpers, and labels are padded
 * so that their colons stand in one column. The failure answer has longer labels and pads them to
 * its own wider column. Nothing here asks the service manager or keeps state, and every line end
 * is the eol the caller passes.
 */
#include "sys/sc_answers.h"

#include <cstdio>

namespace runner {

namespace {

// Lower-case digits without a prefix, so 0x10 gives "10" and callers that want "0x" add it
// themselves. 24 characters hold the 16 digits of a 64-bit value and the terminator.
std::string Hex(unsigned long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%lx", value);
  return text;
}

// Only exactly 0x20 counts as shared; every other number, one with further bits set included,
// reads as a process of its own.
const char* TypeWord(unsigned long type) {
  return type == 0x20 ? "WIN32_SHARE_PROCESS" : "WIN32_OWN_PROCESS";
}

// 3 has no case of its own: it shares DEMAND_START with every number not listed.
const char* StartTypeWord(unsigned long startType) {
  switch (startType) {
    case 0:
      return "BOOT_START";
    case 1:
      return "SYSTEM_START";
    case 2:
      return "AUTO_START";
    case 4:
      return "DISABLED";
    default:
      return "DEMAND_START";
  }
}

// As with the start type, 1 and all unlisted numbers take the default word.
const char* ErrorControlWord(unsigned long errorControl) {
  switch (errorControl) {
    case 0:
      return "IGNORE";
    case 2:
      return "SEVERE";
    case 3:
      return "CRITICAL";
    default:
      return "NORMAL";
  }
}

// "        LABEL              : value": the labels in a column of their own, the values after it.
constexpr std::size_t kLabelIndent = 8;
// With the indent the colon stands at offset 27 and the value at 29. "STATE" gets 14 blanks: 8 + 5
// + 14 = 27.
constexpr std::size_t kLabelWidth = 19;
// A value starts at 29 and a one-digit state with its two blanks takes three more, so 32 is right
// under the state's word.
constexpr std::size_t kControlsIndent = 32;  // the state's controls, under its value

std::string Field(std::string_view label, const std::string& value, std::string_view eol) {
  std::string line(kLabelIndent, ' ');
  line += label;
  // The sizes are unsigned: without the test a longer label would wrap the subtraction to a huge
  // count. Such a label is kept whole and pushes its colon to the right.
  if (label.size() < kLabelWidth) line.append(kLabelWidth - label.size(), ' ');
  return line + ": " + value + std::string(eol);
}

}  // namespace

// The enum has a fixed underlying type, so casting any number to it is defined; 0 or 8 matches no
// case and reaches the last return.
const char* ScStateWord(unsigned long state) {
  switch (static_cast<ScState>(state)) {
    case ScState::Stopped:
      return "STOPPED";
    case ScState::StartPending:
      return "START_PENDING";
    case ScState::StopPending:
      return "STOP_PENDING";
    case ScState::Running:
      return "RUNNING";
    case ScState::ContinuePending:
      return "CONTINUE_PENDING";
    case ScState::PausePending:
      return "PAUSE_PENDING";
    case ScState::Paused:
      return "PAUSED";
  }
  return "UNKNOWN";
}

std::string ScQueryAnswer(const ScStatus& s, std::string_view eol) {
  const std::string n(eol);
  std::string out = n + "SERVICE_NAME: " + s.name + " " + n;
  if (!s.displayName.empty()) out += "DISPLAY_NAME: " + s.displayName + n;
  out += Field("TYPE", Hex(s.type) + "  " + TypeWord(s.type) + "  ", eol);
  out += Field("STATE", std::to_string(s.state) + "  " + ScStateWord(s.state) + " ", eol);
  // The controls line has no label or colon, so it is laid out by hand. Pausing is no field of
  // ScStatus and always reads NOT_PAUSABLE.
  out += std::string(kControlsIndent, ' ') + "(" + (s.stoppable ? "STOPPABLE" : "NOT_STOPPABLE") +
         ", NOT_PAUSABLE, " + (s.acceptsShutdown ? "ACCEPTS_SHUTDOWN" : "IGNORES_SHUTDOWN") + ")" + n;
  // The exit codes appear twice, in decimal and in hex: 1077 becomes "1077  (0x435)".
  out +=
      Field("WIN32_EXIT_CODE", std::to_string(s.win32ExitCode) + "  (0x" + Hex(s.win32ExitCode) + ")", eol);
  out += Field("SERVICE_EXIT_CODE",
               std::to_string(s.serviceExitCode) + "  (0x" + Hex(s.serviceExitCode) + ")", eol);
  out += Field("CHECKPOINT", "0x" + Hex(s.checkPoint), eol);
  out += Field("WAIT_HINT", "0x" + Hex(s.waitHint), eol);
  return out;
}

std::string ScConfigAnswer(const ScConfig& c, std::string_view eol) {
  const std::string n(eol);
  std::string out = "[SC] QueryServiceConfig SUCCESS" + n + n + "SERVICE_NAME: " + c.name + n;
  // No blanks after the word here, while the query answer leaves two after the same word.
  out += Field("TYPE", Hex(c.type) + "  " + TypeWord(c.type), eol);
  out += Field("START_TYPE", std::to_string(c.startType) + "   " + StartTypeWord(c.startType), eol);
  out +=
      Field("ERROR_CONTROL", std::to_string(c.errorControl) + "   " + ErrorControlWord(c.errorControl), eol);
  out += Field("BINARY_PATH_NAME", c.binaryPath, eol);
  out += Field("LOAD_ORDER_GROUP", c.loadOrderGroup, eol);
  out += Field("TAG", std::to_string(c.tag), eol);
  out += Field("DISPLAY_NAME", c.displayName, eol);
  // ScConfig carries no dependencies, so the label always stands with an empty value.
  out += Field("DEPENDENCIES", "", eol);
  out += Field("SERVICE_START_NAME", c.startName, eol);
  return out;
}

std::string ScFailureAnswer(const ScFailureConfig& c, std::string_view eol) {
  const std::string n(eol);
  std::string out = "[SC] QueryServiceConfig2 SUCCESS" + n + n + "SERVICE_NAME: " + c.name + n;
  // Puts the colon at offset 37 and the value at 39: the 25 characters of "RESET_PERIOD (in
  // seconds)" get 4 blanks.
  constexpr std::size_t kWide = 29;  // these labels are wider than the others
  const auto wide = [&](std::string_view label, const std::string& value) {
    std::string line(kLabelIndent, ' ');
    line += label;
    if (label.size() < kWide) line.append(kWide - label.size(), ' ');
    return line + ": " + value + n;
  };
  out += wide("RESET_PERIOD (in seconds)", std::to_string(c.resetSeconds));
  out += wide("REBOOT_MESSAGE", "");
  out += wide("COMMAND_LINE", "");
  // Without actions the loop adds nothing, so the FAILURE_ACTIONS label is missing too.
  for (std::size_t i = 0; i < c.actions.size(); ++i) {
    const std::string text = std::string(c.actions[i].restart ? "RESTART" : "NONE") +
                             " -- Delay = " + std::to_string(c.actions[i].delayMs) + " milliseconds.";
    if (i == 0) {
      out += wide("FAILURE_ACTIONS", text);
    } else {
      // Only the first action has the label. The later ones start with 8 + 29 + 2 = 39 blanks, the
      // 2 standing for ": ", which puts their text under the first one's.
      out += std::string(kLabelIndent + kWide + 2, ' ') + text + n;
    }
  }
  return out;
}

// The text goes in as it is, and two line ends follow it: one ends its line, the other makes the
// blank line. A text with its own line end would add one more.
std::string ScFailedAnswer(std::string_view call, unsigned long code, std::string_view text,
                           std::string_view eol) {
  const std::string n(eol);
  return "[SC] " + std::string(call) + " FAILED " + std::to_string(code) + ":" + n + n + std::string(text) +
         n + n;
}

}  // namespace runner
