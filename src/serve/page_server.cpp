// <utility> first: Boost 1.74's Asio uses std::exchange without including it.
#include <utility>

#include "serve/page_server.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace rompush {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Tcp = asio::ip::tcp;

constexpr std::size_t kHeaderLimit = 16u << 10;
constexpr auto kRequestTime = std::chrono::seconds(60);
constexpr int kMostConnections = 64;
constexpr int kServerThreads = 4;

std::string HeaderText(const http::request_parser<http::string_body>::value_type& request,
                       beast::string_view name) {
  const auto it = request.find(name);
  return it == request.end() ? std::string() : std::string(it->value());
}

std::string Decoded(const std::string& text) {
  WebRequest holder;
  holder.Query = "v=" + text;
  return holder.QueryValue("v");
}

// One connection: requests read and answered one after another.
class PageConnection : public std::enable_shared_from_this<PageConnection> {
 public:
  PageConnection(Tcp::socket socket, PageApi& api, const GuardSettings& guard,
          std::atomic<int>& connections)
      : stream_(std::move(socket)), api_(api), guard_(guard), connections_(connections) {}
  ~PageConnection() { --connections_; }

  void Start() { ReadHeader(); }

 private:
  void ReadHeader() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kMaxBodyBytes);
    stream_.expires_after(kRequestTime);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                              self->OnHeader(error);
                            });
  }

  void OnHeader(beast::error_code error) {
    if (error) {
      Refuse(error);
      return;
    }
    const std::string target(parser_->get().target());
    parser_->body_limit(BodyLimitFor(target.substr(0, target.find('?'))));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code failed, std::size_t) {
                       self->OnRequest(failed);
                     });
  }

  // A request that could not be read: too big is answered, anything else
  // (the peer went, the time ran out) closes the connection.
  void Refuse(beast::error_code error) {
    if (error == http::error::body_limit || error == http::error::header_limit) {
      Answer(ErrorAnswer(413, error == http::error::body_limit
                                  ? "the request's body is too big (an upload may have " +
                                        std::to_string(kMaxUploadBytes) + " bytes)"
                                  : "the request's header is too big"),
             false, false);
      return;
    }
    beast::error_code ignored;
    stream_.socket().shutdown(Tcp::socket::shutdown_both, ignored);
  }

  void OnRequest(beast::error_code error) {
    if (error) {
      Refuse(error);
      return;
    }
    const auto& message = parser_->get();
    WebRequest request;
    request.Method = std::string(message.method_string());
    const std::string target(message.target());
    const std::size_t question = target.find('?');
    request.Path = target.substr(0, question);
    request.Query = question == std::string::npos ? "" : target.substr(question + 1);
    request.Host = HeaderText(message, "Host");
    request.Origin = HeaderText(message, "Origin");
    request.FetchSite = HeaderText(message, "Sec-Fetch-Site");
    request.Token = HeaderText(message, "X-Rompush-Token");
    request.FileName = Decoded(HeaderText(message, "X-File-Name"));
    request.Body = message.body();
    const bool head = message.method() == http::verb::head;
    const bool keepAlive = message.keep_alive();
    WebAnswer answer;
    if (std::optional<WebAnswer> refused = RefusedRequest(request, guard_)) {
      answer = std::move(*refused);
    } else {
      try {
        answer = api_.Handle(request);
      } catch (const std::exception& failure) {
        answer = ErrorAnswer(500, std::string("the request failed: ") + failure.what());
      }
    }
    Answer(std::move(answer), keepAlive, head);
  }

  void Answer(WebAnswer answer, bool keepAlive, bool head) {
    auto response = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(answer.Status), 11);
    response->set(http::field::server, "rompush");
    response->set(http::field::content_type, answer.ContentType);
    for (const auto& [name, value] : SecurityHeaders()) {
      response->set(name, value);
    }
    for (const auto& [name, value] : answer.Headers) {
      response->set(name, value);
    }
    response->keep_alive(keepAlive);
    const std::size_t size = answer.Body.size();
    if (!head) {
      response->body() = std::move(answer.Body);
    }
    response->prepare_payload();
    if (head) {
      response->content_length(size);
    }
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response, keepAlive](beast::error_code error,
                                                                       std::size_t) {
                        if (!error && keepAlive) {
                          self->ReadHeader();
                        } else {
                          beast::error_code ignored;
                          self->stream_.socket().shutdown(Tcp::socket::shutdown_both, ignored);
                        }
                      });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  PageApi& api_;
  const GuardSettings& guard_;
  std::atomic<int>& connections_;
};

}  // namespace

