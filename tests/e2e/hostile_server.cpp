/*
 * Plays badly behaved network peers on loopback, each in a forked child that serves a single
 * connection and then exits. The parent makes the listener and any TLS context before the fork, so
 * the child inherits both and the port is known as soon as the constructor returns. The child
 * reports its phase with one byte on a pipe, which Reached waits for. The full-backlog mode has no
 * child: the parent fills the queue itself and Reached looks for the stuck connect in the kernel's
 * TCP table. The delay proxy is forked the same way but has no pipe. Both destructors kill and
 * reap the child.
 */
#include "hostile_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

namespace rompush::e2e {

// Binding with port 0 lets the kernel choose, and getsockname then reads the choice back. On
// failure port is left as it was. The caller owns the returned descriptor.
int ListenOnLoopback(int& port, int backlog) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, backlog) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "cannot listen on 127.0.0.1";
    if (listener >= 0) close(listener);
    return -1;
  }
  port = ntohs(address.sin_port);
  return listener;
}

namespace {

// Returns a descriptor the caller must close, or -1. Without blocking, EINPROGRESS counts as
// success, so the connection may still be under way on return.
int ConnectTo(int port, bool blocking) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
      (blocking || errno != EINPROGRESS)) {
    close(fd);
    return -1;
  }
  return fd;
}

// MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE, so the
// caller gets false and can end its loop.
bool SendAll(int fd, const char* data, std::size_t size) {
  for (std::size_t sent = 0; sent < size;) {
    const ssize_t count = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    sent += static_cast<std::size_t>(count);
  }
  return true;
}

// Holds the connection until the client closes it.
void HoldUntilClosed(int fd) {
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count == 0 || (count < 0 && errno != EINTR)) return;
  }
}

// Runs in the parent before the fork, so that a failure is recorded in the test's own process. The
// caller frees the context.
SSL_CTX* ServerContext(HostileMode mode, const std::string& cert, const std::string& key) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr || SSL_CTX_use_certificate_chain_file(context, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    ADD_FAILURE() << "the hostile server's TLS cannot be set up";
    SSL_CTX_free(context);
    return nullptr;
  }
  // OpenSSL sends this many session tickets right after a TLS 1.3 handshake; with 0 the client
  // receives nothing after it.
  SSL_CTX_set_num_tickets(context, mode == HostileMode::TlsKeyUpdateFlood ? 2 : 0);
  if (mode == HostileMode::TlsNoSharedCipher) {
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    // Cipher suites without encryption are usable only at security level 0, hence the prefix. The
    // version cap above matters too: this list does not govern the TLS 1.3 suites.
    SSL_CTX_set_cipher_list(context, "@SECLEVEL=0:NULL-SHA256");
  } else {
    SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
  }
  if (mode == HostileMode::TlsRequiresClientCertificate) {
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  return context;
}

// The child's part: only system calls and OpenSSL.
void Serve(HostileMode mode, int listener, int reached, SSL_CTX* context) {
  const int connection = accept(listener, nullptr, nullptr);
  if (connection < 0) return;
  const auto tell = [reached] {
    const char byte = 'R';
    [[maybe_unused]] const ssize_t ignored = write(reached, &byte, 1);
  };
  char buffer[4096];
  switch (mode) {
    case HostileMode::Silent:
    case HostileMode::FullBacklog:
      tell();
      HoldUntilClosed(connection);
      return;
    case HostileMode::ReadThenSilent:
    case HostileMode::ReadThenClose:
      // Nothing is reported if the client closes without sending. In ReadThenClose the connection
      // closes when the child exits after this return.
      if (read(connection, buffer, sizeof buffer) > 0) tell();
      if (mode == HostileMode::ReadThenSilent) HoldUntilClosed(connection);
      return;
    case HostileMode::Zeros: {
      const std::string zeros(64 * 1024, '\0');
      tell();
      while (SendAll(connection, zeros.data(), zeros.size())) {
      }
      return;
    }
    default:
      break;
  }
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, connection);
  const int accepted = SSL_accept(ssl);
  if (accepted != 1) {
    tell();  // the refusal went out
    // Keeps the socket open after the failed handshake, so the client meets the refusal itself and
    // not a closed connection.
    HoldUntilClosed(connection);
    return;
  }
  tell();
  if (mode == HostileMode::TlsKeyUpdateFlood || mode == HostileMode::TlsKeyUpdateFloodNoTickets) {
    // Each round queues one key update and SSL_do_handshake sends it. As no update is requested in
    // return, the loop need not read; it ends when a call fails.
    while (SSL_key_update(ssl, SSL_KEY_UPDATE_NOT_REQUESTED) == 1 && SSL_do_handshake(ssl) == 1) {
    }
    return;
  }
  HoldUntilClosed(connection);
}

