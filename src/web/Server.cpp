/*
 * Serves the screen to browsers over HTTPS and passes their input back. One thread runs ioc_ and
 * every handler on it; calls on the screen, apart from Check, are posted to the user-interface
 * thread. A connection goes from Detector to Plain, which redirects, or to Https, which answers
 * requests until one upgrades and hands its stream to a Socket. Look takes a numbered snapshot of
 * the screen and Apply sends the views what differs from the last one, driven by the poll timer
 * and by input. Start must succeed before anything is served, and Stop ends the thread before the
 * members go.
 */
#include "web/Server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detect_ssl.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "web/Frames.h"
#include "web/Sessions.h"
#include "web/Tls.h"

namespace web {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using nlohmann::json;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

constexpr const char* kCookie = "xt_session";
constexpr const char* kPolicy =
    "default-src 'self'; img-src 'self' data:; connect-src 'self'; frame-ancestors 'none'; "
    "base-uri 'none'; form-action 'self'";
constexpr std::size_t kHeaderLimit = 8192;
constexpr std::size_t kQueueLimit = 256;  // messages waiting for a slow browser
// What a plain-HTTP request may still send after its answer and be read and dropped; the
// connection is closed after that much (a longer body may then get a reset).
constexpr std::size_t kPlainDiscardLimit = 1 << 20;
// Counted from the end of one refresh to the start of the next, as Poll sets the timer again only
// after Refresh returns.
constexpr auto kPollEvery = std::chrono::milliseconds(100);

// The files served, by the name a request gives: nothing else of Web/ is reachable.
struct Served {
  const char* target;
  const char* file;
  const char* type;
};
constexpr Served kStatic[] = {
    {"/static/signin.js", "signin.js", "text/javascript; charset=utf-8"},
    {"/static/screen.js", "screen.js", "text/javascript; charset=utf-8"},
    {"/static/screen.css", "screen.css", "text/css; charset=utf-8"},
};

std::string_view View(beast::string_view v) {
  return std::string_view(v.data(), v.size());
}

// A monotonic clock: setting the system time neither ends sessions nor refills a message
// allowance.
std::int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// An empty file also gives ok = false, because streaming a buffer that yields no characters sets
// the fail bit.
std::string ReadFile(const std::filesystem::path& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  *ok = in && (s << in.rdbuf());
  return s.str();
}

std::string CookieOf(const Request& req) {
  auto it = req.find(http::field::cookie);
  return it == req.end() ? std::string() : CookieValue(View(it->value()), kCookie);
}

// A same-origin request: its Origin is https:// and the Host it was sent to.
bool SameOrigin(const Request& req) {
  auto origin = req.find(http::field::origin);
  auto host = req.find(http::field::host);
  if (origin == req.end() || host == req.end() || host->value().empty()) return false;
  return origin->value() == "https://" + std::string(host->value());
}

// Takes 1 to 128 letters, digits and _ - . ( ) without two dots in a row: "Pump(2)" passes, "a/b"
// and "a..b" do not.
bool PictureId(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.' &&
        c != '(' && c != ')')
      return false;
  return id.find("..") == std::string_view::npos;
}

template <class Body>
Response Answer(const http::request<Body>& req, http::status status, std::string body,
                const char* type) {
  Response res{status, req.version()};
  res.set(http::field::server, "xtavolin-panel");
  res.set(http::field::content_type, type);
  res.set("Content-Security-Policy", kPolicy);
  res.set("X-Content-Type-Options", "nosniff");
  res.set("X-Frame-Options", "DENY");
  res.set("Referrer-Policy", "no-referrer");
  res.set(http::field::cache_control, "no-store");
  res.set(http::field::strict_transport_security, "max-age=31536000");
  res.set("Cross-Origin-Opener-Policy", "same-origin");
  res.set("Cross-Origin-Resource-Policy", "same-origin");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  // Derives Content-Length from the body, so it has to come after the body is set.
  res.prepare_payload();
  return res;
}

Response JsonAnswer(const Request& req, http::status status, const json& body) {
  return Answer(req, status, body.dump(), "application/json");
}

Response Error(const Request& req, http::status status, const std::string& why) {
  return JsonAnswer(req, status, json{{"error", why}});
}

// Clearing sends the same name and path with an empty value and Max-Age=0, which makes the browser
// drop the cookie. HttpOnly keeps page scripts from reading the token.
std::string SessionCookie(const std::string& token, bool clear) {
  return std::string(kCookie) + "=" + (clear ? "" : token) +
         "; Secure; HttpOnly; SameSite=Strict; Path=/" + (clear ? "; Max-Age=0" : "");
}

}  // namespace

class Server::Impl {
 public:
  class Detector;
  class Plain;
  class Https;
  class Socket;

  Impl(Settings s, Screen& screen, Post post, std::ostream& log)
      : settings_(std::move(s)),
        screen_(screen),
        post_(std::move(post)),
        log_(log),
        ctx_(ssl::context::tls_server),
        acceptor_(ioc_),
        poll_(ioc_),
        sessions_(settings_.maxSessions, settings_.idleSeconds, SteadyMs) {}

