// The server against docs/web-protocol.md, through a real panel and a raw WebSocket client: the
// tables of the document are read from the file, and every row is walked, so that a message or
// a refusal text that the server and the document tell differently fails here. And the screen to
// watch only (/view): its routes, pictures only, every message refused.

#include <gtest/gtest.h>

#include <set>

#include "WebPanel.h"

namespace web_test {
namespace {

// The rows of the table under `heading` in the protocol document: its cells, trimmed.
std::vector<std::vector<std::string>> DocTable(const std::string& heading) {
  const std::string doc = xt_test::ReadAll(xt_test::SourceDir() / "docs/web-protocol.md");
  std::vector<std::vector<std::string>> rows;
  const std::size_t at = doc.find("\n" + heading + "\n");
  if (at == std::string::npos) return rows;
  bool inTable = false;
  for (const std::string& line : xt_test::Lines(doc.substr(at + heading.size() + 2))) {
    if (line.starts_with("#")) break;
    if (!line.starts_with("|")) {
      if (inTable) break;
      continue;
    }
    inTable = true;
    if (line.starts_with("| ---")) continue;
    std::vector<std::string> cells;
    std::size_t from = 1;
    for (std::size_t bar; (bar = line.find(" |", from)) != std::string::npos; from = bar + 2) {
      std::string cell = line.substr(from, bar - from);
      cell.erase(0, cell.find_first_not_of(' '));
      cells.push_back(cell);
    }
    rows.push_back(cells);
  }
  if (!rows.empty()) rows.erase(rows.begin());  // the header
  return rows;
}

// The first `code` span of a cell: `a` of "`a` (then ...)".
std::string Code(const std::string& cell) {
  const std::size_t open = cell.find('`'), close = cell.find('`', open + 1);
  return open == std::string::npos || close == std::string::npos
             ? cell
             : cell.substr(open + 1, close - open - 1);
}

class Protocol : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(panel.ok()) << panel.Output(); }
  unsigned short port() const { return panel.port(); }
  std::string Session(const User& u) { return SignIn(port(), u, panel.Origin()); }
  // A view that has its first frame.
  std::unique_ptr<Socket> Joined(const std::string& token, const std::string& target = "/ws") {
    auto s = std::make_unique<Socket>(port(), token, panel.Origin(), target);
    if (!s->Until("frame")) ADD_FAILURE() << "no frame on " << target;
    return s;
  }
  // The text of the next error the view gets; the types of what came before it in `before`.
  static std::string NextError(Socket& s, std::set<std::string>* before = nullptr) {
    while (auto m = s.Next()) {
      const std::string type = m->value("type", "");
      if (type == "error") return m->value("text", "");
      if (before) before->insert(type);
    }
    return "(closed)";
  }
  WebPanel panel;
};

TEST_F(Protocol, EveryRefusalIsAnsweredWithTheDocumentsText) {
  const std::string anna = Session(kAnna), annaAgain = Session(kAnna), bert = Session(kBert);
  auto worker = Joined(anna), other = Joined(annaAgain), watcher = Joined(bert);
  auto onView = Joined(anna, "/view/ws");
  worker->Send({{"type", "control"}});
  ASSERT_TRUE(worker->Until("state", [](const json& m) { return m["you"]["inControl"] == true; }));

  // Each row of the document's table of refusals, by its first column, and how to meet it.
  struct Case {
    const char* row;
    std::function<std::string()> answer;
  };
  auto send = [](Socket& s, const json& m) {
    s.Send(m);
    return NextError(s);
  };
  const std::vector<Case> cases = {
      {"not a JSON object with a string `type`",
       [&] {
         watcher->SendText("[\"press\"]");
         return NextError(*watcher);
       }},
      {"any message on the view-only screen",
       [&] {
         return send(*onView, {{"type", "press"}, {"x", 1}, {"y", 1}});
       }},
      {"`control` below the control level",
       [&] {
         return send(*watcher, {{"type", "control"}});
       }},
      {"`control` while another browser is in control",
       [&] {
         return send(*other, {{"type", "control"}});
       }},
      {"anything but `control` from a view not in control",
       [&] {
         return send(*watcher, {{"type", "up"}});
       }},
      {"`key` longer than 16 characters",
       [&] {
         return send(*worker, {{"type", "key"}, {"key", std::string(17, '1')}});
       }},
      {"an unknown type, or a known one without its fields",
       [&] {
         return send(*worker, {{"type", "press"}, {"x", 1}});
       }},
      {"more than the rate allows",
       [&] {
         Socket fast(port(), annaAgain, panel.Origin());
         for (int i = 0; i < 400; ++i) fast.Send({{"type", "up"}});
         // Those within the rate are refused as from a view not in control.
         std::string text;
         do text = NextError(fast);
         while (text == "you are not in control");
         return text;
       }},
  };
  const auto rows = DocTable("### Refusals");
  ASSERT_EQ(rows.size(), cases.size()) << "a refusal of the document without its case here";
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    auto c =
        std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return row[0] == k.row; });
    ASSERT_NE(c, cases.end()) << "no case for this row";
    EXPECT_EQ(c->answer(), Code(row[1]));
  }
  // A refusal leaves the views open: the one in control still works the screen.
  worker->Send({{"type", "release"}});
  EXPECT_TRUE(worker->Until("state", [](const json& m) { return m["controller"] == nullptr; }));
}

