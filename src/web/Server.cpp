// The server as the host sees it: the screens shown on it by route (the registry), its thread,
// the poll that brings every screen's views to what the panel shows, and the hand-over of work
// between the server's thread and the user-interface thread. The parts it runs: Listener.cpp
// (listener and TLS), Https.cpp (HTTPS connections), Pages.cpp (routes and pages),
// SignIn.cpp (sign-in, sign-out, the session cookie), Answers.cpp (the headers of every
// answer), View.cpp (a browser's WebSocket), Stage.cpp (a screen on its routes), Rules.cpp and
// ViewOnly.cpp (what a screen lets its views do).
#include "web/Server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <thread>

#include "web/Listener.h"
#include "web/Stage.h"

namespace web {

namespace {

// Counted from the end of one refresh to the start of the next, as Poll sets the timer again only
// after Refresh returns.
constexpr auto kPollEvery = std::chrono::milliseconds(100);

// Routes that are the server's own, never a screen's page.
bool Reserved(const std::string& page) {
  return page == "/signin" || page == "/signout" || page.starts_with("/static");
}

// Whether a route of `a` is one that `b` answers.
bool Overlap(const Stage& a, const Stage& b) {
  Hub::Part part;
  return Hub::Claims(b, a.PagePath(), &part) || Hub::Claims(b, a.SocketPath(), &part);
}

}  // namespace

// A monotonic clock: setting the system time neither ends sessions nor refills a message
// allowance.
std::int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Hub::Hub(Settings s, Desk& d, Post post, std::ostream& log)
    : settings(std::move(s)),
      desk(d),
      connections(settings.maxConnections),
      sessions(settings.maxSessions, settings.idleSeconds, SteadyMs),
      post_(std::move(post)),
      log_(&log) {}

bool Hub::Claims(const Stage& stage, std::string_view target, Part* part) {
  if (target == stage.PagePath())
    *part = Part::Page;
  else if (target == stage.SocketPath())
    *part = Part::Socket;
  else if (target.starts_with(stage.PicturePrefix()))
    *part = Part::Picture;
  else
    return false;
  return true;
}

Stage* Hub::Find(std::string_view target, Part* part) const {
  for (const auto& stage : stages)
    if (Claims(*stage, target, part)) return stage.get();
  return nullptr;
}

void Hub::Fire(std::function<void()> f) {
  post_([f = std::move(f), alive = alive_] {
    if (*alive) f();
  });
}

void Hub::OnServer(std::function<void()> f) {
  asio::post(ioc, [f = std::move(f), alive = alive_] {
    if (*alive) f();
  });
}

void Hub::Stopping() {
  *alive_ = false;
  stopping_ = true;
}

void Hub::Log(const std::string& line) {
  base::MutexLock lock(logMutex_);
  *log_ << "web: " << line << std::endl;
}

class Server::Impl {
 public:
  Impl(Settings s, Desk& desk, Post post, std::ostream& log)
      : hub(std::move(s), desk, std::move(post), log), listener(hub), poll(hub.ioc) {}
  ~Impl() { Stop(); }

  void Stop() {
    hub.Stopping();
    hub.ioc.stop();
    if (thread.joinable()) thread.join();
  }

  // Every kPollEvery each screen looks at what the panel shows and tells its views.
  void Poll() {
    poll.expires_after(kPollEvery);
    poll.async_wait([this](beast::error_code ec) {
      if (ec) return;
      for (auto& stage : hub.stages) stage->Refresh();
      Poll();
    });
  }

  Hub hub;
  Listener listener;
  asio::steady_timer poll;
  std::thread thread;
};

Server::Server(Settings settings, Desk& desk, Post post, std::ostream& log)
    : impl_(std::make_unique<Impl>(std::move(settings), desk, std::move(post), log)) {}

// Defined here, where Impl is complete, as destroying the unique_ptr requires.
Server::~Server() = default;

bool Server::Show(ScreenRoute route, Screen& screen) {
  if (!route.page.starts_with("/") || Reserved(route.page) || !route.rules ||
      impl_->thread.joinable())
    return false;
  auto stage = std::make_unique<Stage>(impl_->hub, std::move(route), screen);
  for (const auto& other : impl_->hub.stages)
    if (Overlap(*stage, *other) || Overlap(*other, *stage)) return false;
  impl_->hub.stages.push_back(std::move(stage));
  return true;
}

std::string Server::Start() {
  if (std::string why = impl_->listener.Start(); !why.empty()) return why;
  impl_->Poll();
  impl_->thread = std::thread([this] { impl_->hub.ioc.run(); });
  return "";
}

unsigned short Server::Port() const {
  return impl_->listener.Port();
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
