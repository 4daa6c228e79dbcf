#pragma once
// The records that describe where the panel lives, the runtime's servers and the installed products,
// and the user's settings. They hold native paths (see PlatformStyle): converted once, where filled.
#include <string>

namespace runner {

struct OsEnvironmentRecord {
  std::string Exe;             // the executable's full path as started
  std::string Location;        // its folder, ending with the native separator
  std::string RunnerLocation;  // Location + "runner/"
  std::string ConfigIniFile;   // RunnerLocation + "config.ini"
  std::string UserConfigFile;  // RunnerLocation + "config.user.json"
  std::string Architecture;    // word in the prerequisite file names
};

struct PhpConfigRecord {
  std::string Version;
  std::string Exe;
  std::string IniFile;
  std::string IniTemplate;
  std::string LogDir;
  std::string MailDir;  // the mail drop of mail(): one file per message (php.ini's sendmail_path)
};

// What the records of both servers hold: the server program, the service that runs it, the service's
// last known state and the port in use.
struct ServerConfigRecord {
  std::string Version;
  std::string Exe;
  std::string ServiceName;
  std::string Status;
  int Port = 0;
};

struct ApacheConfigRecord : ServerConfigRecord {
  std::string HtpasswdExe;
  std::string PasswordFile;
  std::string ConfFile;
  std::string ConfTemplate;
  std::string AccessTemplateDir;
  std::string AdminerDir;
  std::string HtdocsDir;
  std::string LogDir;
  // Serving other computers over HTTPS: what the running Apache was started with, or when it does
  // not run, what its next start takes (ServeNetwork with the protection on).
  bool ServeNetwork = false;
  std::string NetworkHost;        // while ServeNetwork: the machine's address colleagues use
  std::string OpensslExe;         // the certificate tool beside Apache
  std::string SslDir;             // the certificates: the authority's (the file to import), the server's
  std::string SslKeyDir;          // the private keys, readable by their owner only
  std::string CaCertificateFile;  // SslDir + "ca.crt"
  std::string CaKeyFile;          // SslKeyDir + "ca.key"
  std::string CertificateFile;    // SslDir + "server.crt"
  std::string KeyFile;            // SslKeyDir + "server.key"
};

struct MysqlConfigRecord : ServerConfigRecord {
  std::string ClientExe;
  std::string IniFile;
  std::string IniTemplate;
  std::string Dir;
};

struct ProductSystemConfig {
  std::string Id;
  std::string Title;
  std::string VersionFile;
  std::string Version;
  std::string Dir;
  std::string BinDir;
  std::string LogDir;
  std::string MyConfigFile;
  std::string ProId;
  std::string ProDir;
  std::string ProMyConfigFile;
  std::string ProLogDir;
  std::string InitBatFile;
  std::string BackupScript;
};

struct UserConfigurationRecord {
  double LastRunTime = 0;
  int ApachePort = 80;
  int MysqlPort = 3306;
  std::string Language = "zh_cn";
  bool AutoChangePort = false;
  bool EnableApacheAuth = true;
  bool ServeNetwork = false;  // serve other computers (HTTPS, every IPv4 address); else this machine only
  std::string ApacheAuthAccount;
  std::string ApacheAuthPassword;  // in the clear in memory; protected in the file
};

inline constexpr const char* kApacheServiceName = "vavireri";
inline constexpr const char* kMysqlServiceName = "vozuzev";
inline constexpr const char* kAllProducts = "all";

}  // namespace runner
