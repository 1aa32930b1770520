#include "ser2net_fixture.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "support/loopback_port.h"

namespace rompush::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The inode of the socket that listens on 127.0.0.1:port, or on
// [::1]:port (read from /proc/net/tcp or tcp6, so that looking makes no
// connection); 0 when none does.
unsigned long ListeningInode(int port, bool ipv6) {
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, ipv6 ? "00000000000000000000000001000000:%04X" : "0100007F:%04X",
                port);
  std::ifstream table(ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    if (fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode &&
        local == wanted && state == "0A") {
      return inode;
    }
  }
  return 0;
}

// The socket inodes among the open files of process pid.
std::set<unsigned long> SocketInodes(int pid) {
  std::set<unsigned long> inodes;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(folder.c_str());
  if (fds == nullptr) {
    return inodes;
  }
  while (const dirent* entry = readdir(fds)) {
    char target[64] = {};
    const std::string link = folder + "/" + entry->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) > 0) {
      unsigned long inode = 0;
      if (std::sscanf(target, "socket:[%lu]", &inode) == 1) {
        inodes.insert(inode);
      }
    }
  }
  closedir(fds);
  return inodes;
}

// How far a start of ser2net has come with its ports.
enum class Ports { Listening, Lost, Waiting };

// Listening: ser2net itself listens on every port. Lost: another process
// took one of them between the choice of the port and ser2net's bind.
Ports PortsOf(int pid, const std::vector<int>& ports, bool ipv6) {
  std::vector<unsigned long> listening;
  for (const int port : ports) {
    listening.push_back(ListeningInode(port, ipv6));
  }
  // Read after the table: a socket that ser2net opened meanwhile is its own.
  const std::set<unsigned long> own = SocketInodes(pid);
  Ports state = Ports::Listening;
  for (const unsigned long inode : listening) {
    if (inode != 0 && own.count(inode) == 0) {
      return Ports::Lost;
    }
    if (inode == 0) {
      state = Ports::Waiting;
    }
  }
  return state;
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
  const std::string options = chardelay ? "" : "  options:\n    chardelay: false\n";
  const std::string config = dir_.Path() + "/ser2net.yaml";
  // A port chosen free may be taken by another process before ser2net binds
  // it: ser2net then says so (-d: its log on stderr), or the port listens
  // for someone else. Then it starts again on other ports.
  constexpr int kStarts = 5;
  std::string failures;
  for (int start = 1; start <= kStarts && !listening_; ++start) {
    rfc2217Port_ = freePort();
    rawPort_ = freePort();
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
    if (process_) {
      process_->Signal(SIGKILL);  // the start that lost a port serves nothing
      process_->Finish(std::chrono::seconds(5));
    }
    process_ = std::make_unique<test::StartedProcess>(program,
                                                      std::vector<std::string>{"-d", "-c", config});
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    Ports state = PortsOf(process_->Pid(), ports, ipv6);
    while (state == Ports::Waiting && Clock::now() < deadline) {
      // Polling for the event; what ser2net logs meanwhile is read as it comes.
      if (process_->WaitForStderr("Unable to startup network port", 1,
                                  std::chrono::milliseconds(10))) {
        state = Ports::Lost;
        break;
      }
      state = PortsOf(process_->Pid(), ports, ipv6);
    }
    listening_ = state == Ports::Listening;
    if (!listening_) {
      failures += "start " + std::to_string(start) +
                  (state == Ports::Lost ? ": a port was taken: " : ": not listening within 10 s: ") +
                  process_->Stderr() + "\n";
    }
  }
  EXPECT_TRUE(listening_) << "ser2net did not listen on its ports:\n" << failures;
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