// Looks for a row whose remote port matches and whose state is 02, SYN_SENT. Ports there are four
// upper-case hex digits after a colon: 8080 is sought as ":1F90". The address is not compared.
bool SynSentTo(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the header
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (remote.size() > 5 && remote.substr(remote.size() - 5) == wanted && state == "02") {
      return true;
    }
  }
  return false;
}

// The guard matters: kill with 0 or -1 would signal a whole process group or every process it may
// reach.
void KillAndReap(pid_t pid) {
  if (pid > 0) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace

HostileServer::HostileServer(HostileMode mode, const std::string& cert, const std::string& key)
    : mode_(mode) {
  // A queue of one, filled by the test's own connection: the next one waits
  // in SYN_SENT (the system drops its SYN).
  listener_ = ListenOnLoopback(port_, mode == HostileMode::FullBacklog ? 0 : 1);
  if (listener_ < 0) return;
  if (mode == HostileMode::FullBacklog) {
    held_ = ConnectTo(port_, true);
    return;
  }
  // Relies on the enum's order: modes from TlsThenSilent on need a context.
  SSL_CTX* context = mode >= HostileMode::TlsThenSilent ? ServerContext(mode, cert, key) : nullptr;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // Ends the child even if the test dies without running the destructor.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(pipeFds[0]);
    Serve(mode, listener_, pipeFds[1], context);
    // _exit skips the exit handlers and stdio buffers copied from the test process, which must not
    // run or be flushed twice.
    _exit(0);
  }
  // With the parent's write end closed, a child that ends without reporting gives end of file, and
  // Reached returns false at once instead of waiting for its deadline.
  close(pipeFds[1]);
  reached_ = pipeFds[0];
  SSL_CTX_free(context);
  if (pid_ < 0) {
    ADD_FAILURE() << "fork failed";
  }
}

HostileServer::~HostileServer() {
  KillAndReap(pid_);
  for (const int fd : {listener_, reached_, held_}) {
    if (fd >= 0) close(fd);
  }
}

bool HostileServer::Reached(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  if (mode_ == HostileMode::FullBacklog) {
    // /proc/net/tcp is polled: a SYN has no event of its own to wait for.
    while (!SynSentTo(port_)) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd waiting{reached_, POLLIN, 0};
    // The clamp keeps a passed deadline from becoming a negative timeout, which would wait
    // forever; at 0 a byte already there is still seen.
    const int ready = poll(&waiting, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready > 0) {
      char byte = 0;
      // Reading consumes the byte, so with a child Reached returns true at most once. End of file
      // reads 0 and gives false.
      return read(reached_, &byte, 1) == 1;
    }
    // Only an interrupted poll goes round again, with the time left worked out afresh.
    if (ready == 0 || errno != EINTR) return false;
  }
}

DelayProxy::DelayProxy(int target, int delayMs) {
  const int listener = ListenOnLoopback(port_, 1);
  if (listener < 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int client = accept(listener, nullptr, nullptr);
    // The tunnel's own way to the server: its first bytes come this much later.
    const timespec delay{delayMs / 1000, (delayMs % 1000) * 1000000L};
    // The delay runs from the accept. For 1500 ms the timespec is 1 s and 500,000,000 ns.
    nanosleep(&delay, nullptr);
    const int server = ConnectTo(target, true);
    if (client < 0 || server < 0) _exit(1);
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[16384];
    for (;;) {
      if (poll(ends, 2, -1) < 0) {
        if (errno == EINTR) continue;
        _exit(1);
      }
      for (int k = 0; k < 2; ++k) {
        // A hang-up or error also sets revents, so the read below gets to see it.
        if (ends[k].revents == 0) continue;
        const ssize_t count = read(ends[k].fd, buffer, sizeof buffer);
        // 1 - k is the opposite end. End of file from either side ends the whole relay, with no
        // half-closed state.
        if (count <= 0 || !SendAll(ends[1 - k].fd, buffer, static_cast<std::size_t>(count))) {
          _exit(0);
        }
      }
    }
  }
  // The child has its own copy of the listener, so the parent's is not needed after the fork.
  close(listener);
  if (pid_ < 0) {
    ADD_FAILURE() << "fork failed";
  }
}

DelayProxy::~DelayProxy() { KillAndReap(pid_); }

}  // namespace rompush::e2e
