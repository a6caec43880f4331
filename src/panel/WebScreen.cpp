/*
 * Carries a browser's sign-in, control and input to the session, its sign-in desk and the message
 * boxes. The desk is looked up on each call and may be null: checks then answer Unavailable,
 * nobody is in control and handing over does nothing.
 */
#include "panel/WebScreen.h"

#include <QMetaObject>
#include <cstdio>

#include "host/Host.h"

namespace panel {

WebScreen::WebScreen(Session& session, web::Feed& feed, PanelMessageBox& boxes, QWidget* window)
    : session_(session), feed_(feed), boxes_(boxes), window_(window) {}

xtavolin::SignInAttempt WebScreen::Check(std::string_view name, std::string_view password,
                                         std::string_view source) {
  xtavolin::SignInDesk* desk = session_.Desk();
  if (!desk) return {xtavolin::SignInAttempt::Verdict::Unavailable, "", 0, false, 0, "no desk"};
  return desk->CheckFrom(name, password, source);
}

void WebScreen::Refused(const xtavolin::SignInAttempt& attempt) {
  if (xtavolin::SignInDesk* desk = session_.Desk()) desk->Complete(attempt);
}

std::optional<web::Controller> WebScreen::InControl() {
  xtavolin::SignInDesk* desk = session_.Desk();
  if (!desk || desk->User().empty()) return std::nullopt;
  return web::Controller{desk->User(), desk->From()};
}

void WebScreen::TakeControl(const std::string& user, int level, const std::string& from) {
  if (xtavolin::SignInDesk* desk = session_.Desk()) desk->HandOver(user, level, from);
  Repaint();
}

void WebScreen::GiveBack() {
  if (xtavolin::SignInDesk* desk = session_.Desk()) desk->TakeBack("operator");
  Repaint();
}

void WebScreen::Press(int x, int y) {
  if (boxes_.OpenBox() != 0) return;  // a message box waits for its answer first
  session_.PressAt(x, y);
  session_.KeepLimitInputAside();
  Repaint();
}

void WebScreen::Up() {
  // Not held back by an open message box, unlike Press and Key, so a press begun before the box
  // opened can still end.
  session_.ReleasePress();
  Repaint();
}

void WebScreen::Key(const std::string& key) {
  if (boxes_.OpenBox() != 0) return;
  // A lone "F" is too short for this branch and is typed as a letter.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    const int n = std::atoi(key.c_str() + 1);
    // Comparing the number's text refuses "F05" and "F1x", which atoi reads as 5 and 1; these and
    // "F12" do nothing.
    if (n >= 1 && n <= 11 && std::to_string(n) == key.substr(1)) session_.FunctionKey(n);
  } else {
    session_.TypeKey(key);
  }
  session_.KeepLimitInputAside();
  Repaint();
}

std::optional<web::OpenMessage> WebScreen::Message() {
  const int id = boxes_.OpenBox();
  if (id == 0) return std::nullopt;
  return web::OpenMessage{id, "", boxes_.lastText, {"OK"}};
}

void WebScreen::Answer(int id, const std::string& button) {
  if (button == "OK") boxes_.Answer(id);
}

void WebScreen::Repaint() {
  // update() only schedules the paint, so several inputs in a row can share one.
  if (window_) window_->update();
}

web::Post PostTo(QObject* receiver) {
  return [receiver](std::function<void()> f) {
    // Queued even when called on the receiver's own thread, so f never runs inside the caller; the
    // receiver must still exist at the call.
    QMetaObject::invokeMethod(receiver, std::move(f), Qt::QueuedConnection);
  };
}

}  // namespace panel
