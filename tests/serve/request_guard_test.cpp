// The page server's guard: the --serve address, the Host names that reach
// it, and which requests pass (token, Host, origin); the files the page may
// name under --serve-root.
#include "serve/request_guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "serve/page_api.h"
#include "serve/page_files.h"
#include "serve/serve_address.h"
#include "support/process.h"

namespace rompush {
namespace {

TEST(ServeAddress, ParsesTheFormsAndRefusesNames) {
  struct Case {
    const char* Text;
    bool Ok;
    const char* Host;
    int Port;
    bool PortGiven;
  };
  const Case cases[] = {
      {"", true, "127.0.0.1", kDefaultServePort, false},
      {"127.0.0.1:9000", true, "127.0.0.1", 9000, true},
      {":0", true, "127.0.0.1", 0, true},
      {"localhost:9000", true, "127.0.0.1", 9000, true},
      {"0.0.0.0:8080", true, "0.0.0.0", 8080, true},
      {"[::1]:9000", true, "::1", 9000, true},
      {"[::]", true, "::", kDefaultServePort, false},
      {"::1", true, "::1", kDefaultServePort, false},
      {"192.168.1.20", true, "192.168.1.20", kDefaultServePort, false},
      {"evil.example:80", false, "", 0, false},  // a name DNS could point anywhere
      {"127.0.0.1:65536", false, "", 0, false},
      {"127.0.0.1:", false, "", 0, false},
      {"127.0.0.1:x", false, "", 0, false},
      {"300.1.1.1:80", false, "", 0, false},
      {"[::1:80", false, "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    ServeAddress address;
    std::string error;
    // ASSERT ends the whole test at the first row that parses the wrong way, since the fields
    // compared below would mean nothing then.
    ASSERT_EQ(ParseServeAddress(c.Text, address, error), c.Ok) << error;
    if (c.Ok) {
      EXPECT_EQ(address.Host, c.Host);
      EXPECT_EQ(address.Port, c.Port);
      EXPECT_EQ(address.PortGiven, c.PortGiven);
    } else {
      // On a refusal the address is not looked at, so "" and 0 in those rows are fillers. What
      // counts is that the message names the option the user has to correct.
      EXPECT_NE(error.find("--serve="), std::string::npos) << error;
    }
  }
}

TEST(ServeAddress, HostHeadersThatNameTheServer) {
  // Left as constructed: the rows below rely on the default Host being the IPv4 loopback address.
  ServeAddress loopback;
  ServeAddress v6;
  v6.Host = "::1";
  ServeAddress every;
  every.Host = "0.0.0.0";
  struct Case {
    const ServeAddress* Address;
    const char* Host;
    bool Names;
  };
  const Case cases[] = {
      {&loopback, "127.0.0.1:8731", true},
      {&loopback, "LOCALHOST:8731", true},
      {&loopback, "127.0.0.1:8732", false},
      {&loopback, "127.0.0.1", false},
      {&loopback, "evil.example:8731", false},  // DNS rebinding: the attacker's name
      {&loopback, "127.0.0.2:8731", false},
      {&loopback, "", false},
      {&v6, "[::1]:8731", true},
      {&v6, "::1:8731", false},
      {&every, "192.168.1.20:8731", true},
      {&every, "localhost:8731", true},
      {&every, "[fe80::1]:8731", true},
      {&every, "lab-pc.example:8731", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Host) + " for " + c.Address->Host);
    // The port to match is an argument of its own; the Port inside the address keeps its default
    // here.
    EXPECT_EQ(HostNamesServer(c.Host, *c.Address, 8731), c.Names);
  }
}

TEST(RequestGuard, TokenHostAndOriginDecide) {
  GuardSettings guard;
  guard.Port = 8731;
  guard.Token = NewAccessToken();
  // 64 characters, and a second call must give another token, so the token is not a constant of
  // the program.
  ASSERT_EQ(guard.Token.size(), 64u);
  EXPECT_NE(NewAccessToken(), guard.Token);
  const std::string origin = "http://127.0.0.1:8731";
  std::string wrong = guard.Token;
  // Only the last character changes, so a comparison that looked at a prefix alone would let this
  // token pass. A final '0' becomes '1' and anything else becomes '0', which makes the two differ
  // whatever was drawn.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  struct Case {
    const char* What;
    WebRequest Request;
    int Status;  // 0: passes
  };
  // The defaults describe a request with the right Host but without Origin or FetchSite. A row
  // therefore spells out only what it tests, and a POST that leaves out the origin is a write
  // without one.
  auto request = [&](std::string method, std::string path, std::string token,
                     std::string host = "127.0.0.1:8731", std::string from = "",
                     std::string site = "") {
    WebRequest r;
    r.Method = std::move(method);
    r.Path = std::move(path);
    r.Token = std::move(token);
    r.Host = std::move(host);
    r.Origin = std::move(from);
    r.FetchSite = std::move(site);
    return r;
  };
  // The token exemption holds for GET on the page and its script: a POST to "/" with a good origin
  // still gets 403. The PUT row has a valid token but no origin and expects 405, so the method
  // decides before the missing origin does.
  const Case cases[] = {
      {"the page without token", request("GET", "/", ""), 0},
      {"its script", request("GET", "/page.js", ""), 0},
      {"data without token", request("GET", "/api/ports", ""), 403},
      {"data with a wrong token", request("GET", "/api/ports", wrong), 403},
      {"a longer token", request("GET", "/api/ports", guard.Token + "0"), 403},
      {"data with the token", request("GET", "/api/ports", guard.Token), 0},
      {"the page under another name", request("GET", "/", "", "evil.example:8731"), 403},
      {"data under another name", request("GET", "/api/ports", guard.Token, "evil.example:8731"),
       403},
      {"a write from the page", request("POST", "/api/download", guard.Token, "127.0.0.1:8731",
                                        origin, "same-origin"),
       0},
      {"a write without Origin", request("POST", "/api/download", guard.Token), 403},
      {"a write from another origin",
       request("POST", "/api/download", guard.Token, "127.0.0.1:8731", "http://evil.example"),
       403},
      {"a write from another site with the origin forged",
       request("POST", "/api/download", guard.Token, "127.0.0.1:8731", origin, "cross-site"), 403},
      {"a write without token", request("POST", "/api/download", "", "127.0.0.1:8731", origin),
       403},
      {"a POST to the page", request("POST", "/", "", "127.0.0.1:8731", origin), 403},
      {"another method", request("PUT", "/api/download", guard.Token), 405},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // An empty optional means the request may go on; it is mapped to 0 to compare with the table.
    const std::optional<WebAnswer> refused = RefusedRequest(c.Request, guard);
    EXPECT_EQ(refused ? refused->Status : 0, c.Status) << (refused ? refused->Body : "");
  }
}

TEST(RequestGuard, EveryAnswerCarriesAStrictPolicy) {
  std::string policy;
  // If the header were missing, policy would stay empty and the searches for its parts would fail.
  for (const auto& [name, value] : SecurityHeaders()) {
    if (name == "Content-Security-Policy") {
      policy = value;
    }
  }
  for (const char* part : {"default-src 'none'", "script-src 'self'", "style-src 'self'",
                           "connect-src 'self'", "frame-ancestors 'none'"}) {
    EXPECT_NE(policy.find(part), std::string::npos) << part;
  }
  // One substring covers both 'unsafe-inline' and 'unsafe-eval'.
  EXPECT_EQ(policy.find("unsafe"), std::string::npos);
  // The page itself lives within it: no inline script or style, nothing
  // from elsewhere.
  const PageFile* page = FindPageFile("/");
  // The pointer is dereferenced next, so a missing page must end the test here.
  ASSERT_NE(page, nullptr);
  const std::string html(reinterpret_cast<const char*>(page->Bytes), page->Size);
  // The closing bracket matters: a script tag with a src attribute is allowed, a bare one would
  // hold inline code.
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("<style"), std::string::npos);
  EXPECT_EQ(html.find(" style="), std::string::npos);
  EXPECT_EQ(html.find("http"), std::string::npos);
  // Matches a space, "on", lowercase letters and "=", as in " onclick=".
  EXPECT_FALSE(std::regex_search(html, std::regex(" on[a-z]+="))) << "an inline handler";
  ASSERT_NE(FindPageFile("/page.js"), nullptr);
  EXPECT_EQ(FindPageFile("/page.js")->ContentType, "text/javascript; charset=utf-8");
}

