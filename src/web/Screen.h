#pragma once
// What the web server needs of its host: a screen to show and work (Screen) and the sign-in
// checks (Desk). Every member of Screen runs on the host's user-interface thread (the server
// posts it there); Desk::Check runs on the server's thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/Library.h"
#include "web/Feed.h"

namespace web {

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

// A screen the server shows on one or more of its routes.
class Screen {
 public:
  virtual ~Screen() = default;
  virtual Feed& TheFeed() = 0;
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

// The sign-in of the server's browsers, for every screen alike.
class Desk {
 public:
  virtual ~Desk() = default;
  // A sign-in check from `source` (the browser's address), on the server's thread.
  virtual xtavolin::SignInAttempt Check(std::string_view name, std::string_view password,
                                        std::string_view source) = 0;
  // A refused sign-in, for the audit log; on the user-interface thread.
  virtual void Refused(const xtavolin::SignInAttempt& attempt) = 0;
};

}  // namespace web
