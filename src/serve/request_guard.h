// What every request to the page's server must pass before a route sees it:
// the Host header names the served address (a page of another site whose
// name was rebound to 127.0.0.1 sends its own name), the access token (all
// but the page's own files, which hold no data and do nothing), and for a
// request that changes anything, the page's own origin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "serve/serve_address.h"
#include "serve/web_request.h"

namespace rompush {

struct GuardSettings {
  ServeAddress Address;
  std::uint16_t Port = 0;  // the port actually bound
  std::string Token;
};

// The refusal (403 with the reason, 405 for a method no route takes), or
// nothing when the request may go on.
std::optional<WebAnswer> RefusedRequest(const WebRequest& request, const GuardSettings& guard);

// The page's own files: served without the token.
bool IsPageFile(const std::string& path);

// The headers of every answer: a strict Content-Security-Policy (nothing
// from elsewhere, no inline script or style, no frames), no sniffing, no
// referrer, no caching.
const std::vector<std::pair<std::string, std::string>>& SecurityHeaders();

// A new access token: 32 random bytes as hex.
std::string NewAccessToken();

}  // namespace rompush
