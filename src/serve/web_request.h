// An HTTP request and its answer as the page's server sees them, apart from
// the HTTP library: the guard and the routes work on these values alone.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace rompush {

struct WebRequest {
  std::string Method;  // "GET", "POST", ...
  std::string Path;    // "/api/jobs/3", without the query
  std::string Query;   // "type=6&lanes=2", without the "?"
  std::string Host;
  std::string Origin;        // empty: the header was not sent
  std::string FetchSite;     // Sec-Fetch-Site; empty: not sent
  std::string Token;         // X-Rompush-Token
  std::string FileName;      // X-File-Name of an upload
  std::string Body;
  // The value of name in the query ("" when absent), percent-decoded.
  std::string QueryValue(const std::string& name) const;
};

struct WebAnswer {
  int Status = 200;
  std::string ContentType = "application/json";
  std::string Body;
  std::vector<std::pair<std::string, std::string>> Headers;
};

// The largest body of an image upload, and of any other request.
inline constexpr std::size_t kMaxUploadBytes = 16u << 20;
inline constexpr std::size_t kMaxBodyBytes = 64u << 10;
// The bound of a request's body by its path.
std::size_t BodyLimitFor(const std::string& path);

// {"error": reason} with status.
WebAnswer ErrorAnswer(int status, const std::string& reason);

}  // namespace rompush
