// An HTTPS connection: the TLS handshake, then requests one after the other until one is the
// upgrade to a screen's WebSocket, which goes on as that screen's view.
#include <boost/beast/ssl.hpp>

#include "web/Hub.h"
#include "web/View.h"

namespace web {

namespace {

constexpr std::size_t kHeaderLimit = 8192;

// Each pending operation holds a shared_ptr to the connection in its handler, and a handler starts
// at most one next operation. A handler that returns without starting one therefore ends the
// connection and frees it.
class Https : public std::enable_shared_from_this<Https> {
 public:
  Https(Hub& hub, beast::tcp_stream&& stream, beast::flat_buffer&& buffer)
      : hub_(hub), stream_(std::move(stream), hub.tls), buffer_(std::move(buffer)) {}

  void Run() {
    beast::error_code ec;
    const auto peer = beast::get_lowest_layer(stream_).socket().remote_endpoint(ec);
    if (ec) return;
    address_ = peer.address().to_string();
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(10));
    // buffer_ may already hold the first bytes of the handshake; `used` tells how many of them it
    // took, and these must go before requests are read.
    stream_.async_handshake(ssl::stream_base::server, buffer_.data(),
                            [self = shared_from_this()](beast::error_code ec, std::size_t used) {
                              if (ec) return;
                              self->buffer_.consume(used);
                              self->Read();
                            });
  }

 private:
  void Read() {
    // A parser reads one message only, so each request gets a new one. buffer_ stays, as it may
    // hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(hub_.settings.maxBodyBytes);
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(30));
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec == http::error::body_limit || ec == http::error::header_limit) {
      // No complete request exists here, so a blank one for HTTP/1.1 (11) shapes the answer.
      // Without keep-alive, Write closes afterwards instead of reading the unread rest as a
      // request.
      Request req;
      req.version(11);
      req.keep_alive(false);
      return Write(Error(req, http::status::payload_too_large, "the request is too large"));
    }
    if (ec) return Shutdown();
    Request req = parser_->release();
    if (websocket::is_upgrade(req)) return Upgrade(std::move(req));
    Write(Route(hub_, req, address_));
  }

  void Upgrade(Request req) {
    Stage* stage = nullptr;
    if (auto refusal = RefuseUpgrade(hub_, req, &stage)) {
      refusal->keep_alive(false);
      return Write(std::move(*refusal));
    }
    const std::string token = CookieOf(req);
    const WebSession* session = hub_.sessions.Use(token);
    if (!session) return Shutdown();
    // The stream moves into the view, so this object must start nothing more on it and ends with
    // the current handler.
    auto view = std::make_shared<View>(hub_, *stage, std::move(stream_), token, *session);
    view->Accept(std::move(req));
  }

  void Write(Response res) {
    // async_write only refers to the message, so the handler keeps it alive until the write is
    // done.
    auto held = std::make_shared<Response>(std::move(res));
    http::async_write(stream_, *held,
                      [self = shared_from_this(), held](beast::error_code ec, std::size_t) {
                        if (ec) return;
                        if (held->need_eof()) return self->Shutdown();
                        self->Read();
                      });
  }

  void Shutdown() {
    // Limits the wait for a peer that never answers the TLS close.
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) {});
  }

  Hub& hub_;
  beast::ssl_stream<beast::tcp_stream> stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string address_;
};

}  // namespace

void ServeHttps(Hub& hub, beast::tcp_stream&& stream, beast::flat_buffer&& buffer) {
  std::make_shared<Https>(hub, std::move(stream), std::move(buffer))->Run();
}

}  // namespace web
