// Opening a network port against servers that are not what the port says
// or that misbehave, through the real binary: a TLS form to a plain port
// behind a tunnel sends nothing, floods of TLS records end with their
// diagnostic, each TLS refusal names its cause, and a stop in any phase of
// opening is the stop (exit 128 + the signal, outcome "interrupted").
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "hostile_server.h"
#include "ser2net_fixture.h"
#include "sim_fixture.h"
#include "support/process.h"
#include "test_certificates.h"

namespace rompush::e2e {
namespace {

using Clock = std::chrono::steady_clock;

const TestCertificates& OpenCertificates() {
  static const TestCertificates certificates;
  return certificates;
}

long long MillisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

int PortOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

// The diagnostic line of the port (rompush: PORT: ...), empty when there is none.
std::string PortLine(const std::string& stderrText, const std::string& port) {
  const std::string start = "rompush: " + port + ": ";
  const std::size_t at = stderrText.find(start);
  return at == std::string::npos ? "" : stderrText.substr(at, stderrText.find('\n', at) - at);
}

struct TunnelCase {
  int DelayMs;
  const char* Scheme;
};

// The case as its test is named, the same in every build.
void PrintTo(const TunnelCase& c, std::ostream* out) { *out << c.DelayMs << " ms " << c.Scheme; }

class TunnelToPlainPort : public ::testing::TestWithParam<TunnelCase> {};

// A tunnel accepts at once and passes the plain telnet server's first bytes
// on only after its own way to it: the TLS form still hears them before it
// sends its ClientHello, and nothing reaches the emulator.
TEST_P(TunnelToPlainPort, TlsFormSendsNothingToTheEmulator) {
  const TunnelCase& tunnel = GetParam();
  SimHarness sim({});
  Ser2net server(sim.Port(), false);
  ASSERT_TRUE(server.Listening());
  DelayProxy proxy(PortOf(server.Url("rfc2217")), tunnel.DelayMs);
  const std::string port = std::string(tunnel.Scheme) + "://127.0.0.1:" + std::to_string(proxy.Port());
  SimRun run;
  const auto start = Clock::now();
  run.Rompush = sim.Run({"-C:" + port, "-X:5", "--tls-ca", OpenCertificates().Server.Cert});
  std::cout << "[ tunnel   ] " << tunnel.DelayMs << " ms, " << tunnel.Scheme << ": "
            << MillisSince(start) << " ms\n";
  sim.Finish(run);
  ASSERT_TRUE(run.Rompush.Exited);
  EXPECT_EQ(run.Rompush.ExitStatus, 201) << run.Rompush.Stdout << run.Rompush.Stderr;
  EXPECT_NE(PortLine(run.Rompush.Stderr, port)
                .find("the server spoke before the TLS handshake: it sent telnet negotiation"),
            std::string::npos)
      << run.Rompush.Stderr;
  EXPECT_EQ(run.Record.Value("bytes-received"), "0") << run.Record.Text;
}

INSTANTIATE_TEST_SUITE_P(Delays, TunnelToPlainPort,
                         ::testing::Values(TunnelCase{100, "rfc2217+tls"}, TunnelCase{100, "tls"},
                                           TunnelCase{300, "rfc2217+tls"}, TunnelCase{300, "tls"}),
                         [](const auto& info) {
                           return std::to_string(info.param.DelayMs) + "ms_" +
                                  (std::string(info.param.Scheme) == "tls" ? "Tls" : "Rfc2217Tls");
                         });

// Through the same tunnel to a TLS port the command runs as over loopback.
TEST(TunnelToTlsPort, CommandRunsThroughTheDelay) {
  const TestCertificates& certs = OpenCertificates();
  SimHarness sim({});
  const Ser2netTls tls{certs.Server.Cert, certs.Server.Key, ""};
  Ser2net server(sim.Port(), false, &tls);
  ASSERT_TRUE(server.Listening());
  DelayProxy proxy(PortOf(server.Url("rfc2217+tls")), 100);
  SimRun run;
  const auto start = Clock::now();
  run.Rompush = sim.Run({"-C:rfc2217+tls://127.0.0.1:" + std::to_string(proxy.Port()), "-X:5",
                         "--tls-ca", certs.Server.Cert});
  std::cout << "[ tunnel   ] 100 ms to a TLS port: " << MillisSince(start) << " ms\n";
  sim.Finish(run);
  ASSERT_TRUE(run.Rompush.Exited);
  EXPECT_EQ(run.Rompush.ExitStatus, 0) << run.Rompush.Stderr;
  EXPECT_EQ(run.Record.Value("relay"), "5");
}

// One hostile server, the scheme and options rompush meets it with, and a
// part of the one diagnostic line of the port.
struct HostileCase {
  const char* Name;
  HostileMode Mode;
  const char* Scheme;
  const char* Host;
  const CertificateFiles* (*ServerCert)(const TestCertificates&);
  const char* Reason;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.Name; }

const CertificateFiles* ServerFiles(const TestCertificates& c) { return &c.Server; }

const HostileCase kHostile[] = {
    {"KeyUpdateFloodTls", HostileMode::TlsKeyUpdateFlood, "tls", "127.0.0.1", ServerFiles,
     "bytes of TLS records that carry no data (key updates, tickets or empty records) and kept "
     "sending: a flooding server"},
    {"KeyUpdateFloodRfc2217Tls", HostileMode::TlsKeyUpdateFlood, "rfc2217+tls", "127.0.0.1",
     ServerFiles, "bytes of TLS records that carry no data"},
    // Without tickets the flood comes while the server's verdict is awaited.
    {"KeyUpdateFloodWithoutTickets", HostileMode::TlsKeyUpdateFloodNoTickets, "tls", "127.0.0.1",
     ServerFiles, "bytes of TLS records that carry no data"},
    {"NoSharedCipher", HostileMode::TlsNoSharedCipher, "tls", "127.0.0.1", ServerFiles,
     "handshake failure (alert 40); it shares no TLS version or cipher suite with rompush"},
    {"ClientCertificateRequired", HostileMode::TlsRequiresClientCertificate, "tls", "127.0.0.1",
     ServerFiles,
     "certificate required (alert 116); it wants a client certificate it knows (--tls-cert FILE "
     "--tls-key FILE)"},
    {"CutInTheHandshake", HostileMode::ReadThenClose, "tls", "127.0.0.1", ServerFiles,
     "the server closed the connection during the TLS handshake, before it answered rompush's "
     "hello (a server that broke off, or one that does not speak TLS on this port)"},
    {"CommonNameOnly", HostileMode::TlsThenSilent, "tls", "localhost",
     [](const TestCertificates& c) { return &c.CnOnly; },
     "(CN=localhost) is not for localhost (it names no host: it has no subject alternative name, "
     "and the name in its subject is not taken)"},
    {"ZerosWhereTelnetIsDue", HostileMode::Zeros, "rfc2217", "127.0.0.1", ServerFiles,
     "the server sent bytes that are no text ('\\x00\\x00"},
};

class HostileOpen : public ::testing::TestWithParam<HostileCase> {};

// The open fails within its bounds with the one line that names the cause.
TEST_P(HostileOpen, FailsWithTheRealCause) {
  const HostileCase& c = GetParam();
  const CertificateFiles& served = *c.ServerCert(OpenCertificates());
  HostileServer server(c.Mode, served.Cert, served.Key);
  const std::string port = server.Url(c.Scheme, c.Host);
  const auto start = Clock::now();
  const test::ProcessResult run = test::RunRompush(
      {"-C:" + port, "-X:5", "--tls-ca", served.Cert}, std::chrono::seconds(20));
  const long long took = MillisSince(start);
  ASSERT_TRUE(run.Exited) << "still running after " << took << " ms";
  // A failed open; a flood that a slow machine meets after the raw port's
  // short first-word wait fails the first exchange.
  EXPECT_TRUE(run.ExitStatus == 201 || (c.Mode == HostileMode::TlsKeyUpdateFlood &&
                                        run.ExitStatus == 120))
      << run.ExitStatus << run.Stdout << run.Stderr;
  // The handshake's 5 s bound, with room for a loaded machine.
  EXPECT_LT(took, 9000);
  const std::string line = PortLine(run.Stderr, port);
  EXPECT_NE(line.find(c.Reason), std::string::npos) << run.Stderr;
  EXPECT_EQ(line.find("client certificate") != std::string::npos,
            std::string(c.Reason).find("client certificate") != std::string::npos)
      << line;
}

INSTANTIATE_TEST_SUITE_P(Servers, HostileOpen, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.Name); });

