// The HTTP server of the page (Boost.Beast on Asio): it listens on one
// address, reads each request within its bounds (header and body sizes, a
// time limit), puts it through the guard and hands it to the routes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "serve/page_api.h"
#include "serve/request_guard.h"
#include "serve/serve_address.h"

namespace rompush {

class PageServer {
 public:
  PageServer();
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Listens on address: its port, or without a port given the default one
  // or the next free one. False with the reason in error.
  [[nodiscard]] bool Listen(const ServeAddress& address, std::string& error);
  std::uint16_t Port() const;

  // Serves until stopRequested answers true (asked a few times a second).
  void Serve(PageApi& api, const GuardSettings& guard, const std::function<bool()>& stopRequested);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace rompush
