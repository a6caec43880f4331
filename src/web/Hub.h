#pragma once
// Where the server's parts meet (listener, HTTPS requests, sign-in, views, screens): what they
// share and the hand-over to the user-interface thread. Everything here belongs to the server's
// thread unless its comment says otherwise. Not for the host: it sees web/Server.h only.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/ThreadSafety.h"
#include "web/Server.h"
#include "web/Sessions.h"

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

class Stage;

// A steady clock in ms.
std::int64_t SteadyMs();

// The connections that count against Settings::maxConnections, counted in this one place:
// the listener refuses a new one while it is full.
class Connections {
 public:
  explicit Connections(int max) : max_(max) {}
  bool Full() const { return open_ >= max_; }

  // Counts one connection for as long as it lives.
  class Ticket {
   public:
    explicit Ticket(Connections& c) : c_(c) { ++c_.open_; }
    ~Ticket() { --c_.open_; }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

   private:
    Connections& c_;
  };

 private:
  int max_;
  int open_ = 0;
};

class Hub {
 public:
  Hub(Settings settings, Desk& desk, Post post, std::ostream& log);

  // What a request's target names of a screen.
  enum class Part { Page, Socket, Picture };
  // The screen whose page, WebSocket or pictures `target` (without a query) names; null when
  // none does.
  Stage* Find(std::string_view target, Part* part) const;
  // Whether `target` names a part of `stage`, and which.
  static bool Claims(const Stage& stage, std::string_view target, Part* part);

  // Runs `f` on the user-interface thread and waits for its result; nullopt while stopping.
  template <class F>
  auto OnUi(F f) -> std::optional<decltype(f())> {
    using R = decltype(f());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    std::future<R> done = task->get_future();
    Fire([task] { (*task)(); });
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
      if (stopping_) return std::nullopt;
    return done.get();
  }
  // Runs `f` on the user-interface thread without waiting; nothing once the server stopped.
  void Fire(std::function<void()> f);
  // Runs `f` on the server's thread, unless the server stopped; from any thread.
  void OnServer(std::function<void()> f);
  // From now on nothing posted runs; from any thread.
  void Stopping();

  // A line of the server's log; from any thread.
  void Log(const std::string& line) EXCLUDES(logMutex_);

  const Settings settings;
  Desk& desk;
  // Before the io_context, which ends the views it still holds when it goes.
  Connections connections;
  asio::io_context ioc;
  ssl::context tls{ssl::context::tls_server};
  Sessions sessions;
  // The screens shown, in the order they were; fixed before the server's thread starts.
  std::vector<std::unique_ptr<Stage>> stages;

 private:
  Post post_;
  // Shared with the work posted to the user-interface thread, which may outlive the server.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::atomic<bool> stopping_{false};
  base::Mutex logMutex_;
  std::ostream* log_ PT_GUARDED_BY(logMutex_);
};

// The parts' entry points, each in its own file.

// Listener.cpp: takes a new connection; TLS goes on to ServeHttps, plain HTTP gets a redirect.
void ServeConnection(Hub& hub, tcp::socket&& socket);
// Https.cpp: the TLS handshake, then requests one after the other, or a screen's WebSocket.
void ServeHttps(Hub& hub, beast::tcp_stream&& stream, beast::flat_buffer&& buffer);

// Answers.cpp: an answer with the server's headers on every one.
Response Answer(const Request& req, http::status status, std::string body, const char* type);
Response JsonAnswer(const Request& req, http::status status, const nlohmann::json& body);
Response Error(const Request& req, http::status status, const std::string& why);

// Pages.cpp: the answer to a request that is no WebSocket upgrade (from `address`).
Response Route(Hub& hub, const Request& req, const std::string& address);
// The refusal of a WebSocket upgrade, or none when it may go ahead (to *stage).
std::optional<Response> RefuseUpgrade(Hub& hub, const Request& req, Stage** stage);

// SignIn.cpp: the session cookie's token of a request ("" without one), the same-origin check,
// and POST /signin and /signout.
std::string CookieOf(const Request& req);
bool SameOrigin(const Request& req);
Response SignIn(Hub& hub, const Request& req, const std::string& address);
Response SignOut(Hub& hub, const Request& req);

}  // namespace web
