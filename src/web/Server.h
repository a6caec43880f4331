#pragma once
// The web view's server: HTTPS and WebSocket (Boost.Beast over Boost.Asio and OpenSSL) on one
// thread of its own. It serves the sign-in and the screens' pages from the installation's Web/
// folder by an exact list of names, signs users in through the host's Desk (lockout per user
// and source), keeps their sessions, and streams each screen shown on it to every signed-in
// browser on that screen's routes. What a browser may do there is the screen's Rules (one of
// them at a time may take control of the presets screen). Everything that touches a screen
// runs on the host's user-interface thread: the server posts it there through `post`. The
// messages are those of docs/web-protocol.md.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "web/Rules.h"
#include "web/Screen.h"

namespace web {

struct Settings {
  std::string address = "127.0.0.1";  // where to listen
  unsigned short port = 0;            // 0: a free port (Port() says which)
  std::filesystem::path webFolder;    // the installation's Web/ folder
  std::filesystem::path cert, key;    // PEM; made at the first start when both are missing
  int viewLevel = 0;                  // the level a user needs to sign in here
  int controlLevel = 1;               // and to take control
  int maxSessions = 8;
  int idleSeconds = 300;  // a session without use ends; so does control without input
  std::size_t maxBodyBytes = 4096;
  std::size_t maxMessageBytes = 4096;
  int maxMessagesPerSecond = 40;  // per WebSocket, with a burst of twice as many
  int maxConnections = 64;
};

// Where a screen is shown and what its views may do. The page is at `page` ("/", "/view"),
// its WebSocket at `page` + "ws" and its pictures under `page` + "picture/" (with a "/" between
// when `page` has none at its end): "/ws", "/view/ws", "/view/picture/ID.png".
struct ScreenRoute {
  std::string page;
  std::shared_ptr<const Rules> rules;
};

// Runs a function on the user-interface thread, soon (never at once on the calling thread).
using Post = std::function<void(std::function<void()>)>;

class Server {
 public:
  // `log` gets the server's lines (listening, the fingerprint, sign-ins); never a password or
  // a session token.
  Server(Settings settings, Desk& desk, Post post, std::ostream& log);
  ~Server();  // stops
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Shows `screen` on `route`, before Start. False (and nothing shown) when the page is no
  // absolute path, is one of the server's own (/signin, /signout, /static...), has no rules,
  // one of its routes is another screen's, or the server runs already. Control is kept per
  // route: a screen is worked from one route at most, its others take rules that never give
  // control (ViewOnly).
  [[nodiscard]] bool Show(ScreenRoute route, Screen& screen);
  // Prepares the certificate, binds and starts the server's thread. "" on success, else why.
  std::string Start();
  // The port it listens on once started.
  unsigned short Port() const;
  // Stops the thread; call on the user-interface thread. The work it posted and that has not
  // run yet does nothing.
  void Stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// "ADDRESS:PORT" ("127.0.0.1:8443", "[::1]:8443", ":8443" for every address); false when it is
// none.
bool ParseListen(std::string_view text, std::string* address, unsigned short* port);

}  // namespace web
