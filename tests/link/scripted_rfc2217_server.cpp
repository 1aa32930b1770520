/*
 * Runs a one-client TCP server on the loopback address, which splits the incoming telnet bytes
 * into events and answers them by its rules. The constructor binds, listens and then starts a
 * worker thread, so a test can connect as soon as it has the URL. The worker records what it reads
 * under a mutex and replies, while the test thread takes copies of the records or waits for a
 * condition on them. The destructor raises a stop flag, joins the worker and then closes the
 * sockets.
 */
#include "scripted_rfc2217_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace rompush::test {
namespace {

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDo = 253, kDont = 254;
constexpr unsigned char kComPort = 44;

// A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a peer that has gone
// into an error return, where SIGPIPE would end the test process.
void SendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) {
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

// A 255 inside a value would read as the start of a telnet command, so it goes out twice: 65791,
// or 00 01 00 FF, becomes 00 01 00 FF FF.
std::string Escaped(const std::string& value) {
  std::string out;
  for (char c : value) {
    out += c;
    if (static_cast<unsigned char>(c) == kIac) {
      out += c;
    }
  }
  return out;
}

std::string BigEndian(unsigned value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

}  // namespace

// Mutex guards Events and Raw. Rules is set before the worker starts and only read afterwards;
// DataCount belongs to the worker.
struct ScriptedRfc2217Server::State {
  ServerRules Rules;
  int Listener = -1;
  int Client = -1;
  int Port = 0;
  std::atomic<bool> Stopping{false};
  mutable std::mutex Mutex;
  mutable std::condition_variable Changed;
  std::vector<ServerEvent> Events;
  std::string Raw;
  std::size_t DataCount = 0;
  std::thread Worker;

  void Record(ServerEvent event) {
    event.Time = std::chrono::steady_clock::now();
    const std::lock_guard<std::mutex> lock(Mutex);
    Events.push_back(std::move(event));
    Changed.notify_all();
  }

  // What the server sends back for a COM port command.
  std::string AnswerTo(unsigned char command, const std::string& value) const {
    const bool dtr = command == 5 && !value.empty() &&
                     (value[0] == 8 || value[0] == 9);
    // An empty answer makes SendAll send nothing; command 12 never gets any other.
    if ((dtr && !Rules.AnswerDtr) || (!dtr && !Rules.AnswerSettings) || command == 12) {
      return {};
    }
    // An answer carries the command plus 100, so 1 comes back as 101. A BaudApplied or DtrApplied
    // of 0 echoes the value asked for.
    return std::string{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPort),
                       static_cast<char>(command + 100)} +
           Escaped(command == 1 && Rules.BaudApplied != 0 ? BigEndian(Rules.BaudApplied)
                   : dtr && Rules.DtrApplied != 0   ? std::string(1, Rules.DtrApplied)
                                                    : value) +
           std::string{static_cast<char>(kIac), static_cast<char>(kSe)};
  }

  void Run() {
    pollfd waiter{Listener, POLLIN, 0};
    // The 50 ms timeout lets the loop see Stopping; a blocking accept with no client would hang
    // the join in the destructor.
    while (!Stopping && ::poll(&waiter, 1, 50) == 0) {
    }
    if (Stopping) {
      return;
    }
    Client = ::accept(Listener, nullptr, nullptr);
    if (Client < 0) {
      return;
    }
    if (Rules.CloseAtOnce) {
      ::shutdown(Client, SHUT_RDWR);
      return;
    }
    if (Rules.SpeaksFirst && !Rules.Raw) {
      const unsigned char opening[] = {kIac, 251, 3};  // IAC WILL SUPPRESS-GO-AHEAD
      (void)::send(Client, opening, sizeof opening, MSG_NOSIGNAL);
    }
    // The parser state lives outside the receive loop, since a command may be split over two recv
    // calls.
    enum { Data, Iac, Verb, Sb, SbIac } state = Data;
    unsigned char verb = 0;
    std::string sub;
    unsigned char buffer[4096];
    for (;;) {
      pollfd client{Client, POLLIN, 0};
      const int ready = ::poll(&client, 1, 50);
      if (Stopping) {
        return;
      }
      if (ready <= 0) {
        continue;
      }
      const ssize_t n = ::recv(Client, buffer, sizeof buffer, 0);
      if (n <= 0) {
        return;
      }
      {
        // Raw grows before the bytes are parsed, so whoever sees an event also finds its bytes
        // there. The lock ends with this block because Record takes the same mutex.
        const std::lock_guard<std::mutex> lock(Mutex);
        Raw.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
      }
      for (ssize_t i = 0; i < n; ++i) {
        const unsigned char b = buffer[i];
        auto data = [&](unsigned char byte) {
          // The event is recorded before the reply, so a client that has its answer can count on
          // finding it. The reply also precedes the close: with a limit of 3, the third byte is
          // still answered.
          Record(ServerEvent{ServerEvent::Data, byte, 0, {}, {}});
          ++DataCount;
          if (!Rules.ReplyToEachDataByte.empty()) {
            SendAll(Client, Rules.ReplyToEachDataByte);
          }
          if (DataCount >= Rules.CloseAfterDataBytes) {
            ::shutdown(Client, SHUT_RDWR);
            Stopping = true;
          }
        };
        if (Rules.Raw) {
          data(b);
        } else if (state == Data) {
          if (b == kIac) {
            state = Iac;
          } else {
            data(b);
          }
        } else if (state == Iac) {
          if (b == kIac) {
            data(kIac);
            state = Data;
          } else if (b >= kWill && b <= kDont) {
            verb = b;
            state = Verb;
          } else if (b == kSb) {
            sub.clear();
            state = Sb;
          } else {
            state = Data;
          }
        } else if (state == Verb) {
          Record(ServerEvent{ServerEvent::Negotiation, b, verb, {}, {}});
          if (verb == kWill && b == kComPort) {
            SendAll(Client, std::string{static_cast<char>(kIac),
                                        static_cast<char>(Rules.RefuseComPort ? kDont : kDo),
                                        static_cast<char>(kComPort)});
          }
          state = Data;
        } else if (state == Sb) {
          if (b == kIac) {
            state = SbIac;
          } else {
            sub += static_cast<char>(b);
          }
        } else {  // SbIac
          // A doubled 255 is one value byte; any other byte after IAC ends the block.
          if (b == kIac) {
            sub += static_cast<char>(kIac);
            state = Sb;
            continue;
          }
          if (sub.size() >= 2 && static_cast<unsigned char>(sub[0]) == kComPort) {
            const auto command = static_cast<unsigned char>(sub[1]);
            Record(ServerEvent{ServerEvent::ComPort, command, 0, sub.substr(2), {}});
            SendAll(Client, AnswerTo(command, sub.substr(2)));
          }
          state = Data;
        }
        // After the closing byte the rest of the buffer is dropped: ABCDEFGH in one read with a
        // limit of 3 leaves ABC.
        if (Stopping) {
          return;
        }
      }
    }
  }
};

