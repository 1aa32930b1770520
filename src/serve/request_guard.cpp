#include "serve/request_guard.h"

#include <random>

#include "emulator/hex_format.h"

namespace rompush {
namespace {

// Compares without stopping at the first difference, so that the time of
// a refusal does not tell how much of a guessed token was right.
bool SameToken(const std::string& given, const std::string& token) {
  unsigned char difference = given.size() == token.size() ? 0 : 1;
  for (std::size_t k = 0; k < given.size(); ++k) {
    difference |= static_cast<unsigned char>(given[k] ^ token[k % token.size()]);
  }
  return difference == 0 && !token.empty();
}

bool ChangesSomething(const std::string& method) { return method != "GET" && method != "HEAD"; }

}  // namespace

bool IsPageFile(const std::string& path) {
  return path == "/" || path == "/page.js" || path == "/page.css";
}

std::optional<WebAnswer> RefusedRequest(const WebRequest& request, const GuardSettings& guard) {
  if (!HostNamesServer(request.Host, guard.Address, guard.Port)) {
    return ErrorAnswer(403, "the Host header does not name this server (" +
                                guard.Address.HostPort(guard.Port) + ")");
  }
  if (request.Method != "GET" && request.Method != "HEAD" && request.Method != "POST") {
    WebAnswer answer = ErrorAnswer(405, request.Method + " is not served here");
    answer.Headers.emplace_back("Allow", "GET, HEAD, POST");
    return answer;
  }
  if (IsPageFile(request.Path) && !ChangesSomething(request.Method)) {
    return std::nullopt;
  }
  if (!SameToken(request.Token, guard.Token)) {
    return ErrorAnswer(403, request.Token.empty() ? "the access token is missing"
                                                  : "the access token is wrong");
  }
  if (ChangesSomething(request.Method)) {
    const std::string origin = "http://" + request.Host;
    if (request.Origin != origin) {
      return ErrorAnswer(403, request.Origin.empty()
                                  ? "a request that changes anything must come from the page "
                                    "(no Origin header)"
                                  : "a request from " + request.Origin + " is refused: only the "
                                    "page of " + origin + " may change anything");
    }
    if (!request.FetchSite.empty() && request.FetchSite != "same-origin") {
      return ErrorAnswer(403, "a " + request.FetchSite + " request is refused: only the page "
                              "itself may change anything");
    }
  }
  return std::nullopt;
}

const std::vector<std::pair<std::string, std::string>>& SecurityHeaders() {
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
       "connect-src 'self'; form-action 'none'; frame-ancestors 'none'; base-uri 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Opener-Policy", "same-origin"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"Cache-Control", "no-store"},
  };
  return headers;
}

std::string NewAccessToken() {
  std::random_device device;
  std::string token;
  for (int k = 0; k < 8; ++k) {
    token += FormatHex(device(), 8);
  }
  for (char& c : token) {
    c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  }
  return token;
}

}  // namespace rompush
