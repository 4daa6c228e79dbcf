#pragma once
// A program run under strace, and what the order of its file calls tells about power cuts: a file
// put in place by a rename survives one only when its new content was flushed after it was last
// written (by whichever process wrote it) and the folder was flushed after the rename.
#include <string>
#include <vector>

namespace runner::integration {

struct TracedRun {
  int exitCode = -1;   // the program's own; -1 when it did not end normally
  std::string output;  // its standard output and error
  std::string trace;   // strace's lines, every process the program started included
  std::string error;   // why the run could not be traced; empty when it was
};

// Runs "./PROGRAM ARGS..." in folder with input on its standard input and the extra environment
// ("NAME=value"), under strace -f with the file calls that matter here. The trace ends when the
// program itself has ended: services it started are let go and run on untraced.
TracedRun RunTraced(const std::string& folder, const std::vector<std::string>& command,
                    const std::string& input, const std::vector<std::string>& environment);

struct ReplaceReport {
  std::vector<std::string> replaced;  // every file put in place, in order
  std::vector<std::string> faults;    // "PROGRAM put FROM in place of TO: what was not flushed"
};

// Every rename or link of the trace done by one of our programs (one whose executable path begins
// with one of ownPrefixes, or whose program the trace does not tell), and those whose new content or
// folder was not flushed in time. The servers' own renames are theirs.
ReplaceReport CheckReplaces(const std::string& trace, const std::vector<std::string>& ownPrefixes);

}  // namespace runner::integration
