// rompush --serve as a whole, over real HTTP on 127.0.0.1: the refusals of
// its guard, a download to vrxsim through the page's routes (the saved image,
// the progress, the record), a NACK in the console's words, a busy emulator,
// and a watch.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/process.h"

namespace rompush {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
// Bounds the waits for a process, a run or a watch, and each blocking socket call, so a hang
// becomes a test failure.
constexpr auto kDeadline = 20s;

// Status 0 means no HTTP answer came. Value() parses without exceptions: a body that is not JSON
// gives a discarded value, on which is_object() and contains() are false, so a test can report the
// body instead of ending in a throw.
struct Reply {
  int Status = 0;
  std::string Head;
  std::string Body;
  Json Value() const { return Json::parse(Body, nullptr, false); }
};

// One request on a connection of its own; the whole answer.
Reply Exchange(std::uint16_t port, const std::string& request) {
  Reply reply;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // A server that stops answering fails the request within the deadline.
  const timeval limit{std::chrono::duration_cast<std::chrono::seconds>(kDeadline).count(), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A refused connection returns the empty reply, and the caller's check of Status fails with 0.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return reply;
  }
  // send() may take only part of the request, so the loop goes on from what was sent. A failure
  // ends the loop but not the exchange: a server may refuse early and close, and its answer can
  // still be read. MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that
  // would end the test program.
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      break;
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string all;
  char buffer[4096];
  // Reads until the server closes the connection; Content-Length is not looked at. This works
  // because Send asks for "Connection: close". On a connection kept open, the loop would end only
  // when the receive time limit ran out.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    all.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Without the blank line the whole text becomes Head and Body stays empty. The 4 skips the two
  // line ends that separate them.
  const std::size_t end = all.find("\r\n\r\n");
  reply.Head = all.substr(0, end);
  reply.Body = end == std::string::npos ? "" : all.substr(end + 4);
  // rfind at position 0 tests for a prefix. The prefix has 9 characters, so in "HTTP/1.1 403
  // Forbidden" the three characters from index 9 are "403".
  if (all.rfind("HTTP/1.1 ", 0) == 0) {
    reply.Status = std::stoi(all.substr(9, 3));
  }
  return reply;
}

// A rompush --serve of the test, with the address and token it printed.
class Server {
 public:
  explicit Server(std::vector<std::string> extra = {}) {
    // Port 0 lets the system choose a free port, so servers of several tests do not collide. The
    // real port is known only from what the server prints.
    std::vector<std::string> args = {"--serve=127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = std::make_unique<test::StartedProcess>(ROMPUSH_BIN, args);
    EXPECT_TRUE(process_->WaitForStderr("serving until Ctrl-C", 1, kDeadline))
        << process_->Stderr();
    std::smatch match;
    // match holds iterators into this string rather than copies, so the string must stay alive and
    // unchanged until port and token have been taken out.
    const std::string& said = process_->Stderr();
    if (std::regex_search(said, match,
                          std::regex("open http://127\\.0\\.0\\.1:([0-9]+)/#token=([0-9a-f]+)"))) {
      port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
      token_ = match[2];
    }
    // port_ is still 0 if the line with the address was not found. EXPECT is used because the
    // ASSERT macros return from the function, which a constructor does not allow.
    EXPECT_NE(port_, 0) << said;
  }

  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& Token() const { return token_; }
  std::uint16_t Port() const { return port_; }

  // A request as the page sends it (its token, Host and origin), with
  // headers added or put in their place by extra.
  Reply Send(const std::string& method, const std::string& target, const std::string& body = "",
             const std::string& extra = "", bool asPage = true) const {
    // Asks the server to close after the answer, which is how Exchange finds the end of it.
    std::string request = method + " " + target + " HTTP/1.1\r\nConnection: close\r\n";
    if (extra.find("Host:") == std::string::npos) {
      request += "Host: " + HostPort() + "\r\n";
    }
    if (asPage) {
      // With asPage false neither token nor Origin is sent, so a test can leave them out or supply
      // its own in extra without sending the header twice.
      request += "X-Rompush-Token: " + token_ + "\r\n";
      if (method == "POST") {
        request += "Origin: http://" + HostPort() + "\r\n";
      }
    }
    request += extra;
    // A Content-Length in extra replaces the true one, so a test can announce a large body without
    // sending it.
    if (method == "POST" && extra.find("Content-Length:") == std::string::npos) {
      request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return Exchange(port_, request + "\r\n" + body);
  }

  Reply Post(const std::string& target, const Json& body) const {
    return Send("POST", target, body.dump(), "Content-Type: application/json\r\n");
  }

  // Reads a run until it has ended (bounded by the deadline).
  Json Finished(int job) const {
    // The steady clock does not jump when the system time is set, so the wait keeps its length.
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    Json state;
    while (std::chrono::steady_clock::now() < end) {
      state = Send("GET", "/api/job?id=" + std::to_string(job)).Value();
      // is_object() has to come first: a failed request gives a discarded value, and looking up a
      // key in that would throw.
      if (state.is_object() && state["state"] == "done") {
        return state;
      }
      std::this_thread::sleep_for(20ms);  // the next look at the run
    }
    // Marks the test as failed but still returns the last state seen, so the caller's own checks
    // run on it as well.
    ADD_FAILURE() << "run " << job << " did not end: " << state.dump();
    return state;
  }

  test::StartedProcess& Process() { return *process_; }

 private:
  std::unique_ptr<test::StartedProcess> process_;
  std::uint16_t port_ = 0;
  std::string token_;
};

// vrxsim on a pseudo-terminal: its port name, the image it saves at its end.
class Simulator {
 public:
  explicit Simulator(const std::string& save, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--save", save};
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = std::make_unique<test::StartedProcess>(VRXSIM_BIN, args);
    // The port name is the first line of output. Waiting for the line end makes sure that the name
    // is complete before it is cut out.
    EXPECT_TRUE(process_->WaitForStdout("\n", kDeadline));
    port_ = process_->Stdout().substr(0, process_->Stdout().find('\n'));
  }
  const std::string& Port() const { return port_; }
  // The image is written when the simulator ends, so a test must call this before it reads the
  // saved file. Finish then waits until the process is gone.
  void End() {
    process_->Signal(SIGTERM);
    process_->Finish(kDeadline);
  }

 private:
  std::unique_ptr<test::StartedProcess> process_;
  std::string port_;
};

std::string DemoHex() { return test::ReadFileBytes(std::string(PROJECT_SOURCE_DIR) + "/examples/demo.hex"); }

// The file's bytes are the request body as they are; its name travels in a header. The id returned
// is what the map and download routes take as "image".
int Upload(const Server& server, const std::string& name, const std::string& bytes) {
  const Reply reply = server.Send("POST", "/api/image", bytes, "X-File-Name: " + name + "\r\n");
  EXPECT_EQ(reply.Status, 200) << reply.Body;
  return reply.Value().value("id", 0);
}

TEST(Serve, RefusesWhatThePageWouldNotSend) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.File("root"));
  test::WriteFileBytes(dir.File("outside.hex"), DemoHex());
  test::WriteFileBytes(dir.File("root/fw.hex"), DemoHex());
  // The served folder holds fw.hex, and outside.hex lies beside it. Both exist with the same
  // content, so the answers to the path rows differ by place alone.
  Server server({"--serve-root", dir.File("root")});
  std::string wrong = server.Token();
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  struct Case {
    const char* What;
    std::string Method, Target, Body, Extra;
    bool AsPage;
    int Status;
  };
  // The two over-long rows only announce their size: (16 << 20) + 1 is 16777217, one byte above 16
  // MiB. The answer 413 has to come from the header, since no body follows. 70000 is far below
  // that, so the download route has a smaller limit than the upload. Rows that bring their own
  // token or Origin set AsPage to false.
  const Case cases[] = {
      {"no token", "GET", "/api/ports", "", "", false, 403},
      {"a wrong token", "GET", "/api/ports", "", "X-Rompush-Token: " + wrong + "\r\n",
       false, 403},
      {"the token", "GET", "/api/ports", "", "", true, 200},
      {"a wrong Host", "GET", "/api/ports", "", "Host: rebound.example:" + std::to_string(server.Port()) + "\r\n",
       true, 403},
      {"the page under a wrong Host", "GET", "/", "", "Host: rebound.example\r\n", false, 403},
      {"a cross-origin write", "POST", "/api/image-path", R"({"path":"fw.hex"})",
       "X-Rompush-Token: " + server.Token() + "\r\nOrigin: http://evil.example\r\n", false, 403},
      {"a write without origin", "POST", "/api/image-path", R"({"path":"fw.hex"})",
       "X-Rompush-Token: " + server.Token() + "\r\n", false, 403},
      {"an over-long upload", "POST", "/api/image", "",
       "Content-Length: " + std::to_string((16 << 20) + 1) + "\r\n", true, 413},
      {"an over-long body", "POST", "/api/download", "", "Content-Length: 70000\r\n", true, 413},
      {"a path outside the root", "POST", "/api/image-path", R"({"path":"../outside.hex"})", "",
       true, 403},
      {"an absolute path", "POST", "/api/image-path",
       R"({"path":")" + dir.File("outside.hex") + R"("})", "", true, 403},
      {"a watch outside the root", "POST", "/api/watch",
       R"({"path":"../outside.hex","ports":["PTS0"]})", "", true, 403},
      {"a path inside the root", "POST", "/api/image-path", R"({"path":"fw.hex"})", "", true, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const Reply reply = server.Send(c.Method, c.Target, c.Body, c.Extra, c.AsPage);
    EXPECT_EQ(reply.Status, c.Status) << reply.Head << "\n" << reply.Body;
    // A refusal also has to be JSON with an "error" member, so the page has a text to show.
    if (c.Status != 200) {
      EXPECT_TRUE(reply.Value().contains("error")) << reply.Body;
    }
  }
  // The page itself: no token needed, the policy on it.
  const Reply page = server.Send("GET", "/", "", "", false);
  EXPECT_EQ(page.Status, 200);
  EXPECT_NE(page.Head.find("Content-Security-Policy: default-src 'none'"), std::string::npos)
      << page.Head;
  EXPECT_NE(page.Body.find("<script src=\"/page.js\""), std::string::npos);
}

// What the page does for each run itself is named as ignored, not taken.
TEST(Serve, NamesTheOptionsThePageTakesThePlaceOf) {
  test::TempDir dir;
  // These options must not keep the server from starting: the constructor already waits for its
  // ready line.
  Server server({"--watch", "--trace", dir.File("t.txt"), "--map", dir.File("m.hex"), "-E:6"});
  const std::string& said = server.Process().Stderr();
  for (const char* named : {"--watch is ignored with --serve", "--trace is ignored with --serve",
                            "--map is ignored with --serve",
                            "-E:6 is ignored: with --serve the page sets what each run uses"}) {
    EXPECT_NE(said.find(named), std::string::npos) << named << "\n" << said;
  }
  // The notice alone is not enough: the trace file must not even be created.
  EXPECT_FALSE(std::filesystem::exists(dir.File("t.txt")));
}

TEST(Serve, DownloadsToTheEmulatorAndReportsAsTheConsole) {
  test::TempDir dir;
  Server server;
  Simulator sim(dir.File("saved.bin"));
  const int image = Upload(server, "demo.hex", DemoHex());
  const Reply map = server.Send("GET", "/api/map?image=" + std::to_string(image) + "&lanes=1");
  ASSERT_EQ(map.Status, 200);
  // The map route works from the uploaded image alone; no emulator has been contacted yet.
  EXPECT_EQ(map.Value()["smallest_type"], 3);
  EXPECT_NE(map.Value()["svg"].get<std::string>().find("class=\"gap\" data-first=\"0x00001000\""),
            std::string::npos);

  const Reply started = server.Post(
      "/api/download", {{"image", image}, {"ports", {sim.Port()}}, {"eprom_type", 3}, {"block", true}});
  ASSERT_EQ(started.Status, 200) << started.Body;
  // The download answers at once with a job number and the run goes on in the background, so its
  // result has to be polled for.
  const Json end = server.Finished(started.Value()["job"]);
  // 8192 is 0x2000, the end of the range that srec_cat fills below.
  EXPECT_EQ(end["done"], 8192);
  EXPECT_EQ(end["total"], 8192);
  const Json& record = end["record"];
  EXPECT_EQ(record["outcome"], "complete") << record.dump();
  EXPECT_EQ(record["lanes"][0]["result_line"], "CRC16: 1C7A ok");
  EXPECT_EQ(record["image"]["file"], "demo.hex");
  EXPECT_EQ(record["schema"], 2);
  // The trace of the line, as --trace writes it: every data block went out.
  EXPECT_GT(record["trace_lines"], 0);
  // The trace is fetched after the run has ended, by the id in the run's own state.
  const Reply trace = server.Send("GET", "/api/trace?id=" + std::to_string(end["id"].get<int>()));
  EXPECT_EQ(trace.Status, 200);
  EXPECT_NE(trace.Body.find("data block 64 of 64"), std::string::npos) << trace.Body.substr(0, 2000);
  // Has to come before the comparison below, because saved.bin is written at the simulator's end.
  sim.End();

  // srec_cat builds the expected image independently of rompush. It fills the gaps from 0 up to
  // 0x2000 with 0xFF, so the comparison also covers the bytes that the hex file leaves out.
  const std::string expected = dir.File("expected.bin");
  const test::ProcessResult converted = test::RunProcess(
      "/usr/bin/srec_cat", {std::string(PROJECT_SOURCE_DIR) + "/examples/demo.hex", "-intel", "-fill", "0xFF",
                   "0", "0x2000", "-o", expected, "-binary"});
  ASSERT_EQ(converted.ExitStatus, 0) << converted.Stderr;
  EXPECT_EQ(test::ReadFileBytes(dir.File("saved.bin")), test::ReadFileBytes(expected));
}

TEST(Serve, AFailedRunSaysTheReportLineAndTheDiagnostic) {
  test::TempDir dir;
  Server server;
  // The simulator answers block 2 with a NACK, so the run starts normally and fails in the middle
  // of the transfer.
  Simulator sim(dir.File("saved.bin"), {"--fault", "block=2,nack"});
  const int image = Upload(server, "demo.hex", DemoHex());
  const Reply started = server.Post(
      "/api/download", {{"image", image}, {"ports", {sim.Port()}}, {"eprom_type", 3}, {"block", true}});
  ASSERT_EQ(started.Status, 200) << started.Body;
  const Json record = server.Finished(started.Value()["job"])["record"];
  EXPECT_EQ(record["outcome"], "failed");
  EXPECT_EQ(record["result_line"], "Error COMPORT: [0x60200211] - Receive NACK.");
  ASSERT_FALSE(record["diagnostics"].empty()) << record.dump();
  // An image the loader refuses: its words, with the name the page gave.
  const Reply bad = server.Send("POST", "/api/image", ":0300100001020301\n", "X-File-Name: bad.hex\r\n");
  // The last byte of that record is its checksum. The bytes before it add up to 0x19, so it would
  // have to be E7, not 01. The request itself passes the guard, hence 422 and not 403.
  EXPECT_EQ(bad.Status, 422);
  EXPECT_NE(bad.Value()["error"].get<std::string>().find("bad.hex"), std::string::npos) << bad.Body;
  // The message must name the file as the user knows it, not a name the server uses internally.
  EXPECT_EQ(bad.Body.find("rompush-serve-"), std::string::npos) << bad.Body;
}

// One run per emulator: a second one while the first waits (no time limit,
// a silent emulator) is refused with the reason, commands too; the page
// stops that run alone, and its emulator takes the next one.
TEST(Serve, ABusyEmulatorRefusesASecondRun) {
  test::TempDir dir;
  Server server;
  Simulator sim(dir.File("saved.bin"), {"--fault", "block=1,silent"});
  const int image = Upload(server, "demo.hex", DemoHex());
  // timeout_ms 0 sets no time limit, so the first run cannot end by itself while the requests
  // below are made. That keeps the 409 answers independent of timing.
  const Json body = {{"image", image}, {"ports", {sim.Port()}}, {"eprom_type", 3},
                     {"block", true},  {"timeout_ms", 0}};
  const Reply first = server.Post("/api/download", body);
  ASSERT_EQ(first.Status, 200) << first.Body;
  const Reply second = server.Post("/api/download", body);
  EXPECT_EQ(second.Status, 409);
  EXPECT_NE(second.Value()["error"].get<std::string>().find(sim.Port() + " is busy"),
            std::string::npos)
      << second.Body;
  const Reply command = server.Post("/api/command", {{"ports", {sim.Port()}}, {"command", "reset"}});
  EXPECT_EQ(command.Status, 409) << command.Body;
  // A port cannot be given up either while a run is using it.
  EXPECT_EQ(server.Post("/api/release", {{"ports", {sim.Port()}}}).Status, 409);

  // Stops by job number, so the server stays up and other runs would not be touched.
  ASSERT_EQ(server.Post("/api/stop", {{"job", first.Value()["job"]}}).Status, 200);
  // Waiting for the end is needed before the next download: until the run has ended, its port
  // could still count as busy.
  const Json stopped = server.Finished(first.Value()["job"])["record"];
  EXPECT_EQ(stopped["outcome"], "interrupted") << stopped.dump();
  const Reply next = server.Post("/api/download", body);
  ASSERT_EQ(next.Status, 200) << next.Body;
  // Ctrl-C ends the waiting run and the server.
  server.Process().Signal(SIGINT);
  // The closing message shows that the server handled the signal and shut down by itself, although
  // a run without a time limit was still waiting.
  const test::ProcessResult end = server.Process().Finish(kDeadline);
  EXPECT_TRUE(end.Exited);
  EXPECT_NE(end.Stderr.find("stopped serving"), std::string::npos) << end.Stderr;
}

TEST(Serve, CommandsAndAWatchedSave) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.File("root"));
  test::WriteFileBytes(dir.File("root/fw.hex"), DemoHex());
  Server server({"--serve-root", dir.File("root")});
  Simulator sim(dir.File("saved.bin"));
  // A command is a job like a download, so Finished serves for both; its record holds the
  // emulator's answers.
  const Reply firmware = server.Post("/api/command", {{"ports", {sim.Port()}}, {"command", "firmware"}});
  ASSERT_EQ(firmware.Status, 200) << firmware.Body;
  const Json answers = server.Finished(firmware.Value()["job"])["record"];
  EXPECT_EQ(answers["outcome"], "complete") << answers.dump();
  EXPECT_EQ(answers["firmware"]["model"], "VRX2");
  EXPECT_FALSE(answers["status"].get<std::string>().empty());
  // An unknown command is refused in the answer to the request, without a job to wait for.
  const Reply unknown = server.Post("/api/command", {{"ports", {sim.Port()}}, {"command", "erase"}});
  EXPECT_EQ(unknown.Status, 400);

