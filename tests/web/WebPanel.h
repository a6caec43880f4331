#pragma once
// A real xtavolin-panel without a window, serving the web view on a free loopback port, on a
// copy of the demo installation with users made by xtavolin-users; and a client of it over real
// TLS (Boost.Beast): HTTPS requests from a chosen loopback address and WebSockets.

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "web/Frames.h"
#include "xt_test/Host.h"

namespace web_test {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using nlohmann::json;

// The guard against a test that would hang: never a measure of speed.
constexpr auto kPatience = std::chrono::seconds(30);

struct User {
  std::string name, password;
  int level;
};
inline const User kAnna{"anna", "Kl4ngwelle!", 3};
inline const User kBert{"bert", "bert-pw-1", 1};

// The panel process. Its runtime.ini is the demo's with a lock after 3 failures, a [web]
// section of `control_level = 2` and `webIni`, and then what `edit` makes of it.
class WebPanel {
 public:
  explicit WebPanel(const std::string& webIni = "",
                    const std::function<void(std::string&)>& edit = {}) {
    std::string ini = xt_test::ReadAll(install_.root() / "runtime.ini");
    ini = std::regex_replace(ini, std::regex(R"(\[signin\]\n)"),
                             "[signin]\nlock_failures = 3\nlock_seconds = 600\n");
    ini += "\n[web]\ncontrol_level = 2\n" + webIni + "\n";
    if (edit) edit(ini);
    xt_test::WriteAll(install_.root() / "runtime.ini", ini);
    for (const User& u : {kAnna, kBert}) AddUser(u);
    Start();
  }
  ~WebPanel() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (reader_.joinable()) reader_.join();
  }

  bool ok() const { return port_ != 0; }
  unsigned short port() const { return port_; }
  const fs::path& root() const { return install_.root(); }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Origin() const { return "https://" + Host(); }
  // What the panel printed so far (standard output and error).
  std::string Output() {
    std::lock_guard lock(mutex_);
    return output_;
  }
  std::string Fingerprint() {
    std::smatch m;
    const std::string out = Output();
    return std::regex_search(out, m, std::regex(R"(SHA-256 fingerprint ([0-9A-F:]{95}))"))
               ? m[1].str()
               : "";
  }

 private:
  void AddUser(const User& u) {
    const std::string cmd = "echo '" + u.password + "' | '" +
                            (xt_test::BuildDir() / "bin" / "xtavolin-users").string() +
                            "' --install '" + root().string() + "' --password-stdin add " + u.name +
                            " --level " + std::to_string(u.level) + " > /dev/null";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
  }

  void Start() {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return;
    const std::string program = (xt_test::BuildDir() / "bin" / "xtavolin-panel").string();
    const std::string root = install_.root().string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipefd[1], 1);
      ::dup2(pipefd[1], 2);
      ::close(pipefd[0]);
      ::close(pipefd[1]);
      ::execl(program.c_str(), program.c_str(), "--install", root.c_str(), "--no-window", "--web",
              "127.0.0.1:0", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipefd[1]);
    const int fd = pipefd[0];
    reader_ = std::thread([this, fd] {
      char buf[4096];
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
        std::lock_guard lock(mutex_);
        output_.append(buf, static_cast<std::size_t>(n));
        changed_.notify_all();
      }
      ::close(fd);
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    const std::regex listening(R"(web: listening on https://127\.0\.0\.1:(\d+)/)");
    changed_.wait_for(lock, kPatience, [&] {
      std::smatch m;
      if (std::regex_search(output_, m, listening) &&
          output_.find("fingerprint") != std::string::npos) {
        port_ = static_cast<unsigned short>(std::stoi(m[1]));
        return true;
      }
      return ended_;
    });
  }

  xt_test::DemoCopy install_;
  pid_t pid_ = -1;
  unsigned short port_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool ended_ = false;
};

struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
  json Json() const { return json::parse(body, nullptr, false); }
};

inline std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A TCP connection to the panel from the loopback address `from`.
inline void Connect(tcp::socket& socket, unsigned short port, const std::string& from) {
  socket.open(tcp::v4());
  socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  // Reads that wait longer than kPatience fail instead of hanging the test.
  const timeval patience{std::chrono::seconds(kPatience).count(), 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
}

struct Call {
  http::verb method = http::verb::get;
  std::string target = "/";
  std::string body;
  std::map<std::string, std::string> headers;  // e.g. Origin, Cookie
  std::string from = "127.0.0.1";
};

// One HTTPS request on a connection of its own; status 0 when the server closed it unanswered.
inline Reply Https(unsigned short port, const Call& call, std::string* peerFingerprint = nullptr) {
  asio::io_context ioc;
  ssl::context ctx(ssl::context::tls_client);
  ctx.set_verify_mode(ssl::verify_none);  // self-signed: the fingerprint is compared instead
  beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
  Reply reply;
  beast::error_code ec;
  Connect(beast::get_lowest_layer(stream).socket(), port, call.from);
  beast::get_lowest_layer(stream).expires_after(kPatience);
  stream.handshake(ssl::stream_base::client, ec);
  if (ec) return reply;
  if (peerFingerprint) {
    X509* cert = SSL_get1_peer_certificate(stream.native_handle());
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (cert && X509_digest(cert, EVP_sha256(), md, &n) == 1) {
      char hex[4];
      for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", md[i]);
        *peerFingerprint += hex;
      }
    }
    X509_free(cert);
  }
  http::request<http::string_body> req{call.method, call.target, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [k, v] : call.headers) req.set(k, v);
  req.body() = call.body;
  if (call.method == http::verb::post) req.set(http::field::content_type, "application/json");
  req.prepare_payload();
  http::write(stream, req, ec);
  if (ec) return reply;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(16 << 20);
  http::read(stream, buffer, parser, ec);
  if (ec) return reply;
  const auto& res = parser.get();
  reply.status = static_cast<int>(res.result_int());
  for (const auto& f : res)
    reply.headers[Lower(std::string(f.name_string()))] = std::string(f.value());
  reply.body = res.body();
  return reply;
}

