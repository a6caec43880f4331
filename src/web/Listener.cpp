// The listener: the TLS context from the certificate, the bound socket, the accept loop with
// the connection limit, and each new connection told apart by its first bytes: TLS goes on to
// HTTPS, plain HTTP gets a permanent redirect to https and is closed.
#include "web/Listener.h"

#include <boost/beast/core/detect_ssl.hpp>

#include <array>

#include "web/Tls.h"

namespace web {

namespace {

constexpr std::size_t kHeaderLimit = 8192;
// What a plain-HTTP request may still send after its answer and be read and dropped; the
// connection is closed after that much (a longer body may then get a reset).
constexpr std::size_t kPlainDiscardLimit = 1 << 20;

// A request without TLS: answered with a permanent redirect to https, then closed. Its body is
// read first (at most the body limit): a socket closed with unread bytes is reset, and the reset
// can take the answer with it. A longer body (also one whose Content-Length alone is above the
// limit) gets the redirect all the same, and what follows is dropped up to kPlainDiscardLimit.
class Plain : public std::enable_shared_from_this<Plain> {
 public:
  Plain(beast::tcp_stream&& stream, beast::flat_buffer&& buffer, std::size_t bodyLimit)
      : stream_(std::move(stream)), buffer_(std::move(buffer)) {
    parser_.header_limit(kHeaderLimit);
    parser_.body_limit(bodyLimit);
  }

  void Run() {
    http::async_read(stream_, buffer_, parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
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
class Detector : public std::enable_shared_from_this<Detector> {
 public:
  Detector(Hub& hub, tcp::socket&& socket) : hub_(hub), stream_(std::move(socket)) {}

  void Run() {
    stream_.expires_after(std::chrono::seconds(10));
    beast::async_detect_ssl(
        stream_, buffer_, [self = shared_from_this()](beast::error_code ec, bool tls) {
          if (ec) return;
          if (tls)
            ServeHttps(self->hub_, std::move(self->stream_), std::move(self->buffer_));
          else
            std::make_shared<Plain>(std::move(self->stream_), std::move(self->buffer_),
                                    self->hub_.settings.maxBodyBytes)
                ->Run();
        });
  }

 private:
  Hub& hub_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
};

}  // namespace

Listener::Listener(Hub& hub) : hub_(hub), acceptor_(hub.ioc) {}

std::string Listener::Start() {
  const Settings& settings = hub_.settings;
  TlsFiles files{settings.cert, settings.key};
  const TlsReady tls = PrepareTls(files);
  if (!tls.ok) return tls.problem;
  beast::error_code ec;
  hub_.tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                       ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                       ssl::context::single_dh_use);
  hub_.tls.use_certificate_chain_file(files.cert.string(), ec);
  if (!ec) hub_.tls.use_private_key_file(files.key.string(), ssl::context::pem, ec);
  if (ec) return "the certificate or key cannot be used: " + ec.message();

  const auto address = asio::ip::make_address(settings.address, ec);
  if (ec) return "'" + settings.address + "' is no address to listen on";
  const tcp::endpoint endpoint(address, settings.port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    return "cannot listen on " + settings.address + ":" + std::to_string(settings.port) + ": " +
           ec.message();
  port_ = acceptor_.local_endpoint().port();
  const std::string shown = address.is_v6() ? "[" + settings.address + "]" : settings.address;
  hub_.Log("listening on https://" + shown + ":" + std::to_string(port_) + "/");
  hub_.Log(std::string(tls.made ? "made a certificate, " : "certificate ") +
           "SHA-256 fingerprint " + tls.fingerprint);
  Accept();
  return "";
}

void Listener::Accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket s) {
    if (!ec) ServeConnection(hub_, std::move(s));
    if (acceptor_.is_open()) Accept();
  });
}

void ServeConnection(Hub& hub, tcp::socket&& socket) {
  beast::error_code ignored;
  if (hub.connections.Full()) {
    socket.close(ignored);
    return;
  }
  // Small messages go at once: a touch's answer does not wait for the peer's delayed
  // acknowledgement.
  socket.set_option(tcp::no_delay(true), ignored);
  std::make_shared<Detector>(hub, std::move(socket))->Run();
}

}  // namespace web
