#pragma once
// The context: one object owning every record and the injected services. The operations of the core
// take it by reference; there are no mutable globals, so a test builds as many as it likes.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/inifile.h"
#include "core/config/records.h"
#include "platform/interfaces.h"

namespace runner {

// How native paths and platform command lines look. The runtime's relative constants are written with
// "\" and ".exe"; on POSIX every "\" becomes "/" and ".exe" goes.
struct PlatformStyle {
  char separator = '/';
  bool stripExe = true;                           // "apache\bin\httpd.exe" -> "apache/bin/httpd"
  std::string shellPrefix = "/bin/sh -c ";        // RunShellCommand: prefix + "\"" + text + "\""
  std::string architecture = "x64";               // OsEnvironment.Architecture
  std::string detectorPattern = "vc_detector_%s.sh";
  std::string installerPattern = "vc_redist.%s.sh";
  bool servicesConsole = false;                   // Windows: "start services.msc"; POSIX: list services

  static PlatformStyle Posix() { return PlatformStyle{}; }
  static PlatformStyle Windows() {
    return PlatformStyle{'\\', false, "cmd.exe /c ", "x86", "vc_detector_%s.bat", "vc_redist.%s.exe", true};
  }
};

struct Services {
  Launcher* launcher = nullptr;
  Sleeper* sleeper = nullptr;
  Clock* clock = nullptr;
  Prompter* prompter = nullptr;
  Shell* shell = nullptr;
  MessageSink* panel = nullptr;
  DebugConsole* console = nullptr;
  PortProber* prober = nullptr;
  DataProtector* protector = nullptr;
  RandomSource* random = nullptr;
  UiPump* pump = nullptr;  // may stay null (tests, terminal)
};

// The language catalog: key to value, keys compared without regard to case.
struct Catalog {
  std::vector<std::pair<std::string, std::string>> entries;
  std::string currentCode;      // empty until the first load
  std::string languagesFolder;  // RunnerLocation + "languages"
  std::string loadedFile;       // the file the entries were read from
};

// The settings file as last read, so unknown members and their order survive a save.
struct SettingsStore {
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  bool loaded = false;    // LoadConfig read it completely; only then may SaveConfig write
  bool released = false;  // SaveConfig(true) ran; no save may follow
};

struct Context {
  Services sv;
  PlatformStyle style;
  std::string exePath;  // the executable's full path, given by the front end before LoadConfig

  int DebugMode = 0;
  bool debugConsoleOpen = false;

  OsEnvironmentRecord OsEnvironment;
  PhpConfigRecord PhpConfig;
  ApacheConfigRecord ApacheConfig;
  MysqlConfigRecord MysqlConfig;
  ProductSystemConfig ProductConfig;
  ProductSystemConfig QuarnoConfig;
  ProductSystemConfig VostrelConfig;
  ProductSystemConfig PaldorConfig;
  UserConfigurationRecord UserConfiguration;

  std::unique_ptr<TIniFile> Ini;  // created by LoadConfig, released at close
  Catalog catalog;
  SettingsStore settings;

  // The last status query's refusal by the service manager, in words; empty when it was answered.
  std::string serviceRefusal;

  // Called when the access row of the window must follow the settings (UpdateApacheAuthInfo).
  std::function<void()> onAuthInfoChanged;

  // Calls the UI pump when there is one; what every wait calls.
  void Idle() const {
    if (sv.pump != nullptr) sv.pump->Pump();
  }
};

}  // namespace runner
