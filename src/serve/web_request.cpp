/*
 * Looks up single values in a request's raw query and builds JSON error answers; the query is
 * split at & and = before decoding, so an encoded %26 or %3D stays part of its text.
 */
#include "serve/web_request.h"

#include <nlohmann/json.hpp>

namespace rompush {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A % without two hex digits after it is kept as it stands: "%2F" gives 2 * 16 + 15 = 47, a slash,
// while "100%" stays "100%".
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '+') {
      out += ' ';
    } else if (text[k] == '%' && k + 2 < text.size() && HexValue(text[k + 1]) >= 0 &&
               HexValue(text[k + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[k + 1]) * 16 + HexValue(text[k + 2]));
      k += 2;
    } else {
      out += text[k];
    }
  }
  return out;
}

}  // namespace

std::string WebRequest::QueryValue(const std::string& name) const {
  std::string_view rest = Query;
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const std::size_t equals = pair.find('=');
    // The first matching pair wins, and a name without = gives "", just as an absent one does.
    if (PercentDecoded(pair.substr(0, equals)) == name) {
      return equals == std::string_view::npos ? "" : PercentDecoded(pair.substr(equals + 1));
    }
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
  }
  return {};
}

std::size_t BodyLimitFor(const std::string& path) {
  return path == "/api/image" ? kMaxUploadBytes : kMaxBodyBytes;
}

WebAnswer ErrorAnswer(int status, const std::string& reason) {
  WebAnswer answer;
  answer.Status = status;
  // The replace handler substitutes U+FFFD for invalid UTF-8 in reason, where the default handler
  // would throw.
  answer.Body = nlohmann::json{{"error", reason}}.dump(-1, ' ', false,
                                                       nlohmann::json::error_handler_t::replace);
  return answer;
}

}  // namespace rompush
