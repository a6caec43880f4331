#pragma once
// The web view's server: HTTPS and WebSocket (Boost.Beast over Boost.Asio and OpenSSL) on one
// thread of its own. It serves the sign-in and the screen's page from the installation's Web/
// folder by an exact list of names, signs users in with the installation's users (lockout per
// user and source), keeps their sessions, and streams the screen over /ws to every signed-in
// browser; one of them at a time may take control. Everything that touches the screen runs
// on the host's user-interface thread: the server posts it there through `post` and waits.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "library/Library.h"
#include "web/Feed.h"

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

// Who works the screen while a browser does.
struct Controller {
  std::string user, from;
};

// An open message box as the browser shows it.
struct OpenMessage {
  int id = 0;
  std::string title, text;
  std::vector<std::string> buttons;
};

// What the server needs of the screen. Every member but Check runs on the user-interface thread.
class Screen {
 public:
  virtual ~Screen() = default;
  virtual Feed& TheFeed() = 0;
  // A sign-in check from `source` (the browser's address), on the server's thread.
  virtual xtavolin::SignInAttempt Check(std::string_view name, std::string_view password,
                                        std::string_view source) = 0;
  // A refused sign-in, for the audit log.
  virtual void Refused(const xtavolin::SignInAttempt& attempt) = 0;
  // The browser in control, or nullopt while the panel is.
  virtual std::optional<Controller> InControl() = 0;
  virtual void TakeControl(const std::string& user, int level, const std::string& from) = 0;
  // The browser gives control back to the panel.
  virtual void GiveBack() = 0;
  // Input of the browser in control (pixels of the layout; keys as the protocol names them).
  virtual void Press(int x, int y) = 0;
  virtual void Up() = 0;
  virtual void Key(const std::string& key) = 0;
  virtual std::optional<OpenMessage> Message() = 0;
  virtual void Answer(int id, const std::string& button) = 0;
};

// Runs a function on the user-interface thread, soon (never at once on the calling thread).
using Post = std::function<void(std::function<void()>)>;

class Server {
 public:
  // `log` gets the server's lines (listening, the fingerprint, sign-ins); never a password or
  // a session token.
  Server(Settings settings, Screen& screen, Post post, std::ostream& log);
  ~Server();  // stops
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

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