  const Reply watch = server.Post(
      "/api/watch", {{"path", "fw.hex"}, {"ports", {sim.Port()}}, {"eprom_type", 3}, {"block", true}});
  ASSERT_EQ(watch.Status, 200) << watch.Body;
  // Kept as text for the query string; the stop request below turns it back into a number, as the
  // JSON needs one.
  const std::string id = std::to_string(watch.Value()["watch"].get<int>());
  // A save the watch sees: the file written anew (bigger, so it differs
  // even where the clock is coarse).
  test::WriteFileBytes(dir.File("root/fw.hex"), ":0100000055AA\n" + DemoHex());
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  Json state;
  bool done = false;
  while (!done && std::chrono::steady_clock::now() < end) {
    state = server.Send("GET", "/api/watch?id=" + id).Value();
    // The order of the tests matters. The list must have an entry before [0] is read, and the
    // entry must have a run before its state is asked for. A save listed without a run counts as
    // not done yet.
    done = state["saves"].size() == 1 && state["saves"][0].contains("run") &&
           state["saves"][0]["run"]["state"] == "done";
    std::this_thread::sleep_for(20ms);  // the next look at the watch
  }
  ASSERT_TRUE(done) << state.dump();
  EXPECT_EQ(state["saves"][0]["run"]["record"]["outcome"], "complete") << state.dump();
  // Stopping the watch does not give up the port, which is why the release that follows still
  // succeeds.
  EXPECT_EQ(server.Post("/api/watch-stop", {{"watch", std::stoi(id)}}).Status, 200);
  // The session held the port for all of them; the page gives it up.
  EXPECT_EQ(server.Post("/api/release", {{"ports", {sim.Port()}}}).Status, 200);
  // The same request now gets 409 because the port is no longer held, which shows that the first
  // release took effect.
  EXPECT_EQ(server.Post("/api/release", {{"ports", {sim.Port()}}}).Status, 409);
}

}  // namespace
}  // namespace rompush
