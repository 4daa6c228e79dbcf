#include "core/config/settings.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

#include "core/base/lines.h"
#include "core/base/output.h"
#include "core/util/error.h"
#include "core/util/text.h"
#include "platform/files.h"
#include "sys/base64.h"

namespace runner {

namespace {

using Json = nlohmann::ordered_json;

// A whole number in decimal with an optional sign, nothing else around it.
std::optional<long long> ParseWholeNumber(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-') return std::nullopt;
  }
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int> ToInt(std::optional<long long> value) {
  if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(*value);
}

std::string FolderWithSeparator(const std::string& exePath, char separator) {
  // Windows accepts "/" as well; on POSIX a "\" is an ordinary character of a name.
  const char* separators = separator == '\\' ? "\\/" : "/";
  std::size_t cut = exePath.find_last_of(separators);
  // Without a folder every runtime path would start at the root of the file system.
  if (cut == std::string::npos)
    throw RunnerError("The executable's path \"" + exePath + "\" is not a full path");
  return exePath.substr(0, cut) + separator;
}

int ReadDebugMode(const Context& ctx) {
  const std::string text = ctx.Ini->ReadValue("debug/mode", "0");
  std::optional<int> mode = ToInt(ParseWholeNumber(text));
  if (!mode) {
    throw RunnerError("Invalid value \"" + text + "\" of \"debug/mode\" in \"" +
                      ctx.OsEnvironment.ConfigIniFile + "\": not a whole number");
  }
  return *mode;
}

Json ReadSettingsDocument(const std::string& path) {
  if (!files::Exists(path)) return Json::object();
  const std::string bytes = ReadFileBytes(path);
  Json document;
  try {
    document = Json::parse(bytes);
  } catch (const Json::exception& e) {
    throw RunnerError("Invalid settings file \"" + path + "\": " + e.what());
  }
  if (!document.is_object()) {
    throw RunnerError("Invalid settings file \"" + path + "\": the top level is not a JSON object");
  }
  return document;
}

// Where a setting lives in the file: a member of the top level, or a member of an object there
// ("apache" then "port").
struct Key {
  const char* name;
  const char* inner = nullptr;
};

// The member, or null when any step is missing.
const Json* Member(const Json& document, Key key) {
  if (!document.is_object()) return nullptr;
  auto it = document.find(key.name);
  if (it == document.end()) return nullptr;
  if (key.inner == nullptr) return &*it;
  if (!it->is_object()) return nullptr;
  auto inner = it->find(key.inner);
  return inner == it->end() ? nullptr : &*inner;
}

// Members of another JSON type count when their text reads as the wanted type.
int Read(const Json* member, int def) {
  if (member == nullptr) return def;
  std::optional<int> value;
  if (member->is_number_integer()) {
    value = member->is_number_unsigned() &&
                    member->get<unsigned long long>() >
                        static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                ? std::nullopt
                : ToInt(member->get<long long>());
  } else if (member->is_number_float()) {
    double d = member->get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e18)
      value = ToInt(static_cast<long long>(d));
  } else if (member->is_string()) {
    value = ToInt(ParseWholeNumber(member->get<std::string>()));
  }
  return value.value_or(def);
}

double Read(const Json* member, double def) {
  if (member == nullptr) return def;
  if (member->is_number()) return member->get<double>();
  if (member->is_string()) {
    const std::string text = member->get<std::string>();
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return value;
  }
  return def;
}

bool Read(const Json* member, bool def) {
  if (member == nullptr) return def;
  if (member->is_boolean()) return member->get<bool>();
  if (member->is_string()) {
    const std::string text = member->get<std::string>();
    if (SameTextAscii(text, "true")) return true;
    if (SameTextAscii(text, "false")) return false;
  }
  return def;
}

std::string Read(const Json* member, const std::string& def) {
  if (member == nullptr) return def;
  if (member->is_string()) return member->get<std::string>();
  if (member->is_number() || member->is_boolean()) return member->dump();
  return def;
}

// Protected and Base64 in the file; a text that is not ours is a clear password from an older file.
// A value in the protected form that cannot be opened (another user's, or its key file lost) is no
// clear password: taking it as one would replace the user's password for good.
std::string ReadPassword(Context& ctx, const Json* member) {
  const std::string stored = Read(member, std::string());
  if (stored.empty()) return stored;
  if (std::optional<std::string> blob = Base64Decode(stored)) {
    DataProtector& protector = *ctx.sv.protector;
    if (std::optional<std::string> plain = protector.Unprotect(*blob)) return *plain;
    if (protector.HasProtectedForm(*blob)) {
      throw RunnerError("The access password in \"" + ctx.OsEnvironment.UserConfigFile +
                        "\" is stored protected but cannot be opened: it needs " +
                        protector.KeyDescription() +
                        " of the user who saved it. Run as that user or restore that key file; to give the "
                        "old password up, remove \"ApacheAuthPassword\" from the settings file and a new one "
                        "is made.");
    }
  }
  return stored;
}

// How a setting is kept in the file.
enum class Stored {
  Plain,
  Protected,  // the password: protected, then Base64
  SaveTime,   // the time of the save; no user's setting
};

// Every setting once: its field, its place in the file and how it is kept there, in the order a save
// appends the members a file lacks. The defaults are the record's own initial values.
template <typename Visit>
void ForEachSetting(Visit&& visit) {
  visit(&UserConfigurationRecord::LastRunTime, Key{"LastRunTime"}, Stored::SaveTime);
  visit(&UserConfigurationRecord::Language, Key{"language"}, Stored::Plain);
  visit(&UserConfigurationRecord::ApachePort, Key{"apache", "port"}, Stored::Plain);
  visit(&UserConfigurationRecord::MysqlPort, Key{"mysql", "port"}, Stored::Plain);
  visit(&UserConfigurationRecord::AutoChangePort, Key{"AutoChangePort"}, Stored::Plain);
  visit(&UserConfigurationRecord::EnableApacheAuth, Key{"EnableApacheAuth"}, Stored::Plain);
  visit(&UserConfigurationRecord::ApacheAuthAccount, Key{"ApacheAuthAccount"}, Stored::Plain);
  visit(&UserConfigurationRecord::ApacheAuthPassword, Key{"ApacheAuthPassword"}, Stored::Protected);
  visit(&UserConfigurationRecord::ServeNetwork, Key{"ServeNetwork"}, Stored::Plain);
}

// The settings a document holds, each with its default.
UserConfigurationRecord ReadSettings(Context& ctx, const Json& doc) {
  const UserConfigurationRecord defaults;
  UserConfigurationRecord user;
  ForEachSetting([&](auto field, Key key, Stored stored) {
    using Value = std::remove_cvref_t<decltype(user.*field)>;
    if constexpr (std::is_same_v<Value, std::string>) {
      if (stored == Stored::Protected) {
        user.*field = ReadPassword(ctx, Member(doc, key));
        return;
      }
    }
    user.*field = Read(Member(doc, key), defaults.*field);
  });
  return user;
}

// Reads the file as it is now and takes its values for every setting this process left alone.
void MergeFile(Context& ctx) {
  SettingsStore& store = ctx.settings;
  store.document = ReadSettingsDocument(ctx.OsEnvironment.UserConfigFile);
  const UserConfigurationRecord file = ReadSettings(ctx, store.document);
  UserConfigurationRecord& mine = ctx.UserConfiguration;
  ForEachSetting([&](auto field, Key, Stored stored) {
    // A setting this process changed keeps its value; the time of the last save is always the file's.
    const bool changedHere = stored != Stored::SaveTime && mine.*field != store.synced.*field;
    if (!changedHere) mine.*field = file.*field;
    store.synced.*field = file.*field;
  });
}

std::string ProtectPassword(Context& ctx, const std::string& password) {
  if (password.empty()) return password;
  return Base64Encode(ctx.sv.protector->Protect(password));
}

// All JSON numbers are one type: a port stored as 80.0 keeps its place when 8080 is written.
bool SameJsonType(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return true;
  return a.type() == b.type();
}

// An existing member of the same type is overwritten in place; a missing one, or one whose type
// changes, goes to the end of the object.
void SetMember(Json& object, const std::string& name, Json value) {
  auto it = object.find(name);
  if (it != object.end()) {
    if (SameJsonType(*it, value)) {
      *it = std::move(value);
      return;
    }
    object.erase(it);
  }
  object[name] = std::move(value);
}

void SetAt(Json& document, Key key, Json value) {
  if (key.inner == nullptr) {
    SetMember(document, key.name, std::move(value));
    return;
  }
  auto it = document.find(key.name);
  if (it == document.end() || !it->is_object()) {
    SetMember(document, key.name, Json::object());
    it = document.find(key.name);
  }
  SetMember(*it, key.inner, std::move(value));
}

// The whole document in place of the file, owner-only from its first write: it holds the sealed
// password.
void WriteSettingsDocument(const std::string& path, const Json& doc) {
  std::string text;
  try {
    text = doc.dump();
  } catch (const Json::exception& e) {
    throw RunnerError("Can not write settings file \"" + path + "\": " + e.what());
  }
  WriteFileAtomic(path, text, files::Access::OwnerOnly);
}

}  // namespace

