#include "ser2net_fixture.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/loopback_port.h"

namespace rompush::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// True when a socket listens on 127.0.0.1:port, or on [::1]:port (read from
// /proc/net/tcp or tcp6, so that looking makes no connection).
bool Listens(int port, bool ipv6 = false) {
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, ipv6 ? "00000000000000000000000001000000:%04X" : "0100007F:%04X",
                port);
  std::ifstream table(ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    if (fields >> slot >> local >> remote >> state && local == wanted && state == "0A") {
      return true;
    }
  }
  return false;
}

std::string Ser2netProgram() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
    if (access(path, X_OK) == 0) {
      return path;
    }
  }
  return {};
}

}  // namespace

Ser2net::Ser2net(const std::string& simPort, bool chardelay, const Ser2netTls* tls, bool ipv6) {
  const std::string program = Ser2netProgram();
  if (program.empty()) {
    ADD_FAILURE() << "ser2net is not installed (bash tools/deps.sh test)";
    return;
  }
  const std::string device = "/dev/pts/" + simPort.substr(3);
  const auto freePort = [ipv6] { return ipv6 ? test::FreeIpv6LoopbackPort() : test::FreeLoopbackPort(); };
  const std::string address = ipv6 ? "::1" : "127.0.0.1";
  host_ = ipv6 ? "[::1]" : "127.0.0.1";
  rfc2217Port_ = freePort();
  rawPort_ = freePort();
  const std::string options = chardelay ? "" : "  options:\n    chardelay: false\n";
  const std::string config = dir_.Path() + "/ser2net.yaml";
  std::string yaml = "connection: &rfc2217\n"
                     "  accepter: telnet(rfc2217),tcp," + address + "," +
                     std::to_string(rfc2217Port_) + "\n" + "  connector: serialdev," + device +
                     ",115200n82,local\n" + options + "connection: &raw\n"
                     "  accepter: tcp," + address + "," + std::to_string(rawPort_) + "\n" +
                     "  connector: serialdev," + device + ",115200n82,local\n" + options;
  std::vector<int> ports = {rfc2217Port_, rawPort_};
  if (tls != nullptr) {
    rfc2217TlsPort_ = freePort();
    tlsPort_ = freePort();
    const bool clientAuth = !tls->AuthDir.empty();
    const std::string ssl = "ssl(key=" + tls->Key + ",cert=" + tls->Cert +
                            (clientAuth ? ",clientauth" : "") + ")";
    std::string tlsOptions = "  options:\n" + std::string(chardelay ? "" : "    chardelay: false\n") +
                             (clientAuth ? "    authdir: " + tls->AuthDir + "\n" : "");
    yaml += "connection: &rfc2217tls\n"
            "  accepter: telnet(rfc2217)," + ssl + ",tcp," + address + "," +
            std::to_string(rfc2217TlsPort_) + "\n" + "  connector: serialdev," + device +
            ",115200n82,local\n" + tlsOptions + "connection: &tls\n"
            "  accepter: " + ssl + ",tcp," + address + "," + std::to_string(tlsPort_) + "\n" +
            "  connector: serialdev," + device + ",115200n82,local\n" + tlsOptions;
    ports.push_back(rfc2217TlsPort_);
    ports.push_back(tlsPort_);
  }
  test::WriteFileBytes(config, yaml);
  process_ = std::make_unique<test::StartedProcess>(program,
                                                    std::vector<std::string>{"-n", "-c", config});
  const auto allListen = [&ports, ipv6] {
    return std::all_of(ports.begin(), ports.end(), [ipv6](int port) { return Listens(port, ipv6); });
  };
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!allListen() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling for the event
  }
  listening_ = allListen();
  EXPECT_TRUE(listening_) << "ser2net did not listen within 10 s: " << process_->Stderr();
}

Ser2net::~Ser2net() {
  if (process_) {
    process_->Signal(SIGTERM);
    process_->Finish(std::chrono::seconds(5));
  }
}

std::string Ser2net::Url(const std::string& scheme, const std::string& accepter) const {
  const std::string& of = accepter.empty() ? scheme : accepter;
  const int port = of == "tcp"           ? rawPort_
                   : of == "rfc2217+tls" ? rfc2217TlsPort_
                   : of == "tls"         ? tlsPort_
                                         : rfc2217Port_;
  return scheme + "://" + host_ + ":" + std::to_string(port);
}

}  // namespace rompush::e2e