  // The thread uses the members, so it has to be joined before they are destroyed.
  ~Impl() { Stop(); }

  std::string Start();
  void Stop();
  unsigned short Port() const { return port_; }

  // Runs `f` on the user-interface thread and waits for its result; nullopt while stopping.
  template <class F>
  auto OnUi(F f) -> std::optional<decltype(f())> {
    using R = decltype(f());
    // Shared, because a packaged_task cannot be copied and the posted closure may outlast this
    // call when it gives up on stopping.
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    std::future<R> done = task->get_future();
    post_([task, alive = alive_] {
      if (*alive) (*task)();
    });
    // Waits in slices of 20 ms so that stopping_ is noticed. If Stop is called on the
    // user-interface thread, that thread sits in join and cannot run the task, so an unlimited
    // wait here would block both for good.
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
      if (stopping_) return std::nullopt;
    return done.get();
  }

  // Runs `f` on the user-interface thread without waiting: input may open a message box there,
  // whose answer comes through this thread.
  void Fire(std::function<void()> f) {
    post_([f = std::move(f), alive = alive_] {
      if (*alive) f();
    });
  }

  // Runs input `f` on the user-interface thread without waiting, as Fire does; the screen is
  // looked at once no more input waits behind it there, so that a burst of input (a press and
  // its release) costs one frame, and the views get it without a poll.
  void Input(std::function<void()> f) {
    // Counted before posting, on the network thread. For a press and its release posted together
    // the count is 2: the press leaves 1 and returns without a look, the release leaves 0 and
    // looks.
    ++inputsWaiting_;
    post_([this, f = std::move(f), alive = alive_] {
      if (!*alive) return;
      // Counted down before f runs: f may open a message box and stay inside it while the answer
      // is handled. Were this input still counted, the answer would find the count above 0 and
      // skip its look.
      --inputsWaiting_;
      f();
      if (inputsWaiting_ > 0) return;
      // The capture calls Look here, on the user-interface thread; only Apply moves to the network
      // thread, which owns the sockets and the last frame.
      asio::post(ioc_, [this, seen = Look(), alive] {
        if (*alive) Apply(seen);
      });
    });
  }

  void Log(const std::string& line) {
    // Keeps lines whole when Start's caller and the network thread both log.
    std::lock_guard lock(logMutex_);
    log_ << "web: " << line << std::endl;
  }

  // HTTP
  Response Route(const Request& req, const std::string& address);
  Response Page(const Request& req);
  Response Static(const Request& req);
  Response SignIn(const Request& req, const std::string& address);
  Response SignOut(const Request& req);
  Response Picture(const Request& req);
  // The refusal of an upgrade, or none when it may go ahead.
  std::optional<Response> RefuseUpgrade(const Request& req);

  // WebSocket
  void Joined(const std::shared_ptr<Socket>& s);
  void Received(Socket& s, const std::string& text);
  // What the screen shows now; on the user-interface thread.
  struct Seen {
    json frame;
    std::optional<Controller> worker;
    std::optional<OpenMessage> message;
    std::uint64_t number = 0;  // in the order looked at
  };
  Seen Look();
  // Brings every view to `seen` (unless a later look was applied already).
  void Apply(const Seen& seen);
  // Looks at the screen, waiting for the user-interface thread, and applies it.
  void Refresh();
  json StateFor(const Socket& s) const;
  bool InControl(const Socket& s) const;

  Settings settings_;
  Screen& screen_;
  Post post_;
  std::ostream& log_;
  std::mutex logMutex_;
  // Declared before acceptor_ and poll_, which are constructed from it.
  asio::io_context ioc_;
  ssl::context ctx_;
  tcp::acceptor acceptor_;
  asio::steady_timer poll_;
  std::thread thread_;
  // Shared with the posted closures, so that one still waiting in the other thread's queue can
  // test it after this object is gone.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::atomic<bool> stopping_{false};
  unsigned short port_ = 0;
  Sessions sessions_;
  int connections_ = 0;
  // Weak, because a Socket is kept alive by its pending handlers; once the last of them ends, the
  // entry expires and Refresh removes it.
  std::vector<std::weak_ptr<Socket>> sockets_;
  int controllerId_ = 0;  // the session in control; 0 the panel
  std::optional<Controller> worker_;
  // Empty until the first look is applied; Apply and Joined use that as the sign that there is
  // nothing to compare with yet.
  std::string frame_;  // the last frame sent
  json frameJson_;     // the same, for the changes to the next
  std::optional<OpenMessage> message_;
  std::atomic<int> inputsWaiting_{0};  // posted by Input, not run yet
  std::uint64_t looked_ = 0;           // user-interface thread
  // The number of the newest look applied; used on the network thread, while looked_ belongs to
  // the other one.
  std::uint64_t applied_ = 0;

 private:
  void Accept();
  void Poll();
};

// Counts a connection while it lives.
class Counted {
 public:
  explicit Counted(int& n) : n_(n) { ++n_; }
  ~Counted() { --n_; }
  // A copy would lower the count a second time for one raise.
  Counted(const Counted&) = delete;

 private:
  int& n_;
};

