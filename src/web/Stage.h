#pragma once
// One screen as the server shows it on its routes: its views (the WebSockets of signed-in
// browsers), what they were sent last (frame, state, message box) and which session works it.
// What a view may do is the screen's Rules. The server's thread, but for Look, which runs on the
// user-interface thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "web/Hub.h"

namespace web {

class View;

class Stage {
 public:
  // `route.page` is an absolute path; `screen` outlives the stage.
  Stage(Hub& hub, ScreenRoute route, Screen& screen);

  const std::string& PagePath() const { return page_; }
  const std::string& SocketPath() const { return socket_; }
  const std::string& PicturePrefix() const { return pictures_; }
  Screen& TheScreen() { return screen_; }

  // A view opened: it gets what the screen shows now.
  void Joined(const std::shared_ptr<View>& view);
  // A message of `view`: taken when its form and the screen's rules allow it, else answered
  // with an "error".
  void Received(View& view, const std::string& text);
  // The session `id` signed out: its views close, and its control goes back to the panel.
  void SignedOut(int id);
  // Looks at the screen (waiting for the user-interface thread) and brings every view to it.
  void Refresh();

 private:
  // What the screen shows now; on the user-interface thread.
  struct Seen {
    nlohmann::json frame;
    std::optional<Controller> worker;
    std::optional<OpenMessage> message;
    std::uint64_t number = 0;  // in the order looked at
  };
  Seen Look();
  // Brings every view to `seen` (unless a later look was applied already).
  void Apply(const Seen& seen);
  // Who works the screen now, as far as the server knows; true when that changed.
  bool FollowWorker(const Seen& seen);
  // The views whose sessions are open; those of ended sessions are closed.
  std::vector<std::shared_ptr<View>> LiveViews();
  void SendPictures(const Seen& seen, const std::vector<std::shared_ptr<View>>& live);
  void SendMessage(const Seen& seen, const std::vector<std::shared_ptr<View>>& live);
  // Runs input `f` on the user-interface thread without waiting, as Hub::Fire does; the screen
  // is looked at once no more input waits behind it there, so that a burst of input (a press
  // and its release) costs one frame, and the views get it without a poll.
  void Input(std::function<void()> f);
  void TakeControl(View& view);
  // The message `m` of the view in control; false when it has no known type and form.
  bool Work(const nlohmann::json& m);
  nlohmann::json StateFor(const View& view) const;
  bool InControl(const View& view) const;
  Standing StandingOf(const View& view) const;

  Hub& hub_;
  const std::shared_ptr<const Rules> rules_;
  Screen& screen_;
  const std::string page_, socket_, pictures_;
  std::vector<std::weak_ptr<View>> views_;
  int controllerId_ = 0;  // the session in control; 0 the panel
  std::optional<Controller> worker_;
  std::string frame_;         // the last frame sent
  nlohmann::json frameJson_;  // the same, for the changes to the next
  std::optional<OpenMessage> message_;
  std::atomic<int> inputsWaiting_{0};  // posted by Input, not run yet
  std::uint64_t looked_ = 0;           // user-interface thread
  std::uint64_t applied_ = 0;
};

}  // namespace web
