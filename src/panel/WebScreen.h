#pragma once
// The panel's screen as the web server sees it (web::Screen and web::Desk): sign-in checks
// through the library's sign-in desk with the browser's address as the source, control handed
// to a browser and back through the desk, browser input through the same session calls as the
// window's, and the open message box.

#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "panel/PanelWindow.h"
#include "panel/Session.h"
#include "web/Server.h"

namespace panel {

class WebScreen final : public web::Screen, public web::Desk {
 public:
  // `feed` is what the server streams; `boxes` the panel's message boxes; `window` is painted
  // again after browser input (null without a window).
  WebScreen(Session& session, web::Feed& feed, PanelMessageBox& boxes, QWidget* window);

  web::Feed& TheFeed() override { return feed_; }
  xtavolin::SignInAttempt Check(std::string_view name, std::string_view password,
                                std::string_view source) override;
  void Refused(const xtavolin::SignInAttempt& attempt) override;
  std::optional<web::Controller> InControl() override;
  void TakeControl(const std::string& user, int level, const std::string& from) override;
  void GiveBack() override;
  void Press(int x, int y) override;
  void Up() override;
  void Key(const std::string& key) override;
  std::optional<web::OpenMessage> Message() override;
  void Answer(int id, const std::string& button) override;

 private:
  void Repaint();

  Session& session_;
  web::Feed& feed_;
  PanelMessageBox& boxes_;
  QWidget* window_;
};

// Runs functions on the thread of `receiver` (the user-interface thread), queued.
web::Post PostTo(QObject* receiver);

}  // namespace panel