// Signs in from `from`; the cookie's value ("" when refused) and the reply.
inline std::string SignIn(unsigned short port, const User& u, const std::string& origin,
                          Reply* reply = nullptr, const std::string& from = "127.0.0.1") {
  Call c;
  c.method = http::verb::post;
  c.target = "/signin";
  c.body = json{{"user", u.name}, {"password", u.password}}.dump();
  c.headers["Origin"] = origin;
  c.from = from;
  Reply r = Https(port, c);
  if (reply) *reply = r;
  std::smatch m;
  const std::string cookie = r.Header("set-cookie");
  return std::regex_search(cookie, m, std::regex("^xt_session=([0-9a-f]{64});")) ? m[1].str() : "";
}

// The status of the answer to a WebSocket upgrade of `target` (/ws unless said) with the given
// cookie and Origin (either may be empty: not sent), as a browser sends it; 101 when it is
// accepted.
inline int UpgradeStatus(unsigned short port, const std::string& token, const std::string& origin,
                         const std::string& target = "/ws") {
  Call c;
  c.target = target;
  c.headers = {{"Connection", "Upgrade"},
               {"Upgrade", "websocket"},
               {"Sec-WebSocket-Version", "13"},
               {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  if (!token.empty()) c.headers["Cookie"] = "xt_session=" + token;
  if (!origin.empty()) c.headers["Origin"] = origin;
  return Https(port, c).status;
}

// A WebSocket to `target` (/ws unless said) with the given cookie and Origin (either may be
// empty: not sent).
class Socket {
 public:
  Socket(unsigned short port, const std::string& token, const std::string& origin,
         const std::string& target = "/ws")
      : ctx_(ssl::context::tls_client), ws_(ioc_, ctx_) {
    ctx_.set_verify_mode(ssl::verify_none);
    beast::error_code ec;
    Connect(beast::get_lowest_layer(ws_).socket(), port, "127.0.0.1");
    beast::get_lowest_layer(ws_).expires_after(kPatience);
    ws_.next_layer().handshake(ssl::stream_base::client, ec);
    if (ec) return;
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout{kPatience, kPatience, false});
    ws_.set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
      if (!token.empty()) req.set(http::field::cookie, "xt_session=" + token);
      if (!origin.empty()) req.set(http::field::origin, origin);
    }));
    websocket::response_type res;
    ws_.handshake(res, "127.0.0.1:" + std::to_string(port), target, ec);
    status = static_cast<int>(res.result_int());
    open = !ec;
  }

  void Send(const json& m) { SendText(m.dump()); }
  void SendText(const std::string& text) {
    beast::error_code ec;
    ws_.write(asio::buffer(text), ec);
  }
  // The next message; nullopt when the socket closed (its close code in `closeCode`).
  std::optional<json> Next() {
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws_.read(buffer, ec);
    if (ec) {
      closeCode = ws_.reason().code;
      open = false;
      return std::nullopt;
    }
    return json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
  }
  // Reads until a message of `type` for which `want` holds; nullopt when the socket closed
  // (or, so that a test does not hang, when none came in kPatience).
  std::optional<json> Until(const std::string& type,
                            const std::function<bool(const json&)>& want = {}) {
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (auto m = Next()) {
      // The screen this view holds: a frame, then the changes the server sends after it. A
      // test waiting for a frame sees the screen as the changes leave it.
      const std::string kind = m->is_object() ? m->value("type", "") : "";
      if (kind == "frame") screen_ = *m;
      if (kind == "changes") {
        screen_ = web::Applied(screen_, *m);
        if (type == "frame" && (!want || want(screen_))) return screen_;
      }
      if (kind == type && (!want || want(*m))) return m;
      if (std::chrono::steady_clock::now() > giveUp) break;
    }
    return std::nullopt;
  }

  int status = 0;  // of the handshake's answer: 101 when it was accepted
  bool open = false;
  int closeCode = 0;

 private:
  asio::io_context ioc_;
  ssl::context ctx_;
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
  json screen_;
};

// The element `id` of a frame; null when it has none.
inline json ElementOf(const json& frame, const std::string& id) {
  for (const json& e : frame.value("elements", json::array()))
    if (e.value("id", "") == id) return e;
  return nullptr;
}

// The texts an element of a frame draws, joined.
inline std::string TextsOf(const json& element) {
  std::string all;
  if (element.is_object())
    for (const json& op : element.value("ops", json::array()))
      if (op.is_array() && op.size() > 5 && op[0] == "text") all += op[5].get<std::string>() + " ";
  return all;
}

}  // namespace web_test