void FillOsEnvironment(Context& ctx) {
  OsEnvironmentRecord& os = ctx.OsEnvironment;
  os.Exe = ctx.exePath;
  os.Location = FolderWithSeparator(ctx.exePath, ctx.style.separator);
  os.RunnerLocation = os.Location + "runner/";
  os.Architecture = ctx.style.architecture;
  os.ConfigIniFile = os.RunnerLocation + "config.ini";
  os.UserConfigFile = os.RunnerLocation + "config.user.json";
}

bool LoadConfig(Context& ctx) {
  ctx.settings.loaded = false;  // until the settings have been read completely
  FillOsEnvironment(ctx);
  const OsEnvironmentRecord& os = ctx.OsEnvironment;
  ctx.Ini = std::make_unique<TIniFile>(os.ConfigIniFile);
  ctx.DebugMode = ReadDebugMode(ctx);

  // The file is only ever replaced whole, so reading it needs no lock.
  ctx.settings.document = ReadSettingsDocument(os.UserConfigFile);
  UserConfigurationRecord& user = ctx.UserConfiguration;
  user = ReadSettings(ctx, ctx.settings.document);
  ctx.settings.synced = user;
  ctx.settings.loaded = true;
  // The saved time rounded to a whole number tells whether there was an earlier save.
  const bool savedBefore = user.LastRunTime >= 0.5;

  DebugLog(ctx, "OS environment info:", kNoValue);
  DebugLog(ctx, "    os.Architecture  ", os.Architecture);
  DebugLog(ctx, "    os.Exe           ", os.Exe);
  DebugLog(ctx, "    os.Location      ", os.Location);
  DebugLog(ctx, "    os.RunnerLocation", os.RunnerLocation);
  return savedBefore;
}