ScriptedRfc2217Server::ScriptedRfc2217Server(ServerRules rules) : state_(std::make_unique<State>()) {
  state_->Rules = std::move(rules);
  state_->Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // With port 0 the system picks a free one, which getsockname reads back below.
  address.sin_port = 0;
  ::bind(state_->Listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(state_->Listener, 1);
  socklen_t length = sizeof address;
  ::getsockname(state_->Listener, reinterpret_cast<sockaddr*>(&address), &length);
  state_->Port = ntohs(address.sin_port);
  // The worker holds a bare pointer to State, valid because the destructor joins before state_
  // goes.
  state_->Worker = std::thread([state = state_.get()] { state->Run(); });
}

ScriptedRfc2217Server::~ScriptedRfc2217Server() {
  state_->Stopping = true;
  state_->Worker.join();
  if (state_->Client >= 0) {
    ::close(state_->Client);
  }
  ::close(state_->Listener);
}

int ScriptedRfc2217Server::Port() const { return state_->Port; }

std::string ScriptedRfc2217Server::Url(const char* scheme) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(state_->Port);
}

void ScriptedRfc2217Server::Send(const std::string& bytes) { SendAll(state_->Client, bytes); }

std::vector<ServerEvent> ScriptedRfc2217Server::Events() const {
  const std::lock_guard<std::mutex> lock(state_->Mutex);
  return state_->Events;
}

std::string ScriptedRfc2217Server::RawReceived() const {
  const std::lock_guard<std::mutex> lock(state_->Mutex);
  return state_->Raw;
}

std::string ScriptedRfc2217Server::Data() const {
  std::string data;
  for (const ServerEvent& event : Events()) {
    if (event.Type == ServerEvent::Data) {
      data += static_cast<char>(event.Code);
    }
  }
  return data;
}

// The condition runs with Mutex held, so it must use its argument and not call Events, Data or
// RawReceived, which would lock again. If it already holds, the call returns at once.
bool ScriptedRfc2217Server::WaitUntil(
    const std::function<bool(const std::vector<ServerEvent>&)>& done,
    std::chrono::milliseconds deadline) const {
  std::unique_lock<std::mutex> lock(state_->Mutex);
  return state_->Changed.wait_for(lock, deadline, [&] { return done(state_->Events); });
}

}  // namespace rompush::test
