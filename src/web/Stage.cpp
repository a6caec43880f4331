// A screen on its routes: its views joining, looking at the screen and bringing the views to
// it (a frame, then only the changes), and the messages of the views by the screen's rules.
#include "web/Stage.h"

#include "web/Frames.h"
#include "web/View.h"

namespace web {

namespace {

using nlohmann::json;

// "/" + "ws" is "/ws", "/view" + "ws" is "/view/ws".
std::string Under(const std::string& page, const char* name) {
  return page + (page.ends_with('/') ? "" : "/") + name;
}

json MessageJson(const OpenMessage& m) {
  return json{{"type", "message"},
              {"id", m.id},
              {"title", m.title},
              {"text", m.text},
              {"buttons", m.buttons}};
}

}  // namespace

Stage::Stage(Hub& hub, ScreenRoute route, Screen& screen)
    : hub_(hub),
      rules_(std::move(route.rules)),
      screen_(screen),
      page_(route.page),
      socket_(Under(route.page, "ws")),
      pictures_(Under(route.page, "picture/")) {}

void Stage::Joined(const std::shared_ptr<View>& view) {
  hub_.Log(view->user + " from " + view->address + " views the screen" +
           (page_ == "/" ? "" : " at " + page_));
  // The first look of the screen before the view is one of those it goes to: the view gets
  // the state first, then the frame, once.
  if (frame_.empty()) Refresh();
  views_.push_back(view);
  if (rules_->ShowsControl()) view->Send(StateFor(*view).dump());
  // The frame can still be empty when the look brought nothing. The view is in the list by now,
  // and SendPictures sends a whole frame as long as none was stored, so it gets its picture with
  // the next look.
  if (!frame_.empty()) view->Send(frame_);
  if (message_ && rules_->ShowsControl()) view->Send(MessageJson(*message_).dump());
}

Stage::Seen Stage::Look() {
  // The first look is number 1, above the initial applied_ of 0, so Apply takes it.
  return Seen{screen_.TheFeed().Frame(), screen_.InControl(), screen_.Message(), ++looked_};
}

void Stage::Refresh() {
  std::erase_if(views_, [](const std::weak_ptr<View>& w) {
    auto v = w.lock();
    return !v || !v->Open();
  });
  // With no views, a frame in hand and the panel in control there is nothing to follow. While a
  // session has control the looks go on even without views, because FollowWorker is what notices
  // that this control has ended.
  if (views_.empty() && !frame_.empty() && controllerId_ == 0) return;
  if (std::optional<Seen> seen = hub_.OnUi([this] { return Look(); })) Apply(*seen);
}

// Counts on the server's thread before posting and down again on the user-interface thread, hence
// the atomic. For a press and its release posted together the count is 2: the press leaves 1 and
// returns, the release leaves 0 and takes the one look, which goes back to the server's thread to
// be applied.
void Stage::Input(std::function<void()> f) {
  ++inputsWaiting_;
  hub_.Fire([this, f = std::move(f)] {
    --inputsWaiting_;
    f();
    if (inputsWaiting_ > 0) return;
    hub_.OnServer([this, seen = Look()] { Apply(seen); });
  });
}

bool Stage::FollowWorker(const Seen& seen) {
  // The controller lost the screen (a touch at the panel, the automatic sign-out), or its
  // session ended for idling: control is the panel's.
  bool changed = false;
  // The first test settles that both are set or both are empty, so worker_ may be dereferenced in
  // the second once seen.worker is set.
  if (seen.worker.has_value() != worker_.has_value() ||
      (seen.worker && (seen.worker->user != worker_->user || seen.worker->from != worker_->from))) {
    worker_ = seen.worker;
    changed = true;
  }
  if (controllerId_ != 0 && !hub_.sessions.IsOpen(controllerId_)) {
    controllerId_ = 0;
    hub_.Fire([this] { screen_.GiveBack(); });
    changed = true;
  }
  if (controllerId_ != 0) {
    bool held = false;
    for (auto& w : views_)
      if (auto v = w.lock(); v && InControl(*v)) held = true;
    // Without a view in control, the session keeps it only while the screen names a worker from
    // elsewhere than the panel. A controller who merely closes the browser page thus stays in
    // control until the session ends or the screen reports the panel or nobody.
    if (!held && !(worker_ && worker_->from != "panel")) {
      controllerId_ = 0;
      changed = true;
    }
  }
  return changed;
}

std::vector<std::shared_ptr<View>> Stage::LiveViews() {
  // A session that ended for idling closes its views: one only watching ends too.
  std::vector<std::shared_ptr<View>> live;
  for (auto& w : views_) {
    auto v = w.lock();
    if (!v || !v->Open()) continue;
    if (hub_.sessions.IsOpen(v->sessionId))
      live.push_back(v);
    else
      v->Close(websocket::close_code::policy_error);
  }
  return live;
}

void Stage::Apply(const Seen& seen) {
  // Looks reach the server by two ways, the wait in Refresh and the post from Input, and may
  // overtake each other. If look 7 was applied first, look 6 is dropped here, so views never step
  // back to an older screen.
  if (seen.number <= applied_) return;
  applied_ = seen.number;
  // Control is settled first because StateFor reads controllerId_ and worker_; the views are
  // sifted next, so that those of ended sessions get none of what follows.
  const bool stateChanged = FollowWorker(seen);
  const std::vector<std::shared_ptr<View>> live = LiveViews();
  if (stateChanged && rules_->ShowsControl())
    for (auto& v : live) v->Send(StateFor(*v).dump());
  SendPictures(seen, live);
  SendMessage(seen, live);
}

// Every open view holds the last frame: it gets only the elements that changed since.
void Stage::SendPictures(const Seen& seen, const std::vector<std::shared_ptr<View>>& live) {
  std::string text = seen.frame.dump();
  if (text == frame_) return;
  // A null here means there is nothing to build on, and the whole frame is sent instead. The
  // changes must be computed before frameJson_ is overwritten, as they are relative to what the
  // views hold.
  const json changes = frame_.empty() ? json() : Changes(frameJson_, seen.frame);
  frame_ = std::move(text);
  frameJson_ = seen.frame;
  const std::string sent = changes.is_null() ? frame_ : changes.dump();
  for (auto& v : live) v->Send(sent);
}

void Stage::SendMessage(const Seen& seen, const std::vector<std::shared_ptr<View>>& live) {
  // Id 0 stands for no message box. Going from box 3 to box 4 sends "message-closed" for 3 and
  // then message 4. The new content is stored before any return, so a view joining later gets it
  // even if the id stayed the same and nothing was sent now.
  const int before = message_ ? message_->id : 0, now = seen.message ? seen.message->id : 0;
  message_ = seen.message;
  if (before == now || !rules_->ShowsControl()) return;
  if (before != 0)
    for (auto& v : live) v->Send(json{{"type", "message-closed"}, {"id", before}}.dump());
  if (now != 0)
    for (auto& v : live) v->Send(MessageJson(*seen.message).dump());
}

void Stage::SignedOut(int id) {
  for (auto& weak : views_)
    if (auto v = weak.lock(); v && v->sessionId == id) v->Close(websocket::close_code::normal);
  // Control is dropped here at once, without waiting for a look; the screen itself follows when
  // the user-interface thread gets to GiveBack.
  if (controllerId_ == id) {
    controllerId_ = 0;
    hub_.Fire([this] { screen_.GiveBack(); });
  }
}

void Stage::Received(View& view, const std::string& text) {
  // The session is checked anew for each message, since it may have ended while the socket stayed
  // open.
  if (!hub_.sessions.Use(view.token)) return view.Close(websocket::close_code::policy_error);
  const json m = json::parse(text, nullptr, false);
  auto refuse = [&](const std::string& why) {
    view.Send(json{{"type", "error"}, {"text", why}}.dump());
  };
  if (!m.is_object() || !m.contains("type") || !m["type"].is_string())
    return refuse("a message is an object with a \"type\"");
  const std::string type = m["type"];
  // The rules are asked before the form is checked, so a view without the right to act gets their
  // reason even for a malformed message. An empty reason means allowed.
  if (const std::string why = rules_->Refusal(type, StandingOf(view)); !why.empty())
    return refuse(why);
  if (type == "control") return TakeControl(view);
  // The size counts bytes, not characters: 16 pass, 17 are refused.
  if (type == "key" && m.contains("key") && m["key"].is_string() &&
      m["key"].get_ref<const std::string&>().size() > 16)
    return refuse("no such key");
  if (!Work(m)) refuse("unknown or malformed message");
}

void Stage::TakeControl(View& view) {
  // Copies, because the posted call may run after the view is gone.
  const std::string user = view.user, from = view.address;
  const int level = view.level;
  controllerId_ = view.sessionId;
  hub_.Fire([this, user, from, level] { screen_.TakeControl(user, level, from); });
  hub_.Log(user + " from " + from + " takes control");
  // An empty worker_ differs from any worker the look reports, so FollowWorker sees a change even
  // when the same user takes control again from the same address.
  worker_.reset();  // the next refresh sends every view the new state
  Refresh();
}

bool Stage::Work(const json& m) {
  const std::string type = m["type"];
  // These helpers test presence and type before any get, which would throw on a mismatch.
  // Coordinates may be fractions and are cut to whole numbers, 12.7 to 12, while the id of an
  // answer must be an integer.
  auto number = [&](const char* k) { return m.contains(k) && m[k].is_number(); };
  auto integer = [&](const char* k) { return m.contains(k) && m[k].is_number_integer(); };
  auto text = [&](const char* k) { return m.contains(k) && m[k].is_string(); };
  if (type == "release") {
    // Cleared before the screen is told, so a further message of this view is already judged as
    // one not in control.
    controllerId_ = 0;
    Input([this] { screen_.GiveBack(); });
  } else if (type == "press" && number("x") && number("y")) {
    const int x = m["x"].get<int>(), y = m["y"].get<int>();
    Input([this, x, y] { screen_.Press(x, y); });
  } else if (type == "up") {
    Input([this] { screen_.Up(); });
  } else if (type == "key" && text("key")) {
    const std::string key = m["key"];
    Input([this, key] { screen_.Key(key); });
  } else if (type == "answer" && integer("id") && text("button")) {
    const int id = m["id"];
    const std::string button = m["button"];
    Input([this, id, button] { screen_.Answer(id, button); });
  } else {
    return false;
  }
  return true;
}

// Both sides must agree: the server's record of the session and the worker the screen last
// reported. Between taking control and the next look worker_ is empty, and no view counts as in
// control.
bool Stage::InControl(const View& view) const {
  return controllerId_ == view.sessionId && worker_ && worker_->user == view.user &&
         worker_->from == view.address;
}

// The last value says that another session, still open, has control; an ended one does not count,
// even before FollowWorker has cleared it.
Standing Stage::StandingOf(const View& view) const {
  return Standing{
      view.level, hub_.settings.controlLevel, InControl(view),
      controllerId_ != 0 && controllerId_ != view.sessionId && hub_.sessions.IsOpen(controllerId_)};
}

json Stage::StateFor(const View& view) const {
  json controller = nullptr;
  if (worker_) controller = {{"user", worker_->user}, {"from", worker_->from}};
  return json{
      {"type", "state"},
      {"user", view.user},
      {"level", view.level},
      {"controller", controller},
      {"you",
       {{"inControl", InControl(view)}, {"mayControl", rules_->MayControl(StandingOf(view))}}}};
}

}  // namespace web