// One WebSocket of a signed-in browser.
class Server::Impl::Socket : public std::enable_shared_from_this<Socket> {
 public:
  // Copies what it needs out of the session, so the Socket does not depend on the session entry
  // staying in place. The allowance starts full, at twice the rate.
  Socket(Impl& impl, beast::ssl_stream<beast::tcp_stream>&& stream, std::string token,
         const WebSession& session)
      : token(std::move(token)),
        user(session.user),
        address(session.address),
        level(session.level),
        sessionId(session.id),
        impl_(impl),
        ws_(std::move(stream)),
        counted_(impl.connections_),
        allowance_(impl.settings_.maxMessagesPerSecond * 2.0),
        lastMs_(SteadyMs()) {}

  void Accept(Request req) {
    // The HTTP deadline set by Https is still on the stream and would cut the WebSocket; from here
    // the WebSocket's own timeouts take over.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "xtavolin-panel"); }));
    ws_.read_message_max(impl_.settings_.maxMessageBytes);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->impl_.Joined(self);
      self->Read();
    });
  }

  // Keeps one write in flight at a time, as the stream requires: the text is queued, and Write
  // starts only when no other is running. A browser that leaves kQueueLimit messages unread is
  // closed instead of letting the queue grow.
  void Send(const std::string& text) {
    if (closing_) return;
    if (queue_.size() >= kQueueLimit) return Close(websocket::close_code::policy_error);
    queue_.push_back(text);
    if (!writing_) Write();
  }

  // Sends what is queued, then closes with `code`; nothing more is queued from now on.
  void Close(websocket::close_code code) {
    if (closing_) return;
    closing_ = true;
    closeCode_ = code;
    // With no write in flight the queue is empty, so the close can go at once. Otherwise the write
    // handler empties the queue first and then calls Finish.
    if (!writing_ && !dead_) Finish();
  }

  bool Open() const { return !closing_; }

  const std::string token, user, address;
  const int level, sessionId;

 private:
  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->OnRead(ec);
    });
  }

  void OnRead(beast::error_code ec) {
    if (ec) {
      // Setting closing_ as well turns later Send and Close calls into no-ops, so nothing is
      // started on the failed connection.
      closing_ = dead_ = true;
      return;
    }
    const std::string text = beast::buffers_to_string(buffer_.data());
    // Only after the text has been copied out, since this frees the bytes; the next message would
    // otherwise be appended to this one.
    buffer_.consume(buffer_.size());
    if (!Allowed()) {
      Send(json{{"type", "error"}, {"text", "too many messages"}}.dump());
      return Close(websocket::close_code::policy_error);
    }
    impl_.Received(*this, text);
    // The next read starts only after this message was handled, which keeps a browser's messages
    // in order.
    if (!closing_) Read();
  }

  // A token bucket: `maxMessagesPerSecond` on average, twice that at once.
  bool Allowed() {
    // With a rate of 10 the bucket holds at most 20. Emptied, it regains 10 * 250 / 1000 = 2.5
    // after 250 ms, enough for two messages, and the remaining 0.5 is kept.
    const std::int64_t now = SteadyMs();
    const double rate = impl_.settings_.maxMessagesPerSecond;
    allowance_ = std::min(rate * 2, allowance_ + (now - lastMs_) * rate / 1000.0);
    lastMs_ = now;
    if (allowance_ < 1) return false;
    allowance_ -= 1;
    return true;
  }

  void Write() {
    writing_ = true;
    ws_.text(true);
    // The write reads directly from the queue's first string, so that string must stay put until
    // the handler runs. Appending to a deque does not move its elements, hence Send may queue more
    // meanwhile.
    ws_.async_write(asio::buffer(queue_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      self->writing_ = false;
                      if (ec) {
                        self->closing_ = self->dead_ = true;
                        return;
                      }
                      // The message leaves the queue only now that its bytes are out; then comes
                      // the next one, or the close that was waiting.
                      self->queue_.pop_front();
                      if (!self->queue_.empty())
                        self->Write();
                      else if (self->closing_)
                        self->Finish();
                    });
  }

  void Finish() {
    ws_.async_close(closeCode_, [self = shared_from_this()](beast::error_code) {});
  }

  Impl& impl_;
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
  Counted counted_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  bool closing_ = false;  // no more messages are queued
  bool writing_ = false;  // a write is in flight (its message is the queue's first)
  bool dead_ = false;     // the connection failed: nothing more goes out
  websocket::close_code closeCode_ = websocket::close_code::normal;
  double allowance_;
  std::int64_t lastMs_;
};

// An HTTPS connection: requests one after the other, until one is the WebSocket's upgrade.
class Server::Impl::Https : public std::enable_shared_from_this<Https> {
 public:
  // Takes over the bytes the Detector has already read; they are the start of the TLS handshake.
  Https(Impl& impl, beast::tcp_stream&& stream, beast::flat_buffer&& buffer)
      : impl_(impl), stream_(std::move(stream), impl.ctx_), buffer_(std::move(buffer)) {}

