#pragma once
// The runtime's servers as one table: for each, what the rules that walk the servers need to know of
// it. The context holds the table; the start, the stop, the status, the ports and the texts go through
// it in its order, and a server's own rules (Apache's configuration test) are reached through its entry.
#include <functional>
#include <string>
#include <vector>

#include "core/base/records.h"
#include "platform/interfaces.h"

namespace runner {

struct Context;

// Which server of the table. The two built in, in the order they start; a runtime's table may hold
// more, each with a value of its own.
enum class ServerRole : int { Apache, Mysql };

// A file of a server made from its template.
struct ServerFile {
  std::string templatePath;
  std::string path;
};

struct ServerEntry {
  ServerRole role = ServerRole::Apache;
  std::string name;  // as the texts name it: "Apache"
  std::string key;   // as runnerctl and the version report name it: "apache"
  std::function<ServerConfigRecord&(Context&)> record;
  std::function<int&(Context&)> savedPort;  // the port saved in the user's settings

  // The automatic port change: the default port, left to another installation of the same server,
  // and where the scan for a free port begins. With lastPortUntested the scan takes 65535 without
  // testing it when it gets there, instead of finding no port.
  int defaultPort = 0;
  int firstCandidate = 0;
  bool lastPortUntested = false;
  std::string portChangedText;  // what the panel says when the change moved its port

  // What shows that it answers at its port once started.
  AnswerSign answer = AnswerSign::Accepting;

  // The placeholder of its port in the templates.
  std::string portPlaceholder;
  // Its configuration file, the one its start was made with: where the port it runs on is read back.
  std::function<ServerFile(const Context&)> configFile;
  // The files written anew when its port moves, in this order, and whether the products' database
  // settings (my.php) name its port too.
  std::function<std::vector<ServerFile>(const Context&)> portFiles;
  bool productsFollowPort = false;
  // Its port files are written right before its own start, once its port is settled, rather than with
  // the runtime's other files before the first server starts.
  bool writtenAtItsStart = false;

  std::function<std::string(const Context&)> installCommand;  // registers its service
  std::function<std::string(const Context&)> versionCommand;  // prints its version on the first line
  std::function<std::string(const Context&)> configTest;      // tests its configuration; none when empty
  std::function<std::string(const Context&)> errorLog;        // the log its start's failures are read from
  // A missing VC++ runtime found by its installer is said to the user.
  bool tellsMissingVc = false;
};

// Apache, then MySQL.
std::vector<ServerEntry> BuiltInServers();

}  // namespace runner