bool SaveConfig(Context& ctx, AfterSave after) {
  const bool releaseAfter = after == AfterSave::Release;
  SettingsStore& store = ctx.settings;
  // Settings that were never read completely must not overwrite the file the user has.
  if (!store.loaded || store.released) {
    if (releaseAfter) store.released = true;
    return false;
  }
  const std::string& path = ctx.OsEnvironment.UserConfigFile;
  DebugLog(ctx, "SaveConfig: " + path, kNoValue);
  try {
    RuntimeLock lock(ctx);
    MergeFile(ctx);
    const UserConfigurationRecord& user = ctx.UserConfiguration;
    Json& doc = store.document;
    ForEachSetting([&](auto field, Key key, Stored stored) {
      using Value = std::remove_cvref_t<decltype(user.*field)>;
      if constexpr (std::is_same_v<Value, std::string>) {
        if (stored == Stored::Protected) {
          SetAt(doc, key, ProtectPassword(ctx, user.*field));
          return;
        }
      }
      SetAt(
          doc, key,
          stored == Stored::SaveTime ? Json(ToDelphiDateTime(ctx.sv.clock->LocalNow())) : Json(user.*field));
    });
    WriteSettingsDocument(path, doc);
    store.synced = user;
  } catch (...) {
    if (releaseAfter) store.released = true;
    throw;
  }
  if (releaseAfter) store.released = true;
  return true;
}

void WriteSavedPorts(Context& ctx, const std::vector<std::pair<ServerRole, int>>& ports) {
  const std::string& path = ctx.OsEnvironment.UserConfigFile;
  RuntimeLock lock(ctx);
  // The document alone: its other settings are neither read nor judged (a password sealed for another
  // user stays as it is).
  Json doc = ReadSettingsDocument(path);
  for (const auto& [role, port] : ports) {
    const int* const saved = &SavedPort(ctx, role);
    ForEachSetting([&](auto field, Key key, Stored) {
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(ctx.UserConfiguration.*field)>, int>) {
        if (&(ctx.UserConfiguration.*field) == saved) SetAt(doc, key, port);
      }
    });
  }
  WriteSettingsDocument(path, doc);
}

bool SettingsChangedHere(const Context& ctx) {
  bool changed = false;
  ForEachSetting([&](auto field, Key, Stored stored) {
    if (stored != Stored::SaveTime && ctx.UserConfiguration.*field != ctx.settings.synced.*field)
      changed = true;
  });
  return changed;
}

void RefreshConfig(Context& ctx) {
  if (ctx.settings.loaded && !ctx.settings.released) MergeFile(ctx);
}

RuntimeLock::RuntimeLock(Context& ctx) : ctx_(ctx) {
  SettingsStore& store = ctx_.settings;
  if (store.lockDepth == 0 && ctx_.sv.locker != nullptr) {
    store.lock = ctx_.sv.locker->Lock(ctx_.OsEnvironment.RunnerLocation + "runtime.lock");
  }
  ++store.lockDepth;
}

RuntimeLock::~RuntimeLock() {
  if (--ctx_.settings.lockDepth == 0) ctx_.settings.lock.reset();
}

double ToDelphiDateTime(const std::tm& local) {
  using namespace std::chrono;
  const sys_days date = year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                        day{static_cast<unsigned>(local.tm_mday)};
  const sys_days epoch = year{1899} / December / day{30};
  const double days = static_cast<double>((date - epoch).count());
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  return days + seconds / 86400.0;
}

}  // namespace runner