  void Run() {
    beast::error_code ec;
    // Fails when the peer has already gone. The address is kept because sign-in checks and
    // sessions are tied to it.
    const auto peer = beast::get_lowest_layer(stream_).socket().remote_endpoint(ec);
    if (ec) return;
    address_ = peer.address().to_string();
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(10));
    // The handshake first uses the bytes already in buffer_ and reports how many it took; those
    // must be consumed, or they would be read again as part of the first request.
    stream_.async_handshake(ssl::stream_base::server, buffer_.data(),
                            [self = shared_from_this()](beast::error_code ec, std::size_t used) {
                              if (ec) return;
                              self->buffer_.consume(used);
                              self->Read();
                            });
  }

 private:
  void Read() {
    // A parser serves one message only, so each request on the connection gets a new one. buffer_
    // stays, as it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(impl_.settings_.maxBodyBytes);
    // Also limits the writing of the answer, because Write sets no deadline of its own.
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(30));
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec == http::error::body_limit || ec == http::error::header_limit) {
      // There is no complete request to answer, so a blank HTTP/1.1 one stands in. Without
      // keep-alive the connection ends after the answer: the unread rest of the body must not be
      // parsed as a new request.
      Request req;
      req.version(11);
      req.keep_alive(false);
      return Write(Error(req, http::status::payload_too_large, "the request is too large"));
    }
    if (ec) return Shutdown();
    Request req = parser_->release();
    if (websocket::is_upgrade(req)) {
      if (auto refusal = impl_.RefuseUpgrade(req)) {
        refusal->keep_alive(false);
        return Write(std::move(*refusal));
      }
      const std::string token = CookieOf(req);
      const WebSession* session = impl_.sessions_.Use(token);
      if (!session) return Shutdown();
      // The stream moves into the Socket, so nothing here may touch stream_ afterwards. No further
      // handler is started, and this object ends with the current one.
      auto socket = std::make_shared<Socket>(impl_, std::move(stream_), token, *session);
      return socket->Accept(std::move(req));
    }
    Write(impl_.Route(req, address_));
  }

  void Write(Response res) {
    // The write works on the response after this function has returned, so the handler shares its
    // ownership.
    auto held = std::make_shared<Response>(std::move(res));
    http::async_write(stream_, *held,
                      [self = shared_from_this(), held](beast::error_code ec, std::size_t) {
                        if (ec) return;
                        // True when the connection is not to be kept, for example after a refused
                        // upgrade; otherwise the next request is read.
                        if (held->need_eof()) return self->Shutdown();
                        self->Read();
                      });
  }

  void Shutdown() {
    // A peer that does not answer the TLS close would otherwise hold the connection open.
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) {});
  }

  Impl& impl_;
  beast::ssl_stream<beast::tcp_stream> stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string address_;
};

// A request without TLS: answered with a permanent redirect to https, then closed. Its body is
// read first (at most the body limit): a socket closed with unread bytes is reset, and the reset
// can take the answer with it. A longer body (also one whose Content-Length alone is above the
// limit) gets the redirect all the same, and what follows is dropped up to kPlainDiscardLimit.
class Server::Impl::Plain : public std::enable_shared_from_this<Plain> {
 public:
  Plain(beast::tcp_stream&& stream, beast::flat_buffer&& buffer, std::size_t bodyLimit)
      : stream_(std::move(stream)), buffer_(std::move(buffer)) {
    parser_.header_limit(kHeaderLimit);
    parser_.body_limit(bodyLimit);
  }

  // Sets no new deadline: the 10 seconds from the Detector cover the request, the redirect and the
  // draining together.
  void Run() {
    http::async_read(stream_, buffer_, parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       // Once the header is read the Host is known, and the redirect can be given
                       // although the body failed or is too long.
                       if (!ec || ec == http::error::body_limit || self->parser_.is_header_done())
                         self->Redirect();
                     });
  }

 private:
  void Redirect() {
    const auto& req = parser_.get();
    auto host = req.find(http::field::host);
    res_ = Answer(req, http::status::permanent_redirect, "", "text/plain");
    if (host != req.end() && !host->value().empty())
      res_.set(http::field::location, "https://" + std::string(host->value()) + "/");
    res_.keep_alive(false);
    http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code, std::size_t) {
      beast::error_code ignored;
      // Closes only the sending side: the peer sees the end of the answer while Drain can still
      // read.
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      self->Drain();
    });
  }

  // What the peer still sends is read and dropped until it closes (or the stream's time runs
  // out, or kPlainDiscardLimit is dropped), so that the close is no reset.
  void Drain() {
    stream_.async_read_some(asio::buffer(drain_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->drained_ += n;
                              if (!ec && self->drained_ < kPlainDiscardLimit) self->Drain();
                            });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request_parser<http::string_body> parser_;
  Response res_;
  std::array<char, 4096> drain_{};
  std::size_t drained_ = 0;
};

// A new connection: TLS or plain HTTP, told apart by its first bytes.
class Server::Impl::Detector : public std::enable_shared_from_this<Detector> {
 public:
  Detector(Impl& impl, tcp::socket&& socket) : impl_(impl), stream_(std::move(socket)) {}

