// rompush over TLS through the real ser2net's ssl accepters in front of the
// simulator, with certificates the test makes: downloads by both TLS forms,
// a client certificate the server knows, and every way the handshake or the
// server's judgement fails, each with its reason and no byte at the emulator.
#include <signal.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ser2net_fixture.h"
#include "sim_fixture.h"
#include "support/loopback_port.h"
#include "support/process.h"
#include "test_certificates.h"

namespace rompush::e2e {
namespace {

using test::TempDir;

constexpr unsigned kAddress = 0x400;

const TestCertificates& Certificates() {
  static const TestCertificates certificates;
  return certificates;
}

// What srec_cat makes of an Intel HEX file: the bytes the emulator must hold.
std::string SrecCatImage(const TempDir& dir, const std::string& hexFile) {
  const std::string out = dir.File("srec_cat.bin");
  const test::ProcessResult made = test::RunProcess(
      "/usr/bin/srec_cat",
      {hexFile, "-intel", "-offset", "-" + std::to_string(kAddress), "-o", out, "-binary"});
  EXPECT_EQ(made.ExitStatus, 0) << made.Stderr;
  return test::ReadFileBytes(out);
}

class TlsDownload : public ::testing::TestWithParam<const char*> {};

// A block download with verify and a character download (0xFF bytes, telnet's
// IAC, among the data), against a server that wants no client certificate
// and one that requires it.
TEST_P(TlsDownload, ImageEqualsSrecCat) {
  const std::string scheme = GetParam();
  const TestCertificates& certs = Certificates();
  for (const bool clientAuth : {false, true}) {
    SCOPED_TRACE(clientAuth ? "clientauth" : "server checked only");
    TempDir dir;
    std::vector<unsigned char> data = PatternBytes(clientAuth ? 300 : 4096 + 5, 11);
    for (std::size_t i = 0; i < data.size(); i += 7) {
      data[i] = 0xFF;
    }
    const std::string hexFile = dir.File("fw.hex");
    test::WriteFileBytes(hexFile, IntelHexText(data, kAddress));
    SimHarness sim({});
    const Ser2netTls tls{certs.Server.Cert, certs.Server.Key, clientAuth ? certs.AuthDir : ""};
    Ser2net server(sim.Port(), false, &tls);
    ASSERT_TRUE(server.Listening());
    std::vector<std::string> args = {hexFile, "-C:" + server.Url(scheme), "-E:6",
                                     "--tls-ca", certs.Server.Cert};
    if (clientAuth) {
      args.insert(args.end(), {"--tls-cert", certs.Client.Cert, "--tls-key", certs.Client.Key});
    } else {
      args.insert(args.end(), {"-W", "-V"});
    }
    SimRun run;
    run.Rompush = sim.Run(args);
    sim.Finish(run);
    ASSERT_TRUE(run.Rompush.Exited) << run.Rompush.Stderr;
    EXPECT_EQ(run.Rompush.ExitStatus, 0) << run.Rompush.Stdout << run.Rompush.Stderr;
    EXPECT_EQ(run.Rompush.Stderr, "");
    EXPECT_EQ(run.Record.Value("transfer"), clientAuth ? "char" : "block");
    EXPECT_EQ(run.SavedImage, SrecCatImage(dir, hexFile));
  }
}

INSTANTIATE_TEST_SUITE_P(Ser2net, TlsDownload, ::testing::Values("rfc2217+tls", "tls"),
                         [](const auto& info) {
                           return std::string(info.param) == "tls" ? "Tls" : "Rfc2217Tls";
                         });

// One way to fail: the server's certificate, whether it requires a client
// certificate, the scheme typed and the accepter it reaches, rompush's TLS
// options, and a part of the reason on stderr.
struct Refusal {
  const char* Name;
  const CertificateFiles* (*ServerCert)(const TestCertificates&);
  bool ClientAuth;
  const char* Scheme;
  const char* Accepter;
  std::vector<std::string> (*Options)(const TestCertificates&);
  const char* Reason;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.Name; }

const CertificateFiles* ServerCert(const TestCertificates& c) { return &c.Server; }
std::vector<std::string> TrustServer(const TestCertificates& c) { return {"--tls-ca", c.Server.Cert}; }

const Refusal kRefusals[] = {
    {"WrongCa", ServerCert, false, "rfc2217+tls", "rfc2217+tls",
     [](const TestCertificates& c) { return std::vector<std::string>{"--tls-ca", c.OtherCa.Cert}; },
     "the server's certificate (CN=localhost) is not trusted by the CA file "},
    {"SystemStoreDoesNotKnowTheServer", ServerCert, false, "tls", "tls",
     [](const TestCertificates&) { return std::vector<std::string>{}; },
     "is not trusted by the system's trust store"},
    {"CertificateForAnotherName", [](const TestCertificates& c) { return &c.OtherName; }, false,
     "rfc2217+tls", "rfc2217+tls",
     [](const TestCertificates& c) { return std::vector<std::string>{"--tls-ca", c.OtherName.Cert}; },
     "(CN=other.example) is not for 127.0.0.1 (it is for DNS:other.example)"},
    {"ExpiredCertificate", [](const TestCertificates& c) { return &c.Expired; }, false,
     "rfc2217+tls", "rfc2217+tls",
     [](const TestCertificates& c) { return std::vector<std::string>{"--tls-ca", c.Expired.Cert}; },
     "(CN=localhost) expired on Jan  2 00:00:00 2020 GMT"},
    {"ClientCertificateMissing", ServerCert, true, "rfc2217+tls", "rfc2217+tls", TrustServer,
     "as a server does that requires a client certificate (--tls-cert FILE --tls-key FILE)"},
    {"ClientCertificateMissingRaw", ServerCert, true, "tls", "tls", TrustServer,
     "as a server does that requires a client certificate (--tls-cert FILE --tls-key FILE)"},
    {"ClientCertificateUnknown", ServerCert, true, "rfc2217+tls", "rfc2217+tls",
     [](const TestCertificates& c) {
       return std::vector<std::string>{"--tls-ca", c.Server.Cert, "--tls-cert", c.Stranger.Cert,
                                       "--tls-key", c.Stranger.Key};
     },
     "does not accept the client certificate "},
    {"ClientCertificateUnknownRaw", ServerCert, true, "tls", "tls",
     [](const TestCertificates& c) {
       return std::vector<std::string>{"--tls-ca", c.Server.Cert, "--tls-cert", c.Stranger.Cert,
                                       "--tls-key", c.Stranger.Key};
     },
     "does not accept the client certificate "},
    {"KeyOfAnotherCertificate", ServerCert, true, "rfc2217+tls", "rfc2217+tls",
     [](const TestCertificates& c) {
       return std::vector<std::string>{"--tls-ca", c.Server.Cert, "--tls-cert", c.Client.Cert,
                                       "--tls-key", c.Stranger.Key};
     },
     "is not the key of the client certificate "},
    {"PlainRfc2217ToTlsPort", ServerCert, false, "rfc2217", "rfc2217+tls", TrustServer,
     "the server said nothing within 2000 ms, where a telnet (RFC 2217) server opens its "
     "negotiation: nothing was sent to it (a raw TCP port? then tcp://"},
    {"TlsToPlainRfc2217Port", ServerCert, false, "rfc2217+tls", "rfc2217", TrustServer,
     "the server spoke before the TLS handshake: it sent telnet negotiation (a plain port? then "
     "rfc2217:// or tcp://)"},
};

class TlsRefusal : public ::testing::TestWithParam<Refusal> {};

// The run fails with a link status and the reason on stderr; the port opened
// nothing at the emulator.
TEST_P(TlsRefusal, FailsWithItsReasonBeforeAnyByteReachesTheEmulator) {
  const Refusal& refusal = GetParam();
  const TestCertificates& certs = Certificates();
  const CertificateFiles& served = *refusal.ServerCert(certs);
  SimHarness sim({});
  const Ser2netTls tls{served.Cert, served.Key, refusal.ClientAuth ? certs.AuthDir : ""};
  Ser2net server(sim.Port(), false, &tls);
  ASSERT_TRUE(server.Listening());
  const std::string port = server.Url(refusal.Scheme, refusal.Accepter);
  std::vector<std::string> args = {"-C:" + port, "-X:5"};
  for (const std::string& option : refusal.Options(certs)) {
    args.push_back(option);
  }
  SimRun run;
  run.Rompush = sim.Run(args);
  sim.Finish(run);
  ASSERT_TRUE(run.Rompush.Exited);
  // A failed open, or the server's close seen on the first exchange.
  EXPECT_TRUE(run.Rompush.ExitStatus == 201 || run.Rompush.ExitStatus == 120)
      << run.Rompush.ExitStatus << run.Rompush.Stdout;
  const std::string reasonLine = "rompush: " + port + ": ";
  const std::size_t at = run.Rompush.Stderr.find(reasonLine);
  ASSERT_NE(at, std::string::npos) << run.Rompush.Stderr;
  const std::string line = run.Rompush.Stderr.substr(at, run.Rompush.Stderr.find('\n', at) - at);
  EXPECT_NE(line.find(refusal.Reason), std::string::npos) << line;
  EXPECT_EQ(run.Rompush.Stderr.find(reasonLine, at + 1), std::string::npos)
      << "one line with the reason: " << run.Rompush.Stderr;
  EXPECT_EQ(run.Record.Value("bytes-received"), "0") << run.Record.Text;
}

INSTANTIATE_TEST_SUITE_P(Ser2net, TlsRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace rompush::e2e

namespace rompush::e2e {
namespace {

// IPv6 as with the plain forms: the port names [::1], the certificate is
// checked against that IP address.
TEST(TlsIpv6, ServerOnTheIpv6LoopbackIsCheckedAgainstItsAddress) {
  if (test::FreeIpv6LoopbackPort() == 0) {
    GTEST_SKIP() << "this machine has no IPv6 loopback";
  }
  const TestCertificates& certs = Certificates();
  SimHarness sim({});
  const Ser2netTls tls{certs.Server.Cert, certs.Server.Key, ""};
  Ser2net server(sim.Port(), false, &tls, /*ipv6=*/true);
  ASSERT_TRUE(server.Listening());
  SimRun run;
  run.Rompush = sim.Run({"-C:" + server.Url("rfc2217+tls"), "--tls-ca", certs.Server.Cert, "-X:5"});
  sim.Finish(run);
  ASSERT_TRUE(run.Rompush.Exited);
  EXPECT_EQ(run.Rompush.ExitStatus, 0) << run.Rompush.Stderr;
  EXPECT_EQ(run.Rompush.Stderr, "");
  EXPECT_EQ(run.Record.Value("relay"), "5");
}

}  // namespace
}  // namespace rompush::e2e

namespace rompush::e2e {
namespace {

// A port named by its DNS name (localhost): the name is what the server's
// certificate must be for (and the name the client asks for in its hello).
// A certificate for another name, trusted all the same, is refused.
TEST(TlsHostName, TheNameOfThePortIsCheckedAgainstTheCertificate) {
  const TestCertificates& certs = Certificates();
  const struct {
    const char* Name;
    const CertificateFiles* Served;
    int ExitStatus;
    const char* Reason;  // on stderr; empty: none
  } cases[] = {
      {"its own name", &certs.Server, 0, ""},
      {"another name", &certs.OtherName, 201,
       "(CN=other.example) is not for localhost (it is for DNS:other.example)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SimHarness sim({});
    const Ser2netTls tls{c.Served->Cert, c.Served->Key, ""};
    Ser2net server(sim.Port(), false, &tls);
    ASSERT_TRUE(server.Listening());
    std::string port = server.Url("rfc2217+tls");
    port.replace(port.find("127.0.0.1"), 9, "localhost");
    SimRun run;
    run.Rompush = sim.Run({"-C:" + port, "--tls-ca", c.Served->Cert, "-X:5"});
    sim.Finish(run);
    ASSERT_TRUE(run.Rompush.Exited);
    EXPECT_EQ(run.Rompush.ExitStatus, c.ExitStatus) << run.Rompush.Stderr;
    if (*c.Reason == '\0') {
      EXPECT_EQ(run.Rompush.Stderr, "");
      EXPECT_EQ(run.Record.Value("relay"), "5");
    } else {
      EXPECT_NE(run.Rompush.Stderr.find(c.Reason), std::string::npos) << run.Rompush.Stderr;
      EXPECT_EQ(run.Record.Value("bytes-received"), "0") << run.Record.Text;
    }
  }
}

// The name goes in the client's hello (SNI): a server that serves another
// name's certificate to a hello without it (openssl s_server, -servername)
// shows the port's own certificate only to a client that names it.
TEST(TlsHostName, TheClientNamesTheServerInItsHello) {
  const TestCertificates& certs = Certificates();
  TempDir dir;
  // Both trusted: only the name tells the two certificates apart.
  const std::string trusted = dir.File("both.pem");
  test::WriteFileBytes(trusted, test::ReadFileBytes(certs.Server.Cert) +
                                    test::ReadFileBytes(certs.OtherName.Cert));
  // -www: it answers HTTP and reads no input of its own. A port chosen free
  // that another process took before the server bound it: another port.
  int listen = 0;
  std::unique_ptr<test::StartedProcess> server;
  for (int start = 0; start < 5 && !server; ++start) {
    listen = test::FreeLoopbackPort();
    server = std::make_unique<test::StartedProcess>(
        "/usr/bin/openssl",
        std::vector<std::string>{"s_server", "-www", "-accept", "127.0.0.1:" + std::to_string(listen),
                                 "-naccept", "1", "-cert", certs.OtherName.Cert, "-key",
                                 certs.OtherName.Key, "-servername", "localhost", "-cert2",
                                 certs.Server.Cert, "-key2", certs.Server.Key});
    if (!server->WaitForStdout("ACCEPT", std::chrono::seconds(10))) {
      server->Signal(SIGKILL);
      server->Finish(std::chrono::seconds(5));
      server.reset();
    }
  }
  ASSERT_TRUE(server) << "openssl s_server did not listen";
  const std::string port = "tls://localhost:" + std::to_string(listen);
  const test::ProcessResult run =
      test::RunRompush({"-C:" + port, "--tls-ca", trusted, "-X:5", "-T:100"});
  server->Signal(SIGTERM);
  server->Finish(std::chrono::seconds(5));
  ASSERT_TRUE(run.Exited);
  // Past the handshake: the command waits for the emulator, which is not there.
  EXPECT_EQ(run.ExitStatus, 210) << run.Stderr;
  EXPECT_EQ(run.Stderr.find("is not for localhost"), std::string::npos) << run.Stderr;
}

}  // namespace
}  // namespace rompush::e2e
