#include "link/tcp_connect.h"

#include <memory>
#include <utility>

#include "link/lookup_thread.h"
#include "link/tcp_socket.h"

namespace rompush {
namespace {

// What the lookup thread found; shared with a lookup left behind.
struct Found {
  int Result = -1;
  int SystemError = 0;
  std::vector<SocketAddress> Addresses;
};

int Resolve(const std::string& host, std::uint16_t port,
            std::chrono::steady_clock::time_point deadline, std::vector<SocketAddress>& addresses,
            std::string& why) {
  auto found = std::make_shared<Found>();
  const auto lookup = [found, host, service = std::to_string(port)] {
    found->Result = LookUpAddresses(host, service, found->Addresses, found->SystemError);
  };
  if (const LookupEnd end = RunLookup(lookup, host, deadline, why); end != LookupEnd::Finished) {
    return end == LookupEnd::Stopped ? StoppedError() : TimedOutError();
  }
  if (found->Result != 0) {
    return LookupFailure(found->Result, found->SystemError, host, why);
  }
  addresses = std::move(found->Addresses);
  return 0;
}

std::string ConnectReason(int error, int timeoutMs) {
  if (error == ConnectionRefusedError()) {
    return "connection refused (nothing listens on that port, or a firewall rejects it)";
  }
  if (IsUnreachableError(error)) {
    return "the host is unreachable";
  }
  if (error == TimedOutError()) {
    std::string why = "no answer within ";
    why += std::to_string(timeoutMs / 1000);
    why += " s (connection timed out)";
    return why;
  }
  return "connecting failed";
}

}  // namespace

int ConnectByName(const std::string& host, std::uint16_t port, int timeoutMs,
                  std::intptr_t& handle, std::string& why) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<SocketAddress> addresses;
  if (const int error = Resolve(host, port, deadline, addresses, why); error != 0) {
    return error;
  }
  int lastError = ConnectionRefusedError();
  if (addresses.empty()) {
    why = "the name " + host + " has no address to connect to";
    return lastError;
  }
  for (const SocketAddress& address : addresses) {
    lastError = ConnectAddress(address, deadline, handle);
    if (lastError == 0) {
      return 0;
    }
    if (lastError == StoppedError() || lastError == TimedOutError()) {
      break;  // the time is spent
    }
  }
  why = ConnectReason(lastError, timeoutMs);
  return lastError;
}

}  // namespace rompush