TEST(FileUnderRoot, OnlyRegularFilesInsideTheRoot) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  // The root is a subfolder of the temporary folder, so secret.hex lies right beside it. The "../"
  // rows thus name a file that exists, and are refused for its place rather than for being
  // missing.
  const fs::path root = fs::path(dir.Path()) / "root";
  fs::create_directories(root / "sub");
  test::WriteFileBytes((root / "sub" / "fw.hex").string(), ":00000001FF\n");
  test::WriteFileBytes(dir.File("secret.hex"), ":00000001FF\n");
  // With an error_code, create_symlink reports a failure instead of throwing, so a system without
  // symlinks still runs the table.
  std::error_code linked;
  fs::create_symlink(dir.File("secret.hex"), root / "out.hex", linked);
  fs::create_symlink(root / "sub" / "fw.hex", root / "in.hex", linked);
  struct Case {
    const char* Name;
    bool Ok;
  };
  // Dots alone are no reason to refuse: "sub/../sub/fw.hex" ends inside the root and passes, while
  // "sub/../../secret.hex" climbs one level too far.
  const Case cases[] = {
      {"sub/fw.hex", true},
      {"sub/../sub/fw.hex", true},
      {"../secret.hex", false},
      {"sub/../../secret.hex", false},
      {"/etc/passwd", false},
      {"sub", false},  // a folder
      {"missing.hex", false},
      {"", false},
      {"sub\\fw.hex", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::path file;
    std::string error;
    EXPECT_EQ(FileUnderRoot(root, c.Name, file, error), c.Ok) << error;
  }
  // Both links lie inside the root by name. Only the place they lead to differs, so the check has
  // to follow the link before it compares.
  if (!linked) {
    fs::path file;
    std::string error;
    EXPECT_FALSE(FileUnderRoot(root, "out.hex", file, error));
    EXPECT_NE(error.find("outside the served folder"), std::string::npos) << error;
    EXPECT_TRUE(FileUnderRoot(root, "in.hex", file, error)) << error;
  }
  fs::path file;
  std::string error;
  // Without a root no file may be named, not even by a name that passed above, and the message
  // points to the option that sets one.
  EXPECT_FALSE(FileUnderRoot({}, "sub/fw.hex", file, error));
  EXPECT_NE(error.find("--serve-root"), std::string::npos);
}

}  // namespace
}  // namespace rompush