TEST_F(Protocol, EveryMessageOfAPageIsTakenFromTheViewInControl) {
  auto worker = Joined(Session(kAnna));
  // What each type of the document's table is sent with; taken means no error before the
  // error of the message that follows it.
  const std::map<std::string, json> sent = {
      {"control", {{"type", "control"}}},
      {"press", {{"type", "press"}, {"x", 2}, {"y", 2}}},
      {"up", {{"type", "up"}}},
      {"key", {{"type", "key"}, {"key", "Escape"}}},
      {"answer", {{"type", "answer"}, {"id", 999}, {"button", "OK"}}},
      {"release", {{"type", "release"}}},
  };
  const auto rows = DocTable("### Page to server");
  ASSERT_EQ(rows.size(), sent.size());
  // control first, release last, as a page sends them.
  for (const char* type : {"control", "press", "up", "key", "answer", "release"}) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(std::any_of(rows.begin(), rows.end(), [&](auto& r) { return Code(r[0]) == type; }))
        << "not in the document";
    worker->Send(sent.at(type));
    if (std::string_view(type) == "control") {
      ASSERT_TRUE(
          worker->Until("state", [](const json& m) { return m["you"]["inControl"] == true; }));
    }
    // After release the view no longer works the screen: that refusal shows it was taken.
    worker->Send({{"type", "nothing-of-the-protocol"}});
    EXPECT_EQ(NextError(*worker), std::string_view(type) == "release"
                                      ? "you are not in control"
                                      : "unknown or malformed message");
  }
}

TEST_F(Protocol, TheServersMessagesCarryTheDocumentsFieldsOnTheirScreens) {
  const auto rows = DocTable("### Server to page");
  ASSERT_EQ(rows.size(), 6u);
  std::set<std::string> everywhere, withControl;
  for (const auto& r : rows) (r.back() == "all" ? everywhere : withControl).insert(Code(r[0]));
  EXPECT_EQ(everywhere, (std::set<std::string>{"frame", "changes", "error"}));
  EXPECT_EQ(withControl, (std::set<std::string>{"state", "message", "message-closed"}));

  const std::string anna = Session(kAnna);
  Socket view(port(), anna, panel.Origin());
  const auto state = view.Next();
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["type"], "state") << "first on joining";
  for (const char* field : {"user", "level", "controller", "you"})
    EXPECT_TRUE(state->contains(field)) << field;
  EXPECT_TRUE((*state)["you"].contains("inControl"));
  EXPECT_TRUE((*state)["you"].contains("mayControl"));
  const auto frame = view.Next();
  ASSERT_TRUE(frame);
  EXPECT_EQ((*frame)["type"], "frame") << "then the picture";
  for (const char* field : {"width", "height", "elements"})
    EXPECT_TRUE(frame->contains(field)) << field;
  for (const json& e : (*frame)["elements"])
    for (const char* field : {"id", "x", "y", "w", "h", "ops"})
      ASSERT_TRUE(e.contains(field)) << field;

  // The screen to watch only gets the pictures and no more, whoever works the screen.
  Socket watch(port(), anna, panel.Origin(), "/view/ws");
  const auto first = watch.Next();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["type"], "frame");
  view.Send({{"type", "control"}});
  ASSERT_TRUE(view.Until("frame", [](const json& f) {
    return TextsOf(ElementOf(f, "Header")).find("web: anna") != std::string::npos;
  }));
  watch.Send({{"type", "control"}});
  std::set<std::string> before;
  EXPECT_EQ(NextError(watch, &before), "this screen is for viewing only");
  for (const std::string& type : before) EXPECT_TRUE(everywhere.count(type)) << type;
}

TEST_F(Protocol, TheScreenToWatchHasItsOwnRoutes) {
  const std::string token = Session(kAnna);
  auto get = [&](const std::string& target, bool withCookie) {
    Call c;
    c.target = target;
    if (withCookie) c.headers["Cookie"] = "xt_session=" + token;
    return Https(port(), c);
  };
  EXPECT_EQ(get("/view", false).body, xt_test::ReadAll(panel.root() / "Web/signin.html"));
  EXPECT_EQ(get("/view", true).body, xt_test::ReadAll(panel.root() / "Web/screen.html"));
  EXPECT_EQ(get("/view/ws", true).status, 426);
  EXPECT_EQ(get("/view/other", true).status, 404);
  EXPECT_EQ(UpgradeStatus(port(), "", panel.Origin(), "/view/ws"), 401);
  EXPECT_EQ(UpgradeStatus(port(), token, "https://evil.example", "/view/ws"), 403);
  EXPECT_EQ(UpgradeStatus(port(), token, panel.Origin(), "/view/other"), 404);

  // Its pictures are the screen's, under its own path, for a session only.
  Socket watch(port(), token, panel.Origin(), "/view/ws");
  const auto frame = watch.Until("frame");
  ASSERT_TRUE(frame);
  std::string picture;
  for (const json& e : (*frame)["elements"])
    for (const json& op : e["ops"])
      if (picture.empty() && op.is_array() && op.size() > 5 && op[0] == "image") picture = op[5];
  ASSERT_FALSE(picture.empty()) << "the demo screen shows pictures";
  const Reply png = get("/view/picture/" + picture + ".png", true);
  EXPECT_EQ(png.status, 200);
  EXPECT_EQ(png.Header("content-type"), "image/png");
  EXPECT_EQ(png.body, get("/picture/" + picture + ".png", true).body);
  EXPECT_EQ(get("/view/picture/" + picture + ".png", false).status, 401);
  // Signing out closes the session's views on every screen.
  Call out;
  out.method = http::verb::post;
  out.target = "/signout";
  out.headers = {{"Origin", panel.Origin()}, {"Cookie", "xt_session=" + token}};
  ASSERT_EQ(Https(port(), out).status, 200);
  EXPECT_FALSE(watch.Until("never"));
  EXPECT_EQ(watch.closeCode, static_cast<int>(websocket::close_code::normal));
}

}  // namespace
}  // namespace web_test
