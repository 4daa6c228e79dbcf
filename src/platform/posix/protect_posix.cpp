// Protection of the stored password on POSIX: libsodium's secretbox under a per-user key file, the
// counterpart of the per-user data protection of Windows. The random source for generated passwords.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/util/error.h"
#include "platform/files.h"
#include "platform/posix/posix_platform.h"

namespace runner {

namespace {

constexpr std::size_t kKeyBytes = crypto_secretbox_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_secretbox_NONCEBYTES;

std::string SystemError(int err) {
  return std::string(std::strerror(err)) + " (" + std::to_string(err) + ")";
}

// The static runs sodium_init once, even with several threads arriving together. A failure is
// remembered too, so later calls throw again without another try.
void EnsureSodium() {
  static const int rc = sodium_init();  // 0 first time, 1 when already done, -1 on failure
  if (rc < 0) throw RunnerError("Can not initialise libsodium");
}

// A relative XDG_CONFIG_HOME is ignored and HOME is used: "/cfg" gives "/cfg/runner", while "cfg"
// leads to "$HOME/.config/runner".
std::string DefaultKeyDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/runner";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') throw RunnerError("Can not find the key folder: HOME is not set");
  return std::string(home) + "/.config/runner";
}

// Creates the folder and its missing parents; the ones created here are private to the user.
void MakeFolders(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode))
      throw RunnerError("Can not create folder \"" + dir + "\": " + SystemError(ENOTDIR));
    return;
  }
  // Parents come first: for "/a/b/c" with only "/a" present, the calls go down to "/a", which
  // returns, then "/a/b" and "/a/b/c" are made on the way back. The slash > 0 test ends the
  // descent below the root.
  std::size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MakeFolders(dir.substr(0, slash));
  // EEXIST is accepted because another process may create the folder between the stat above and
  // this call.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    int err = errno;
    throw RunnerError("Can not create folder \"" + dir + "\": " + SystemError(err));
  }
}

// Reads the whole key file; nullopt when it does not exist.
std::optional<std::string> ReadKeyFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) return std::nullopt;
    throw RunnerError("Can not open key file \"" + path + "\": " + SystemError(err));
  }
  // The spare byte exposes a file that is too long: one extra byte makes got kKeyBytes + 1 and
  // fails the size check, without reading the rest.
  std::string key(kKeyBytes + 1, '\0');
  std::size_t got = 0;
  // A read may return less than asked for, so it repeats until the buffer is full or the file
  // ends.
  while (got < key.size()) {
    ssize_t n = ::read(fd, key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw RunnerError("Can not read key file \"" + path + "\": " + SystemError(err));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != kKeyBytes) {
    sodium_memzero(key.data(), key.size());
    throw RunnerError("Invalid key file \"" + path + "\": it must hold exactly " + std::to_string(kKeyBytes) +
                      " bytes");
  }
  key.resize(kKeyBytes);
  return key;
}

// Writes a new key to a private temporary file and links it into place: the key file either does not
// exist or is complete, and of two processes creating it at once one wins and both use its key.
void CreateKeyFile(const std::string& dir, const std::string& path) {
  std::string temp = dir + "/.key-XXXXXX";
  int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) {
    int err = errno;
    throw RunnerError("Can not create key file \"" + path + "\": " + SystemError(err));
  }
  unsigned char key[kKeyBytes];
  randombytes_buf(key, sizeof key);
  int err = 0;
  std::size_t written = 0;
  while (err == 0 && written < sizeof key) {
    ssize_t n = ::write(fd, key + written, sizeof key - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      err = errno;
    else
      written += static_cast<std::size_t>(n);
  }
  sodium_memzero(key, sizeof key);
  if (err == 0 && ::fchmod(fd, 0600) != 0) err = errno;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) err = errno;
  ::unlink(temp.c_str());
  // The new name on the disk too: a key lost in a power cut opens nothing stored with it.
  if (err == 0) {
    const files::FileStatus flushed = files::FlushFolder(dir);
    if (!flushed.Ok()) throw RunnerError("Can not create key file \"" + path + "\": " + flushed.text);
  }
  if (err != 0) throw RunnerError("Can not create key file \"" + path + "\": " + SystemError(err));
}

}  // namespace

SodiumProtector::SodiumProtector(std::string keyDir) : keyDir_(std::move(keyDir)) { EnsureSodium(); }

// The default folder is looked up on first use and kept in keyDir_, so a missing HOME throws here
// and not in the constructor. LoadOrCreateKey needs this call before it passes keyDir_ on.
std::string SodiumProtector::KeyPath() {
  if (keyDir_.empty()) keyDir_ = DefaultKeyDir();
  return keyDir_ + "/key";
}

std::string SodiumProtector::LoadOrCreateKey() {
  const std::string path = KeyPath();
  if (std::optional<std::string> key = ReadKeyFile(path)) return *key;
  MakeFolders(keyDir_);
  CreateKeyFile(keyDir_, path);
  // Read back from the file instead of keeping the generated key, since the file may hold the key
  // of a process that was faster.
  if (std::optional<std::string> key = ReadKeyFile(path)) return *key;
  throw RunnerError("Can not read key file \"" + path + "\": " + SystemError(ENOENT));
}

// The blob is the nonce, then the authentication tag, then the ciphertext: 24 + 16 + 10 = 50 bytes
// for a 10-byte text. The nonce is not secret but must not repeat under one key, so each call
// draws a new one, and equal texts give different blobs.
std::string SodiumProtector::Protect(const std::string& plain) {
  std::string key = LoadOrCreateKey();
  std::string blob(kNonceBytes + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  randombytes_buf(out, kNonceBytes);
  crypto_secretbox_easy(out + kNonceBytes, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                        out, reinterpret_cast<const unsigned char*>(key.data()));
  sodium_memzero(key.data(), key.size());
  return blob;
}

// Gives nullopt for a blob that is too short, a missing key file, or a tag that does not match, as
// after a change of key or damage to the blob. A key file that exists but cannot be read or has
// the wrong size throws instead. No key is created here, since a new one could not open an old
// blob.
std::optional<std::string> SodiumProtector::Unprotect(const std::string& blob) {
  if (blob.size() < kNonceBytes + crypto_secretbox_MACBYTES) return std::nullopt;
  std::optional<std::string> stored = ReadKeyFile(KeyPath());
  if (!stored) return std::nullopt;
  std::string& key = *stored;
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  // The tag counts as part of the cipher size: a 50-byte blob leaves 26 here and 10 bytes of text.
  // The length check above keeps both subtractions from wrapping.
  const std::size_t cipherSize = blob.size() - kNonceBytes;
  std::string plain(cipherSize - crypto_secretbox_MACBYTES, '\0');
  const int rc =
      crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + kNonceBytes, cipherSize,
                                 in, reinterpret_cast<const unsigned char*>(key.data()));
  sodium_memzero(key.data(), key.size());
  if (rc != 0) return std::nullopt;
  return plain;
}

// Judges by length alone, so true does not mean that Unprotect will succeed.
bool SodiumProtector::HasProtectedForm(const std::string& blob) {
  return blob.size() >= kNonceBytes + crypto_secretbox_MACBYTES;
}

std::string SodiumProtector::KeyDescription() { return "the key file \"" + KeyPath() + "\""; }

// Each value below the limit is equally likely, which a plain remainder would not ensure. A limit
// of 0 or 1 gives 0. The library is initialised here because no protector need exist.
std::uint32_t SodiumRandom::Uniform(std::uint32_t upperExclusive) {
  EnsureSodium();
  return randombytes_uniform(upperExclusive);
}

}  // namespace runner