  void Run() {
    stream_.expires_after(std::chrono::seconds(10));
    // Detection reads into buffer_ without using anything up, so stream and buffer are both handed
    // on, and this object ends after that.
    beast::async_detect_ssl(
        stream_, buffer_, [self = shared_from_this()](beast::error_code ec, bool tls) {
          if (ec) return;
          if (tls)
            std::make_shared<Https>(self->impl_, std::move(self->stream_), std::move(self->buffer_))
                ->Run();
          else
            std::make_shared<Plain>(std::move(self->stream_), std::move(self->buffer_),
                                    self->impl_.settings_.maxBodyBytes)
                ->Run();
        });
  }

 private:
  Impl& impl_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
};

// Returns "" on success, else the problem as text for the user. The certificate is loaded before
// the port is opened, so a port that listens can also complete a handshake.
std::string Server::Impl::Start() {
  TlsFiles files{settings_.cert, settings_.key};
  const TlsReady tls = PrepareTls(files);
  if (!tls.ok) return tls.problem;
  beast::error_code ec;
  // Leaves TLS 1.2 and newer.
  ctx_.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                   ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                   ssl::context::single_dh_use);
  ctx_.use_certificate_chain_file(files.cert.string(), ec);
  if (!ec) ctx_.use_private_key_file(files.key.string(), ssl::context::pem, ec);
  if (ec) return "the certificate or key cannot be used: " + ec.message();

  const auto address = asio::ip::make_address(settings_.address, ec);
  if (ec) return "'" + settings_.address + "' is no address to listen on";
  const tcp::endpoint endpoint(address, settings_.port);
  acceptor_.open(endpoint.protocol(), ec);
  // Lets a restarted server bind again while connections of the previous run are still timing out.
  // Each step is skipped after an error, so ec keeps the first one.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    return "cannot listen on " + settings_.address + ":" + std::to_string(settings_.port) + ": " +
           ec.message();
  // With port 0 in the settings the system picks one, so the real port is read back for Port and
  // the log.
  port_ = acceptor_.local_endpoint().port();
  const std::string shown = address.is_v6() ? "[" + settings_.address + "]" : settings_.address;
  Log("listening on https://" + shown + ":" + std::to_string(port_) + "/");
  Log(std::string(tls.made ? "made a certificate, " : "certificate ") + "SHA-256 fingerprint " +
      tls.fingerprint);
  // Accept and Poll queue their first operations before the thread starts, because run returns at
  // once when there is no work.
  Accept();
  Poll();
  thread_ = std::thread([this] { ioc_.run(); });
  return "";
}

// The order matters. alive_ goes first, so closures still queued for the screen do nothing;
// stopping_ then releases an OnUi wait; only after that can join return. A second call, as from
// the destructor after Stop, finds no thread to join.
void Server::Impl::Stop() {
  *alive_ = false;
  stopping_ = true;
  ioc_.stop();
  if (thread_.joinable()) thread_.join();
}

void Server::Impl::Accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket s) {
    if (!ec) {
      // At the limit the connection is closed without an answer, before any TLS work is spent on
      // it.
      if (connections_ >= settings_.maxConnections) {
        beast::error_code ignored;
        s.close(ignored);
      } else {
        // Small messages go at once: a touch's answer does not wait for the peer's delayed
        // acknowledgement.
        beast::error_code ignored;
        s.set_option(tcp::no_delay(true), ignored);
        std::make_shared<Detector>(*this, std::move(s))->Run();
      }
    }
    // Goes on after a failed accept too, so one connection that broke off early does not end the
    // listening.
    if (acceptor_.is_open()) Accept();
  });
}

void Server::Impl::Poll() {
  poll_.expires_after(kPollEvery);
  poll_.async_wait([this](beast::error_code ec) {
    if (ec) return;
    Refresh();
    // Set again only after Refresh, so refreshes do not pile up when the user-interface thread is
    // slow.
    Poll();
  });
}

// Compares the target as sent, query included, so "/?a=1" is not "/" and gets 404. A known path
// with the wrong method gets 405.
Response Server::Impl::Route(const Request& req, const std::string& address) {
  const std::string target(req.target());
  const bool get = req.method() == http::verb::get, post = req.method() == http::verb::post;
  if (target == "/") return get ? Page(req) : Error(req, http::status::method_not_allowed, "");
  if (target.starts_with("/static/"))
    return get ? Static(req) : Error(req, http::status::method_not_allowed, "");
  if (target.starts_with("/picture/"))
    return get ? Picture(req) : Error(req, http::status::method_not_allowed, "");
  if (target == "/signin")
    return post ? SignIn(req, address) : Error(req, http::status::method_not_allowed, "");
  if (target == "/signout")
    return post ? SignOut(req) : Error(req, http::status::method_not_allowed, "");
  if (target == "/ws") return Error(req, http::status::upgrade_required, "a WebSocket only");
  return Error(req, http::status::not_found, "no such page");
}

