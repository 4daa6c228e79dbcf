#pragma once
// A third server for the tests, beside Apache and MySQL: a tiny TCP server in PHP that only accepts
// connections, added to a context's server table by the test alone. Its record and its saved port
// live with the test; its files lie in the runtime folder: the script (catcher/catcher.php, which
// the service runs), its configuration made from runner/res/catcher.conf at its start, and its log.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/context.h"
#include "core/util/text.h"

namespace runner::testing {

inline constexpr ServerRole kCatcherRole{2};
inline constexpr const char* kCatcherService = "runner-catcher";

struct TcpCatcher {
  ServerConfigRecord record;
  int savedPort = 0;
  std::string location;  // the runtime folder, ending with "/"

  std::string Script() const { return location + "catcher/catcher.php"; }
  std::string Template() const { return location + "runner/res/catcher.conf"; }
  std::string ConfFile() const { return location + "catcher/catcher.conf"; }
  std::string Log() const { return location + "catcher/error.log"; }

  // The entry as a server of the runtime would have it. The record and the saved port are this
  // object's: it must outlive the context it is added to.
  ServerEntry Entry() {
    record.Exe = Script();
    record.ServiceName = kCatcherService;
    ServerEntry entry;
    entry.role = kCatcherRole;
    entry.name = "Catcher";
    entry.key = "catcher";
    entry.record = [this](Context&) -> ServerConfigRecord& { return record; };
    entry.savedPort = [this](Context&) -> int& { return savedPort; };
    entry.defaultPort = 2525;
    entry.firstCandidate = 2526;
    entry.portChangedText = "更换端口...";
    entry.portPlaceholder = "%CATCHER_PORT%";
    const ServerFile conf{Template(), ConfFile()};
    entry.configFile = [conf](const Context&) { return conf; };
    entry.portFiles = [conf](const Context&) { return std::vector<ServerFile>{conf}; };
    entry.writtenAtItsStart = true;
    const std::string binPath = "php " + Script() + " " + ConfFile() + " " + Log();
    entry.installCommand = [binPath](const Context&) {
      return std::string("sc create ") + kCatcherService + " binPath= " + QuoteWindowsArg(binPath);
    };
    entry.versionCommand = [](const Context&) { return std::string("php -r \"echo 'catcher 1.0';\""); };
    const std::string log = Log();
    entry.errorLog = [log](const Context&) { return log; };
    return entry;
  }

  // The script and the template on disk. The server reads its port from the file its start wrote and
  // says in its log why it cannot listen there.
  void WriteFiles() const {
    std::filesystem::create_directories(location + "catcher");
    std::filesystem::create_directories(location + "runner/res");
    std::ofstream(Template(), std::ios::binary) << "port=%CATCHER_PORT%\n";
    std::ofstream(Script(), std::ios::binary)
        << "<?php\n"
           "preg_match('/^port=(\\d+)/m', (string) @file_get_contents($argv[1]), $m);\n"
           "$port = $m[1] ?? '0';\n"
           "$server = @stream_socket_server(\"tcp://127.0.0.1:$port\", $errno, $error);\n"
           "if ($server === false) {\n"
           "  file_put_contents($argv[2], \"[error] cannot listen on port $port: $error\\n\", FILE_APPEND);\n"
           "  exit(1);\n"
           "}\n"
           "file_put_contents($argv[2], \"[notice] listening on port $port\\n\", FILE_APPEND);\n"
           "while (true) {\n"
           "  $client = @stream_socket_accept($server, -1);\n"
           "  if ($client !== false) fclose($client);\n"
           "}\n";
  }
};

}  // namespace runner::testing
