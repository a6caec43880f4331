// Which routes a screen may be shown on: Server::Show refuses a page that is not absolute, one
// of the server's own, or one whose page or WebSocket another screen answers already. No panel
// is needed: Show looks at the routes only, before the server starts.

#include <gtest/gtest.h>

#include <sstream>

#include "web/Server.h"

namespace {

// A screen that is shown and never looked at: Show calls none of its members.
class Unseen final : public web::Screen, public web::Desk {
 public:
  web::Feed& TheFeed() override { std::abort(); }
  std::optional<web::Controller> InControl() override { return std::nullopt; }
  void TakeControl(const std::string&, int, const std::string&) override {}
  void GiveBack() override {}
  void Press(int, int) override {}
  void Up() override {}
  void Key(const std::string&) override {}
  std::optional<web::OpenMessage> Message() override { return std::nullopt; }
  void Answer(int, const std::string&) override {}
  xtavolin::SignInAttempt Check(std::string_view, std::string_view, std::string_view) override {
    return {};
  }
  void Refused(const xtavolin::SignInAttempt&) override {}
};

TEST(WebRoutes, AScreenIsShownOnlyWhereNoOtherRouteIs) {
  Unseen screen;
  std::ostringstream log;
  web::Server server(
      {}, screen, [](std::function<void()>) {}, log);
  struct Case {
    const char* name;
    std::string page;
    std::shared_ptr<const web::Rules> rules;
    bool shown;
  } cases[] = {
      {"the presets screen", "/", web::WithControl(), true},
      {"a second screen to watch", "/view", web::ViewOnly(), true},
      {"a third below another path", "/hall/", web::ViewOnly(), true},
      {"a page taken", "/view", web::ViewOnly(), false},
      {"another screen's WebSocket", "/ws", web::ViewOnly(), false},
      {"a page among another's pictures", "/picture/x", web::ViewOnly(), false},
      {"a page that is another's WebSocket", "/hall/ws", web::ViewOnly(), false},
      {"a page whose own route comes first", "/door/ws", web::ViewOnly(), true},
      {"a screen whose WebSocket is another's page", "/door", web::ViewOnly(), false},
      {"no absolute path", "view2", web::ViewOnly(), false},
      {"the sign-in", "/signin", web::ViewOnly(), false},
      {"the sign-out", "/signout", web::ViewOnly(), false},
      {"the static files", "/static/x", web::ViewOnly(), false},
      {"without rules", "/free", nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(server.Show({c.page, c.rules}, screen), c.shown) << c.name;
}

}  // namespace