// The same address gives the sign-in page or the screen depending on the session, so reloading "/"
// is enough after signing in or out.
Response Server::Impl::Page(const Request& req) {
  const bool signedIn = sessions_.Use(CookieOf(req)) != nullptr;
  bool ok = false;
  std::string body =
      ReadFile(settings_.webFolder / (signedIn ? "screen.html" : "signin.html"), &ok);
  if (!ok) return Error(req, http::status::internal_server_error, "the page is missing");
  return Answer(req, http::status::ok, std::move(body), "text/html; charset=utf-8");
}

// The target is only compared with the table, and the file name comes from the table's entry. No
// session is asked for, so these files load before sign-in too.
Response Server::Impl::Static(const Request& req) {
  for (const Served& s : kStatic) {
    if (req.target() != s.target) continue;
    bool ok = false;
    std::string body = ReadFile(settings_.webFolder / s.file, &ok);
    if (!ok) break;
    return Answer(req, http::status::ok, std::move(body), s.type);
  }
  return Error(req, http::status::not_found, "no such file");
}

Response Server::Impl::SignIn(const Request& req, const std::string& address) {
  if (!SameOrigin(req)) return Error(req, http::status::forbidden, "a foreign origin");
  // Parsing without exceptions: malformed text gives a discarded value, which is no object and
  // ends in the 400 below.
  const json body = json::parse(req.body(), nullptr, false);
  if (!body.is_object() || !body.contains("user") || !body["user"].is_string() ||
      !body.contains("password") || !body["password"].is_string())
    return Error(req, http::status::bad_request, "expected {\"user\", \"password\"}");
  const std::string name = body["user"], password = body["password"];
  // Runs directly on the network thread, so its duration holds up the other connections. The
  // refusal is then shown through Fire, without waiting.
  const xtavolin::SignInAttempt a = screen_.Check(name, password, address);
  using V = xtavolin::SignInAttempt::Verdict;
  if (a.verdict != V::SignedIn) {
    Fire([this, a] { screen_.Refused(a); });
    Log("sign-in refused from " + address);
    if (a.verdict == V::Locked)
      return JsonAnswer(req, http::status::too_many_requests,
                        json{{"error", a.message}, {"retryAfter", a.lockedForSeconds}});
    if (a.verdict == V::Unavailable)
      return Error(req, http::status::service_unavailable, "nobody can sign in now");
    // Any other refusal with lockedNow set is answered like Locked, so the browser learns the
    // waiting time at once.
    if (a.lockedNow)
      return JsonAnswer(req, http::status::too_many_requests,
                        json{{"error", a.message}, {"retryAfter", a.lockedForSeconds}});
    return Error(req, http::status::unauthorized, a.message);
  }
  // The password was right but the level is too low: with viewLevel 2, a level 1 user gets 403 and
  // no session is opened.
  if (a.level < settings_.viewLevel)
    return Error(req, http::status::forbidden, "the web view needs a higher level");
  const std::optional<std::string> token = sessions_.Open(a.user, a.level, address);
  if (!token) return Error(req, http::status::service_unavailable, "too many sessions");
  Log("signed in: " + a.user + " from " + address);
  Response res = JsonAnswer(
      req, http::status::ok,
      json{
          {"user", a.user}, {"level", a.level}, {"mayControl", a.level >= settings_.controlLevel}});
  // The token travels only in the cookie; the body tells the page who is signed in and what is
  // allowed.
  res.set(http::field::set_cookie, SessionCookie(*token, false));
  return res;
}

// An unknown or ended session still gets 200 and a cleared cookie, so signing out twice does no
// harm.
Response Server::Impl::SignOut(const Request& req) {
  if (!SameOrigin(req)) return Error(req, http::status::forbidden, "a foreign origin");
  const std::string token = CookieOf(req);
  if (const WebSession* s = sessions_.Find(token)) {
    Log("signed out: " + s->user + " from " + s->address);
    // Copied before Close, after which s may no longer point to a session.
    const int id = s->id;
    sessions_.Close(token);
    // One session can have several views open, for example in two tabs; all of them close.
    for (auto& weak : sockets_)
      if (auto socket = weak.lock(); socket && socket->sessionId == id)
        socket->Close(websocket::close_code::normal);
    if (controllerId_ == id) {
      controllerId_ = 0;
      Fire([this] { screen_.GiveBack(); });
    }
  }
  Response res = JsonAnswer(req, http::status::ok, json::object());
  res.set(http::field::set_cookie, SessionCookie("", true));
  return res;
}

Response Server::Impl::Picture(const Request& req) {
  if (!sessions_.Use(CookieOf(req))) return Error(req, http::status::unauthorized, "sign in");
  std::string_view target = View(req.target());
  // Route calls this only for targets with that prefix. "/picture/Pump(2).png" leaves the id
  // "Pump(2)".
  target.remove_prefix(std::string_view("/picture/").size());
  if (!target.ends_with(".png")) return Error(req, http::status::not_found, "no such picture");
  const std::string id(target.substr(0, target.size() - 4));
  if (!PictureId(id)) return Error(req, http::status::not_found, "no such picture");
  // Capturing id by reference works because OnUi waits for the result. While stopping there is
  // none, and the answer becomes 404.
  std::string png = OnUi([&] { return screen_.TheFeed().Png(id); }).value_or("");
  if (png.empty()) return Error(req, http::status::not_found, "no such picture");
  return Answer(req, http::status::ok, std::move(png), "image/png");
}