// Destroyed from the bottom up: the acceptor, then the connections that
// the context still holds (each counts itself out), then the count.
struct PageServer::State {
  std::atomic<int> Connections{0};
  asio::io_context Io;
  Tcp::acceptor Acceptor{Io};
};

PageServer::PageServer() : state_(std::make_unique<State>()) {}
PageServer::~PageServer() = default;

bool PageServer::Listen(const ServeAddress& address, std::string& error) {
  beast::error_code failed;
  const asio::ip::address ip = asio::ip::make_address(address.Host, failed);
  if (failed) {
    error = address.Host + ": " + failed.message();
    return false;
  }
  const int tries = address.PortGiven ? 1 : kServePortsTried;
  for (int k = 0; k < tries; ++k) {
    const auto port = static_cast<std::uint16_t>(address.Port + k);
    Tcp::acceptor& acceptor = state_->Acceptor;
    beast::error_code ignored;
    acceptor.close(ignored);
    const Tcp::endpoint endpoint(ip, port);
    acceptor.open(endpoint.protocol(), failed);
    if (!failed && ip.is_v6()) {
      acceptor.set_option(asio::ip::v6_only(true), ignored);
    }
#ifndef _WIN32
    // Windows would let a second server take the same port with it.
    if (!failed) {
      acceptor.set_option(asio::socket_base::reuse_address(true), ignored);
    }
#endif
    if (!failed) {
      acceptor.bind(endpoint, failed);
    }
    if (!failed) {
      acceptor.listen(asio::socket_base::max_listen_connections, failed);
    }
    if (!failed) {
      return true;
    }
  }
  error = "cannot listen on " + address.HostPort(address.Port) +
          (tries > 1 ? " nor the " + std::to_string(tries - 1) + " ports after it" : "") + ": " +
          failed.message();
  return false;
}

std::uint16_t PageServer::Port() const {
  beast::error_code ignored;
  return state_->Acceptor.local_endpoint(ignored).port();
}

void PageServer::Serve(PageApi& api, const GuardSettings& guard,
                       const std::function<bool()>& stopRequested) {
  State& state = *state_;
  std::function<void()> accept = [&] {
    state.Acceptor.async_accept([&](beast::error_code error, Tcp::socket socket) {
      if (error == asio::error::operation_aborted || !state.Acceptor.is_open()) {
        return;
      }
      if (!error) {
        if (++state.Connections > kMostConnections) {
          --state.Connections;
          beast::error_code ignored;
          socket.close(ignored);
        } else {
          std::make_shared<PageConnection>(std::move(socket), api, guard, state.Connections)->Start();
        }
      }
      accept();
    });
  };
  accept();
  asio::steady_timer timer(state.Io);
  std::function<void()> watch = [&] {
    timer.expires_after(std::chrono::milliseconds(100));
    timer.async_wait([&](beast::error_code) {
      if (stopRequested()) {
        beast::error_code ignored;
        state.Acceptor.close(ignored);
        state.Io.stop();
        return;
      }
      watch();
    });
  };
  watch();
  std::vector<std::thread> threads;
  for (int k = 1; k < kServerThreads; ++k) {
    threads.emplace_back([&] { state.Io.run(); });
  }
  state.Io.run();
  for (std::thread& thread : threads) {
    thread.join();
  }
}

}  // namespace rompush