// A phase of opening: the server that holds rompush there and the scheme.
struct PhaseCase {
  const char* Name;
  HostileMode Mode;
  const char* Scheme;
};

const PhaseCase kPhases[] = {
    {"TcpConnect", HostileMode::FullBacklog, "tcp"},
    {"TlsFirstWord", HostileMode::Silent, "tls"},
    {"TlsHandshake", HostileMode::ReadThenSilent, "tls"},
    {"TlsVerdict", HostileMode::TlsThenSilent, "rfc2217+tls"},
    {"TelnetFirstWord", HostileMode::Silent, "rfc2217"},
    {"RawFirstWord", HostileMode::Silent, "tcp"},
};

void PrintTo(const PhaseCase& c, std::ostream* out) { *out << c.Name; }

class StopWhileOpening : public ::testing::TestWithParam<std::tuple<PhaseCase, int>> {};

// The signal comes once the server has reached its phase: the run is
// stopped, not failed, and says nothing of the port.
TEST_P(StopWhileOpening, IsTheStop) {
  const auto& [phase, signalNumber] = GetParam();
  const TestCertificates& certs = OpenCertificates();
  HostileServer server(phase.Mode, certs.Server.Cert, certs.Server.Key);
  test::TempDir dir;
  const std::string report = dir.File("report.json");
  const std::string port = server.Url(phase.Scheme);
  std::vector<std::string> args = {"-C:" + port, "-X:5", "--report-json", report};
  if (std::string(phase.Scheme).find("tls") != std::string::npos) {
    args.insert(args.end(), {"--tls-ca", certs.Server.Cert});
  }
  test::StartedProcess run(ROMPUSH_BIN, args);
  ASSERT_TRUE(server.Reached(std::chrono::seconds(10)));
  run.Signal(signalNumber);
  const auto start = Clock::now();
  const test::ProcessResult stopped = run.Finish(std::chrono::seconds(10));
  ASSERT_TRUE(stopped.Exited) << "ended by signal " << stopped.Signal;
  std::cout << "[ stop     ] " << phase.Name << ": ended " << MillisSince(start)
            << " ms after the signal\n";
  EXPECT_EQ(stopped.ExitStatus, 128 + signalNumber) << stopped.Stdout << stopped.Stderr;
  EXPECT_EQ(stopped.Stderr, "rompush: interrupted: stopped while opening the port: nothing was sent\n");
  const std::string json = test::ReadFileBytes(report);
  EXPECT_NE(json.find("\"outcome\": \"interrupted\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"step\": \"open\""), std::string::npos) << json;
}

INSTANTIATE_TEST_SUITE_P(Phases, StopWhileOpening,
                         ::testing::Combine(::testing::ValuesIn(kPhases),
                                            ::testing::Values(SIGINT, SIGTERM)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).Name) + "_" +
                                  sigabbrev_np(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace rompush::e2e