std::optional<Response> Server::Impl::RefuseUpgrade(const Request& req) {
  if (req.target() != "/ws") return Error(req, http::status::not_found, "no such page");
  // Browsers let a page of any site open a WebSocket and may send cookies with it, so the origin
  // has to be checked here.
  if (!SameOrigin(req)) return Error(req, http::status::forbidden, "a foreign origin");
  if (!sessions_.Find(CookieOf(req)))
    return Error(req, http::status::unauthorized, "no valid session");
  return std::nullopt;
}

// Holding controllerId_ is not enough: the screen itself must name the same user and address.
// Until a look confirms a takeover, input from the new controller is refused.
bool Server::Impl::InControl(const Socket& s) const {
  return controllerId_ == s.sessionId && worker_ && worker_->user == s.user &&
         worker_->from == s.address;
}

json Server::Impl::StateFor(const Socket& s) const {
  json controller = nullptr;
  if (worker_) controller = {{"user", worker_->user}, {"from", worker_->from}};
  return json{
      {"type", "state"},
      {"user", s.user},
      {"level", s.level},
      {"controller", controller},
      {"you", {{"inControl", InControl(s)}, {"mayControl", s.level >= settings_.controlLevel}}}};
}

json MessageJson(const OpenMessage& m) {
  return json{{"type", "message"},
              {"id", m.id},
              {"title", m.title},
              {"text", m.text},
              {"buttons", m.buttons}};
}

// Apply sends only differences, so a new view first needs the whole of frame_. That may be old if
// nobody was watching; the next poll then sends the changes against exactly this frame.
void Server::Impl::Joined(const std::shared_ptr<Socket>& s) {
  sockets_.push_back(s);
  Log(s->user + " from " + s->address + " views the screen");
  if (frame_.empty()) Refresh();
  s->Send(StateFor(*s).dump());
  if (!frame_.empty()) s->Send(frame_);
  if (message_) s->Send(MessageJson(*message_).dump());
}

// The members are filled from left to right on the user-interface thread, so frame, worker and
// message belong to the same moment.
Server::Impl::Seen Server::Impl::Look() {
  return Seen{screen_.TheFeed().Frame(), screen_.InControl(), screen_.Message(), ++looked_};
}

void Server::Impl::Refresh() {
  std::erase_if(sockets_, [](const std::weak_ptr<Socket>& w) {
    auto s = w.lock();
    return !s || !s->Open();
  });
  // With no view and no controller the screen is left alone. The first look is still taken, so
  // that a joining view finds a frame.
  if (sockets_.empty() && !frame_.empty() && controllerId_ == 0) return;
  if (std::optional<Seen> seen = OnUi([this] { return Look(); })) Apply(*seen);
}

void Server::Impl::Apply(const Seen& seen) {
  // A look posted by Input can arrive late: if a refresh has applied look 6 while look 5 was
  // waiting, applying 5 would set the views back.
  if (seen.number <= applied_) return;
  applied_ = seen.number;
  // The controller lost the screen (a touch at the panel, the automatic sign-out), or its
  // session ended for idling: control is the panel's.
  bool stateChanged = false;
  // When the first line is false, both have a value or neither has, so worker_ may be dereferenced
  // in the second.
  const bool workerChanged =
      seen.worker.has_value() != worker_.has_value() ||
      (seen.worker && (seen.worker->user != worker_->user || seen.worker->from != worker_->from));
  if (workerChanged) {
    worker_ = seen.worker;
    stateChanged = true;
  }
  // The screen does not know about sessions, so it is told to take control back when the
  // controller's session has ended.
  if (controllerId_ != 0 && !sessions_.IsOpen(controllerId_)) {
    controllerId_ = 0;
    Fire([this] { screen_.GiveBack(); });
    stateChanged = true;
  }
  if (controllerId_ != 0) {
    bool held = false;
    for (auto& w : sockets_)
      if (auto s = w.lock(); s && InControl(*s)) held = true;
    // Control is dropped when no view holds it and the screen names no worker or one at the panel.
    // While the screen still names a browser, controllerId_ stays, so a reload that closes the
    // socket briefly does not lose control.
    if (!held && !(worker_ && worker_->from != "panel")) {
      controllerId_ = 0;
      stateChanged = true;
    }
  }
  // A session that ended for idling closes its sockets: a view only watching ends too.
  std::vector<std::shared_ptr<Socket>> live;
  for (auto& w : sockets_) {
    auto s = w.lock();
    if (!s || !s->Open()) continue;
    if (sessions_.IsOpen(s->sessionId))
      live.push_back(s);
    else
      s->Close(websocket::close_code::policy_error);
  }
  if (stateChanged)
    for (auto& s : live) s->Send(StateFor(*s).dump());
  // Every open view holds the last frame: it gets only the elements that changed since.
  if (std::string text = seen.frame.dump(); text != frame_) {
    // Has to run before frameJson_ is replaced, since it compares with the frame the views hold.
    const json changes = frame_.empty() ? json() : Changes(frameJson_, seen.frame);
    frame_ = std::move(text);
    frameJson_ = seen.frame;
    // Changes is null for the first frame, and also when the texts differ in something Changes
    // does not compare; the whole frame is sent then.
    const std::string sent = changes.is_null() ? frame_ : changes.dump();
    for (auto& s : live) s->Send(sent);
  }
  // 0 stands for no message. Going from message 3 to 4 sends "message-closed" for 3 and then
  // message 4; a new text under the same id is not sent.
  const int before = message_ ? message_->id : 0, now = seen.message ? seen.message->id : 0;
  if (before != now) {
    if (before != 0)
      for (auto& s : live) s->Send(json{{"type", "message-closed"}, {"id", before}}.dump());
    if (now != 0)
      for (auto& s : live) s->Send(MessageJson(*seen.message).dump());
  }
  message_ = seen.message;
}

