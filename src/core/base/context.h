#pragma once
// The context: one object owning every record and the injected services. The operations of the core
// take it by reference; there are no mutable globals, so a test builds as many as it likes.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/base/inifile.h"
#include "core/base/records.h"
#include "core/base/server_table.h"
#include "core/util/signal.h"
#include "platform/interfaces.h"

namespace runner {

// How native paths and platform command lines look. The runtime's relative constants are written with
// "\" and ".exe"; on POSIX every "\" becomes "/" and ".exe" goes.
struct PlatformStyle {
  char separator = '/';
  bool stripExe = true;                     // "apache\bin\httpd.exe" -> "apache/bin/httpd"
  std::string shellPrefix = "/bin/sh -c ";  // RunShellCommand: prefix + "\"" + text + "\""
  std::string architecture = "x64";         // OsEnvironment.Architecture
  std::string detectorPattern = "vc_detector_%s.sh";
  std::string installerPattern = "vc_redist.%s.sh";
  bool servicesConsole = false;       // Windows: the system's services console; POSIX: list services
  bool explorerExitCodeTells = true;  // POSIX stand-in: non-zero when it could not open
  bool pathsIgnoreCase = false;       // Windows: "C:\RT/apache" names the file "c:\rt\apache" does
  bool firewall = false;              // Windows: an inbound firewall rule lets other computers in
  std::string systemFolder;           // Windows: "C:\Windows\system32", where mmc.exe and services.msc are

  static PlatformStyle Posix() { return PlatformStyle{}; }
  // The servers shipped for Windows are 64-bit programs: the VC++ runtime they need is the x64 one.
  static PlatformStyle Windows(std::string systemFolder = "C:\\Windows\\system32") {
    return PlatformStyle{.separator = '\\',
                         .stripExe = false,
                         .shellPrefix = "cmd.exe /c ",
                         .architecture = "x64",
                         .detectorPattern = "vc_detector_%s.bat",
                         .installerPattern = "vc_redist.%s.exe",
                         .servicesConsole = true,
                         .explorerExitCodeTells = false,
                         .pathsIgnoreCase = true,
                         .firewall = true,
                         .systemFolder = std::move(systemFolder)};
  }
};

enum class RunState { Stopped, Starting, Running, Stopping };

// What the panel knows of the run beyond the services' own states (ApacheConfig.Status, ...): the run
// state, the service a start or stop is working on right now, a removal under way, and the services
// whose last start failed. The window and the tray show this; they never read it back from widgets.
// What a step of a start or stop is waiting for, so the window can say it while it lasts.
enum class WaitKind { None, ServiceStart, Answer, ServiceStop };
struct WaitStatus {
  WaitKind kind = WaitKind::None;
  std::string serviceName;
  int port = 0;
  std::int64_t sinceMs = 0;  // the sleeper's steady clock when the wait began
};

struct RunStatus {
  RunState state = RunState::Stopped;
  std::string busyService;
  WaitStatus wait;
  bool removing = false;
  std::vector<std::string> failedStarts;
  // Services that run whose server has not answered yet while another process of the runtime is
  // starting them: coming up, not failed.
  std::vector<std::string> comingUp;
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
  // The settings as this process last read or wrote them: a field of UserConfiguration that differs
  // from here is one this process changed, and only those override the file at the next save.
  UserConfigurationRecord synced;
  bool loaded = false;    // LoadConfig read it completely; only then may SaveConfig write
  bool released = false;  // SaveConfig(ctx, AfterSave::Release) ran; no save may follow
  // The close saves the settings (with the time of the run); a read-only opening clears it. A step
  // that changes a setting of such a run saves it itself.
  bool saveAtClose = true;
  int lockDepth = 0;  // RuntimeLock guards alive in this context
  std::unique_ptr<FileLocker::Held> lock;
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
  // The servers the panel starts, stops and shows, in the order it starts them.
  std::vector<ServerEntry> servers = BuiltInServers();

  std::unique_ptr<TIniFile> Ini;  // created by LoadConfig, released at close
  Catalog catalog;
  SettingsStore settings;

  // The last status query's refusal by the service manager, in words; empty when it was answered.
  std::string serviceRefusal;

  RunStatus run;
  // Held by the one panel of the runtime for its whole run (ClaimPanel); released when it ends.
  std::unique_ptr<FileLocker::Held> panelLock;

  // Raised when the access row of the window must follow the settings (UpdateApacheAuthInfo).
  Signal<> authInfoChanged;
  // Raised whenever `run` or a service's state changed: the one place the window and runnerctl learn
  // the run state from; neither keeps a copy of its own.
  Signal<> runStatusChanged;

  void RunStatusChanged() const { runStatusChanged(); }

  // Calls the UI pump when there is one; what every wait calls.
  void Idle() const {
    if (sv.pump != nullptr) sv.pump->Pump();
  }
};

}  // namespace runner
