#include "panel/WebScreen.h"

#include <QMetaObject>
#include <cstdio>

#include "host/Host.h"

namespace panel {

namespace {

using nlohmann::json;

// "#rrggbb" of an OLE colour (0x00bbggrr); null for a system colour.
json Colour(const json& value) {
  if (!value.is_number_integer()) return nullptr;
  const long long c = value.get<long long>();
  if (c < 0 || c > 0xffffff) return nullptr;
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(c & 0xff),
                static_cast<unsigned>((c >> 8) & 0xff), static_cast<unsigned>((c >> 16) & 0xff));
  return text;
}

// The text an element shows, by the members that carry one.
std::string ShownText(const json& e) {
  for (const char* member : {"Caption", "Text", "Value", "Bediener", "Banner"}) {
    auto it = e.find(member);
    if (it == e.end()) continue;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
  }
  return "";
}

double Number(const json& e, const char* key) {
  auto it = e.find(key);
  return it != e.end() && it->is_number() ? it->get<double>() : 0.0;
}

void AddElements(const json& elements, const Scale& scale, double ox, double oy,
                 const std::string& prefix, json& out) {
  if (!elements.is_array()) return;
  for (const json& e : elements) {
    if (e.contains("Visible") && e["Visible"] == false) continue;
    std::string id = prefix + e.value("name", std::string("?"));
    if (e.contains("index") && e["index"].is_number_integer())
      id += "(" + std::to_string(e["index"].get<int>()) + ")";
    const double x = ox + Number(e, "Left") / scale.x, y = oy + Number(e, "Top") / scale.y;
    const double w = Number(e, "Width") / scale.x, h = Number(e, "Height") / scale.y;
    const json font = {{"family", e.contains("Font") ? e["Font"].value("Name", "") : ""},
                       {"px", e.contains("Font") ? Number(e["Font"], "Size") * 96 / 72 : 12},
                       {"bold", e.contains("Font") && e["Font"].value("Bold", false)},
                       {"italic", false}};
    json ops = json::array();
    ops.push_back({"rect", x, y, w, h, Colour(e.value("BackColor", json())), nullptr, 1});
    if (const std::string text = ShownText(e); !text.empty())
      ops.push_back({"text", x, y, w, h, text, font, Colour(e.value("ForeColor", json(0))),
                     "center", "middle", false});
    out.push_back({{"id", id}, {"x", x}, {"y", y}, {"w", w}, {"h", h}, {"ops", ops}});
    if (e.contains("elements")) AddElements(e["elements"], scale, x, y, id + ".", out);
  }
}

}  // namespace

json DumpFeed::Frame() {
  json frame = {{"type", "frame"},
                {"width", session_.WidthPx()},
                {"height", session_.HeightPx()},
                {"elements", json::array()}};
  outside::Control* control = session_.Control();
  xtavolin::Library* library = session_.Host().TheLibrary();
  if (!control || !library) return frame;
  const json dump =
      json::parse(host::DumpJson(*control, *library, session_.Installation()), nullptr, false);
  if (!dump.is_object()) return frame;
  frame["elements"].push_back(
      {{"id", "surface"},
       {"x", 0},
       {"y", 0},
       {"w", session_.WidthPx()},
       {"h", session_.HeightPx()},
       {"ops", {{"rect", 0, 0, session_.WidthPx(), session_.HeightPx(), "#c0c0c0", nullptr, 1}}}});
  AddElements(dump.value("elements", json::array()), session_.PixelScale(), 0, 0, "",
              frame["elements"]);
  return frame;
}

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
  session_.ReleasePress();
  Repaint();
}

void WebScreen::Key(const std::string& key) {
  if (boxes_.OpenBox() != 0) return;
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    const int n = std::atoi(key.c_str() + 1);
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
  if (window_) window_->update();
}

web::Post PostTo(QObject* receiver) {
  return [receiver](std::function<void()> f) {
    QMetaObject::invokeMethod(receiver, std::move(f), Qt::QueuedConnection);
  };
}

}  // namespace panel