void Server::Impl::Received(Socket& s, const std::string& text) {
  // Checked for each message, so a socket whose session has ended meanwhile is closed instead of
  // obeyed.
  const WebSession* session = sessions_.Use(s.token);
  if (!session) return s.Close(websocket::close_code::policy_error);
  const json m = json::parse(text, nullptr, false);
  auto refuse = [&](const std::string& why) {
    s.Send(json{{"type", "error"}, {"text", why}}.dump());
  };
  if (!m.is_object() || !m.contains("type") || !m["type"].is_string())
    return refuse("a message is an object with a \"type\"");
  const std::string type = m["type"];
  if (type == "control") {
    if (s.level < settings_.controlLevel) return refuse("your level does not allow control");
    // Only another session that is still open blocks the request; the holder may ask again, and an
    // ended session does not count.
    if (controllerId_ != 0 && controllerId_ != s.sessionId && sessions_.IsOpen(controllerId_))
      return refuse("another browser is in control");
    // Copied, because the closure runs later on the other thread, when the Socket may already be
    // gone.
    const std::string user = s.user, from = s.address;
    const int level = s.level;
    controllerId_ = s.sessionId;
    Fire([this, user, from, level] { screen_.TakeControl(user, level, from); });
    Log(user + " from " + from + " takes control");
    // Forgetting the worker makes Apply see a change even if the screen names the same one again.
    // If it names none, the takeover failed, and Apply clears controllerId_ and sends the state
    // for that reason.
    worker_.reset();  // the next refresh sends every view the new state
    Refresh();
    return;
  }
  if (!InControl(s)) return refuse("you are not in control");
  if (type == "release") {
    // Cleared at once, so input that follows the release is refused without waiting for the next
    // look.
    controllerId_ = 0;
    Input([this] { screen_.GiveBack(); });
  } else if (type == "press" && m.contains("x") && m["x"].is_number() && m.contains("y") &&
             m["y"].is_number()) {
    // Fractions are cut off: 12.7 becomes 12.
    const int x = m["x"].get<int>(), y = m["y"].get<int>();
    Input([this, x, y] { screen_.Press(x, y); });
  } else if (type == "up") {
    Input([this] { screen_.Up(); });
  } else if (type == "key" && m.contains("key") && m["key"].is_string()) {
    const std::string key = m["key"];
    if (key.size() > 16) return refuse("no such key");
    Input([this, key] { screen_.Key(key); });
  } else if (type == "answer" && m.contains("id") && m["id"].is_number_integer() &&
             m.contains("button") && m["button"].is_string()) {
    const int id = m["id"];
    const std::string button = m["button"];
    // Must not wait for the screen: the press that opened the message may still be running there
    // until this answer arrives.
    Input([this, id, button] { screen_.Answer(id, button); });
  } else {
    refuse("unknown or malformed message");
  }
}

Server::Server(Settings settings, Screen& screen, Post post, std::ostream& log)
    : impl_(std::make_unique<Impl>(std::move(settings), screen, std::move(post), log)) {}

// Defined here, where Impl is complete, as destroying the unique_ptr requires.
Server::~Server() = default;

std::string Server::Start() {
  return impl_->Start();
}

unsigned short Server::Port() const {
  return impl_->Port();
}

void Server::Stop() {
  impl_->Stop();
}

bool ParseListen(std::string_view text, std::string* address, unsigned short* port) {
  std::string_view host, digits;
  if (text.starts_with("[")) {
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos) return false;
    host = text.substr(1, close - 1);
    digits = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    host = text.substr(0, colon);
    digits = text.substr(colon + 1);
    // An IPv6 address needs brackets: in "::1:8443" it is unclear where the address ends.
    if (host.find(':') != std::string_view::npos) return false;
  }
  // Five digits keep n at 99999 or less, so the sum below cannot overflow before the range check.
  if (digits.empty() || digits.size() > 5) return false;
  unsigned long n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  if (n > 65535) return false;
  beast::error_code ec;
  const std::string h = host.empty() ? "0.0.0.0" : std::string(host);
  asio::ip::make_address(h, ec);
  if (ec) return false;
  *address = h;
  *port = static_cast<unsigned short>(n);
  return true;
}

}  // namespace web
