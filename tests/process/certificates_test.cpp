// The runtime's certificates made by the real certificate tool: the authority once, the server's
// certificate for the machine's name and addresses, made again when an address changes, and the
// private keys readable by their owner only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/network/network.h"
#include "core/util/error.h"
#include "fakes.h"
#include "platform/posix/posix_platform.h"

namespace runner::testing {
namespace {

constexpr const char* kOpenssl = "/usr/bin/openssl";

// The system's tools as scripted (ipconfig, hostname); the certificate tool for real.
class OpensslForReal : public Launcher {
 public:
  explicit OpensslForReal(FakeLauncher& scripted) : scripted_(scripted) {}
  LaunchResult Run(const LaunchRequest& request) override {
    if (request.commandLine.rfind(kOpenssl, 0) == 0) return real_.Run(request);
    return scripted_.Run(request);
  }

 private:
  FakeLauncher& scripted_;
  PosixLauncher real_;
};

class CertificatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kOpenssl, X_OK) != 0) GTEST_SKIP() << kOpenssl << " is not installed (package openssl)";
    rt.FillServerRecords();
    ctx.ApacheConfig.OpensslExe = kOpenssl;
    ctx.sv.launcher = &launcher;
    rt.launcher.ScriptOut("hostname", "devbox\n");
    Addresses("192.168.1.5");
  }
  void Addresses(const std::string& address) {
    rt.launcher.ScriptOut("ipconfig", "   IPv4 Address. . . . . . . . . . . : " + address +
                                          "\r\n   Subnet Mask . . . . . . . . . . . : 255.255.255.0\r\n");
  }
  // What openssl says of a file (its text form), or of the chain.
  std::string Openssl(const std::string& arguments) {
    PosixLauncher real;
    LaunchRequest request;
    request.commandLine = std::string(kOpenssl) + " " + arguments;
    const LaunchResult result = real.Run(request);
    return std::string(result.out.View()) + std::string(result.err.View()) +
           (result.exitCode == 0 ? "" : " [exit " + std::to_string(result.exitCode) + "]");
  }
  std::string Text(const std::string& certificate) { return Openssl("x509 -noout -text -in " + certificate); }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }

  TestRuntime rt;
  Context& ctx = rt.ctx;
  OpensslForReal launcher{rt.launcher};
};

TEST_F(CertificatesTest, TheAuthorityIsMadeOnceAndTheServerCertificateFollowsTheAddresses) {
  const ApacheConfigRecord& apache = ctx.ApacheConfig;
  PrepareCertificates(ctx);
  const std::string authority = rt.Read("apache/conf/ssl/ca.crt");
  const std::string first = rt.Read("apache/conf/ssl/server.crt");
  EXPECT_NE(Text(apache.CaCertificateFile).find("CA:TRUE"), std::string::npos);
  const std::string names = Text(apache.CertificateFile);
  for (const char* name : {"DNS:devbox", "DNS:localhost", "IP Address:127.0.0.1", "IP Address:192.168.1.5"})
    EXPECT_NE(names.find(name), std::string::npos) << name << " in\n" << names;
  EXPECT_NE(names.find("TLS Web Server Authentication"), std::string::npos) << names;
  EXPECT_EQ(Openssl("verify -CAfile " + apache.CaCertificateFile + " " + apache.CertificateFile),
            apache.CertificateFile + ": OK\n");
  for (const std::string& key : {apache.CaKeyFile, apache.KeyFile}) EXPECT_EQ(Mode(key), 0600u) << key;
  EXPECT_EQ(Mode(apache.SslKeyDir.substr(0, apache.SslKeyDir.size() - 1)), 0700u);

  // Nothing changed: nothing is made again.
  PrepareCertificates(ctx);
  EXPECT_EQ(rt.Read("apache/conf/ssl/server.crt"), first);

  // A new address: a new server certificate from the same authority, which colleagues already trust.
  Addresses("10.0.0.7");
  PrepareCertificates(ctx);
  EXPECT_EQ(rt.Read("apache/conf/ssl/ca.crt"), authority);
  EXPECT_NE(rt.Read("apache/conf/ssl/server.crt"), first);
  const std::string renewed = Text(apache.CertificateFile);
  EXPECT_NE(renewed.find("IP Address:10.0.0.7"), std::string::npos) << renewed;
  EXPECT_EQ(renewed.find("192.168.1.5"), std::string::npos) << renewed;
  EXPECT_EQ(Openssl("verify -CAfile " + apache.CaCertificateFile + " " + apache.CertificateFile),
            apache.CertificateFile + ": OK\n");
  EXPECT_EQ(Mode(apache.KeyFile), 0600u);
}

// A tool that fails names the step and leaves the certificates in place as they were.
TEST_F(CertificatesTest, AFailingToolIsNamedAndTheFilesInPlaceStay) {
  PrepareCertificates(ctx);
  const std::string certificate = rt.Read("apache/conf/ssl/server.crt");
  const std::string key = rt.Read("apache/conf/ssl/private/server.key");
  Addresses("10.0.0.7");
  ctx.ApacheConfig.OpensslExe = std::string(kOpenssl) + " no-such-command";
  try {
    PrepareCertificates(ctx);
    ADD_FAILURE() << "no error";
  } catch (const RunnerError& e) {
    EXPECT_NE(std::string(e.what()).find("the server's key"), std::string::npos) << e.what();
  }
  EXPECT_EQ(rt.Read("apache/conf/ssl/server.crt"), certificate);
  EXPECT_EQ(rt.Read("apache/conf/ssl/private/server.key"), key);
}

}  // namespace
}  // namespace runner::testing
