// The web view as a browser meets it: a real xtavolin-panel without a window on a copy of the
// demo installation, reached over real TLS. Every refusal of the security rules, the sign-in
// with its lockout per source, the sessions' end and limits, control of the screen handed to
// one browser, a value entered and saved from it, and a message box answered there.

#include <gtest/gtest.h>

#include "WebPanel.h"

namespace web_test {
namespace {

// Compared as a whole string, so a change in the order or spacing of the server's header fails the
// test as much as a changed rule.
constexpr const char* kPolicy =
    "default-src 'self'; img-src 'self' data:; connect-src 'self'; frame-ancestors 'none'; "
    "base-uri 'none'; form-action 'self'";

// GoogleTest makes a new fixture for each test, and with it a new panel process, installation copy
// and port. Lockouts, sessions and log entries of one test therefore never reach another.
class WebView : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body. The port stays 0 when the panel ended, or kPatience
  // ran out, before it announced its address.
  void SetUp() override { ASSERT_TRUE(panel.ok()) << panel.Output(); }
  unsigned short port() const { return panel.port(); }
  // A correct sign-in that is not sent yet, so that a test can spoil one part of it and leave the
  // rest right.
  Call SignInCall(const User& u) const {
    Call c;
    c.method = http::verb::post;
    c.target = "/signin";
    c.body = json{{"user", u.name}, {"password", u.password}}.dump();
    c.headers["Origin"] = panel.Origin();
    return c;
  }
  WebPanel panel;
};

TEST_F(WebView, TheSignInPageComesWithoutASessionAndTheScreenWithOne) {
  // The empty Call is a GET of / without a cookie. The same target brings the sign-in page here
  // and the screen further down, where only the cookie differs.
  const Reply before = Https(port(), {});
  EXPECT_EQ(before.status, 200);
  EXPECT_EQ(before.body, xt_test::ReadAll(panel.root() / "Web/signin.html"));
  const std::string token = SignIn(port(), kAnna, panel.Origin());
  ASSERT_FALSE(token.empty()) << panel.Output();
  Call withCookie;
  withCookie.headers["Cookie"] = "xt_session=" + token;
  const Reply after = Https(port(), withCookie);
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.body, xt_test::ReadAll(panel.root() / "Web/screen.html"));
  struct Case {
    const char* target;
    const char* file;
  } files[] = {{"/static/signin.js", "signin.js"},
               {"/static/screen.js", "screen.js"},
               {"/static/screen.css", "screen.css"}};
  // None of these requests carries a cookie, so the three files have to come without a session.
  for (const Case& f : files) {
    SCOPED_TRACE(f.target);
    Call c;
    c.target = f.target;
    const Reply r = Https(port(), c);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, xt_test::ReadAll(panel.root() / "Web" / f.file));
  }
}

TEST_F(WebView, EveryAnswerHasTheSecurityHeadersAndTheCookieItsFlags) {
  Reply signedIn;
  std::string printed;
  SignIn(port(), kAnna, panel.Origin(), &signedIn);
  ASSERT_EQ(signedIn.status, 200) << signedIn.body;
  // regex_match has to cover the whole header: a missing flag, an additional one or another order
  // fails. The token is 64 lower-case hex digits, the form SignIn looks for too.
  EXPECT_TRUE(std::regex_match(
      signedIn.Header("set-cookie"),
      std::regex("xt_session=[0-9a-f]{64}; Secure; HttpOnly; SameSite=Strict; Path=/")))
      << signedIn.Header("set-cookie");
  // Https fills `printed` with the SHA-256 fingerprint of the certificate that the server
  // presented in this handshake.
  const Reply page = Https(port(), {}, &printed);
  // One answer to a POST and one page: the headers may not depend on the kind of answer.
  for (const Reply* r : std::vector<const Reply*>{&signedIn, &page}) {
    EXPECT_EQ(r->Header("content-security-policy"), kPolicy);
    EXPECT_EQ(r->Header("x-content-type-options"), "nosniff");
    EXPECT_EQ(r->Header("referrer-policy"), "no-referrer");
    EXPECT_EQ(r->Header("cache-control"), "no-store");
    EXPECT_NE(r->Header("strict-transport-security").find("max-age="), std::string::npos);
  }
  // The certificate made at the start is the one whose fingerprint the panel printed.
  EXPECT_EQ(printed, panel.Fingerprint()) << panel.Output();
  // Fingerprint() gives an empty string when the output has none, and `printed` stays empty when
  // no certificate was read. Without this line two empty strings would count as a match.
  EXPECT_FALSE(printed.empty());
  const auto perms = fs::status(panel.root() / "Web/tls/key.pem").permissions();
  // No bit for group or others may be set. Mode 0600 leaves 0 under the mask and passes; 0640
  // leaves 0040 and fails.
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST_F(WebView, RequestsAgainstTheRulesAreRefused) {
  const std::string token = SignIn(port(), kAnna, panel.Origin());
  ASSERT_FALSE(token.empty());
  const std::string cookie = "xt_session=" + token;
  auto get = [&](const std::string& target, bool withCookie) {
    Call c;
    c.target = target;
    if (withCookie) c.headers["Cookie"] = cookie;
    return Https(port(), c).status;
  };
  // An origin of nullopt drops the header altogether, which is not the same as sending a wrong
  // one. An empty body keeps the correct JSON of SignInCall, so each case differs from a good
  // sign-in in one point only.
  auto signIn = [&](std::optional<std::string> origin, std::string body) {
    Call c = SignInCall(kAnna);
    if (origin)
      c.headers["Origin"] = *origin;
    else
      c.headers.erase("Origin");
    if (!body.empty()) c.body = body;
    return Https(port(), c).status;
  };
  // The password alone has 5000 characters, so the body is past 4096 bytes whatever the JSON
  // around it adds, and it is still valid JSON: only its size can be the reason for the 413.
  const std::string tooBig = json{{"user", "anna"}, {"password", std::string(5000, 'x')}}.dump();
  struct Case {
    const char* name;
    // A function and not a finished status, so that the request goes out inside the loop, under
    // the SCOPED_TRACE with the name of its case.
    std::function<int()> status;
    int expected;
  } cases[] = {
      {"a file not on the list", [&] { return get("/static/runtime.ini", true); }, 404},
      {"a path out of the folder", [&] { return get("/static/../runtime.ini", true); }, 404},
      {"a page by its file name", [&] { return get("/static/signin.html", true); }, 404},
      {"the installation's files", [&] { return get("/runtime.ini", true); }, 404},
      {"a picture without a session", [&] { return get("/picture/p1.png", false); }, 401},
      {"the WebSocket as a page", [&] { return get("/ws", true); }, 426},
      {"a sign-in without Origin", [&] { return signIn(std::nullopt, ""); }, 403},
      {"a sign-in from a foreign page", [&] { return signIn("https://evil.example", ""); }, 403},
      {"a sign-in over plain http", [&] { return signIn("http://" + panel.Host(), ""); }, 403},
      {"a sign-in body over 4 KiB", [&] { return signIn(panel.Origin(), tooBig); }, 413},
      {"a sign-in that is no JSON", [&] { return signIn(panel.Origin(), "user=anna"); }, 400},
      {"a sign-out from a foreign page",
       [&] {
         // The cookie is valid, which leaves the foreign Origin as the only ground for the 403.
         // Were this sign-out carried out, the later cases that rely on the same session would
         // fail.
         Call c;
         c.method = http::verb::post;
         c.target = "/signout";
         c.headers = {{"Origin", "https://evil.example"}, {"Cookie", cookie}};
         return Https(port(), c).status;
       },
       403},
      {"a WebSocket without a cookie", [&] { return UpgradeStatus(port(), "", panel.Origin()); },
       401},
      {"a WebSocket with a made-up session",
       [&] { return UpgradeStatus(port(), std::string(64, 'a'), panel.Origin()); }, 401},
      {"a WebSocket from a foreign page",
       [&] { return UpgradeStatus(port(), token, "https://evil.example"); }, 403},
      {"a WebSocket without Origin", [&] { return UpgradeStatus(port(), token, ""); }, 403},
      {"a WebSocket with the session", [&] { return Socket(port(), token, panel.Origin()).status; },
       101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.status(), c.expected);
  }
  // The session that was refused nothing is still the user's.
  EXPECT_EQ(get("/", true), 200);
}

TEST_F(WebView, PlainHttpGetsOnlyARedirectToHttps) {
  // Bodies at and past the server's body limit (4096) and a length only announced: each gets
  // the redirect, none a reset in its place.
  struct Case {
    const char* name;
    std::string request;
  };
  const std::string host = "Host: " + panel.Host() + "\r\n";
  // `announced` goes into Content-Length and `sent` is the number of bytes that really follow.
  // With 10000000 and 100 the server has to answer without the rest, because the client sends no
  // more and just waits for the reply.
  const auto post = [&](std::size_t announced, std::size_t sent) {
    return "POST /signin HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n" +
           "Content-Length: " + std::to_string(announced) + "\r\n\r\n" + std::string(sent, 'x');
  };
  const std::vector<Case> cases = {
      {"a get without a body", "GET /signin HTTP/1.1\r\n" + host + "\r\n"},
      {"a body of 4 KiB", post(4096, 4096)},
      {"a body of 64 KiB", post(65536, 65536)},
      {"a body of 10 MB announced, 100 bytes sent", post(10000000, 100)},
  };
  for (const Case& c : cases) {
    asio::io_context ioc;
    tcp::socket socket(ioc);
    Connect(socket, port(), "127.0.0.1");
    // Written in the clear to the port that otherwise speaks TLS, so the server has to recognise
    // plain HTTP there.
    asio::write(socket, asio::buffer(c.request));
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    beast::error_code ec;
    http::read(socket, buffer, res, ec);
    ASSERT_FALSE(ec) << c.name << ": " << ec.message();
    EXPECT_EQ(res.result_int(), 308u) << c.name;
    // The redirect leads to the root and not to the requested path: all these requests ask for
    // /signin.
    EXPECT_EQ(std::string(res[http::field::location]), "https://" + panel.Host() + "/") << c.name;
    EXPECT_EQ(res.body(), "") << c.name;
  }
}

TEST_F(WebView, WrongPasswordsLockThatUserAtThatSourceOnly) {
  User wrong = kAnna;
  wrong.password = "falsch";
  Reply r;
  // WebPanel sets lock_failures = 3. Failures 1 and 2 are therefore still answered with 401, and
  // the third one already gets the 429.
  for (int i = 1; i <= 2; ++i) {
    SignIn(port(), wrong, panel.Origin(), &r);
    EXPECT_EQ(r.status, 401) << i;
    EXPECT_EQ(r.Json().value("error", ""), "Unknown user or wrong password.");
  }
  SignIn(port(), wrong, panel.Origin(), &r);
  EXPECT_EQ(r.status, 429) << "the third failure locks";
  EXPECT_EQ(SignIn(port(), kAnna, panel.Origin(), &r), "");
  EXPECT_EQ(r.status, 429) << "not even the right password signs in from there";
  // The wait counts down from lock_seconds = 600. A bound of 500 leaves a slow run 100 seconds and
  // still tells this lock from a short one.
  EXPECT_GT(r.Json().value("retryAfter", 0), 500);

  // Another address, and the panel itself, are not locked out by the browser's failures.
  EXPECT_NE(SignIn(port(), kAnna, panel.Origin(), &r, "127.0.0.2"), "") << r.body;
  const std::string lockout = xt_test::ReadAll(panel.root() / "Users/lockout.json");
  EXPECT_EQ(lockout.find("anna"), std::string::npos) << lockout;
  // A name that is no user looks the same.
  SignIn(port(), User{"nobody", "falsch", 0}, panel.Origin(), &r);
  // Same status and same text as for anna's first wrong passwords; a difference would tell a
  // stranger which names exist.
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.Json().value("error", ""), "Unknown user or wrong password.");
}

TEST_F(WebView, NeitherPasswordNorSessionReachesTheLog) {
  Reply r;
  const std::string token = SignIn(port(), kAnna, panel.Origin(), &r);
  ASSERT_FALSE(token.empty());
  User wrong = kBert;
  // A text found nowhere else, so a hit in the log could only come from this attempt.
  wrong.password = "Geheim-Versuch-42";
  SignIn(port(), wrong, panel.Origin());
  Socket viewer(port(), token, panel.Origin());
  // Waiting for the frame makes sure that the upgrade, whose cookie carries the token, has been
  // handled before the logs are read.
  ASSERT_TRUE(viewer.Until("frame"));
  const std::string out = panel.Output() + xt_test::ReadAll(panel.root() / "Parameter/Program.log");
  // Shows that the sign-in was logged at all. Without it an empty log would pass the search for
  // secrets below.
  EXPECT_NE(out.find("signed in: anna from 127.0.0.1"), std::string::npos) << out;
  for (const std::string& secret : {kAnna.password, wrong.password, token})
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
}

TEST_F(WebView, ASignedOutSessionOpensNothingAgain) {
  const std::string token = SignIn(port(), kAnna, panel.Origin());
  ASSERT_FALSE(token.empty());
  // Opened before the sign-out, to see that ending the session also reaches a connection that is
  // already accepted.
  Socket live(port(), token, panel.Origin());
  ASSERT_TRUE(live.open);
  Call out;
  out.method = http::verb::post;
  out.target = "/signout";
  out.headers = {{"Origin", panel.Origin()}, {"Cookie", "xt_session=" + token}};
  const Reply r = Https(port(), out);
  EXPECT_EQ(r.status, 200);
  // An empty value with Max-Age=0 makes the browser drop its cookie. That the server has forgotten
  // the session as well is shown below, where the old token is sent again.
  EXPECT_NE(r.Header("set-cookie").find("xt_session=;"), std::string::npos);
  EXPECT_NE(r.Header("set-cookie").find("Max-Age=0"), std::string::npos);
  // No message is expected to have the type "never", so Until reads on to the end of the
  // connection. It gives nullopt after kPatience as well, which is why the close code is checked
  // next.
  EXPECT_FALSE(live.Until("never")) << "the open WebSocket of the session is closed";
  EXPECT_EQ(live.closeCode, static_cast<int>(websocket::close_code::normal));
  EXPECT_EQ(UpgradeStatus(port(), token, panel.Origin()), 401);
  EXPECT_FALSE(Socket(port(), token, panel.Origin()).open);
  Call page;
  page.headers["Cookie"] = "xt_session=" + token;
  EXPECT_EQ(Https(port(), page).body, xt_test::ReadAll(panel.root() / "Web/signin.html"));
}

TEST_F(WebView, WebSocketMessagesTooBigOrTooFastCloseTheSocket) {
  const std::string token = SignIn(port(), kAnna, panel.Origin());
  Socket big(port(), token, panel.Origin());
  ASSERT_TRUE(big.Until("frame"));
  // Valid JSON of a type the server knows, so that its size is the only thing wrong with it.
  big.SendText(json{{"type", "key"}, {"key", std::string(5000, '1')}}.dump());
  EXPECT_FALSE(big.Until("never"));
  EXPECT_EQ(big.closeCode, static_cast<int>(websocket::close_code::too_big));

  // The same token opens a second socket: closing the first one for its message did not end the
  // session.
  Socket fast(port(), token, panel.Origin());
  ASSERT_TRUE(fast.Until("frame"));
  // Sent without a pause and without reading in between. Send ignores write errors, so the loop
  // runs to its end even if the server closes the socket halfway.
  for (int i = 0; i < 400; ++i) fast.Send({{"type", "up"}});
  // The reason has to arrive as a message before the close, so this wait comes ahead of the one
  // for the end.
  EXPECT_TRUE(fast.Until("error", [](const json& m) { return m["text"] == "too many messages"; }));
  EXPECT_FALSE(fast.Until("never"));
  EXPECT_EQ(fast.closeCode, static_cast<int>(websocket::close_code::policy_error));
}

TEST(WebViewLimits, SessionsBeyondTheLimitAreRefusedUntilOneEnds) {
  // The limit has to be in runtime.ini before the panel starts, so this test makes a panel of its
  // own instead of using the fixture's.
  WebPanel panel("max_sessions = 2");
  ASSERT_TRUE(panel.ok()) << panel.Output();
  const std::string first = SignIn(panel.port(), kAnna, panel.Origin());
  const std::string second = SignIn(panel.port(), kBert, panel.Origin());
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  Reply r;
  // The limit counts the sessions of all users together: anna and bert hold one each, and anna's
  // second would be the third.
  EXPECT_EQ(SignIn(panel.port(), kAnna, panel.Origin(), &r), "");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.Json().value("error", ""), "too many sessions");
  Call out;
  out.method = http::verb::post;
  out.target = "/signout";
  out.headers = {{"Origin", panel.Origin()}, {"Cookie", "xt_session=" + first}};
  ASSERT_EQ(Https(panel.port(), out).status, 200);
  EXPECT_NE(SignIn(panel.port(), kAnna, panel.Origin()), "");
}

TEST(WebViewLimits, ASessionUnusedForTheIdleTimeEndsAndClosesItsView) {
  WebPanel panel("", [](std::string& ini) {
    // Shortens the demo's idle time to 4 seconds, so that the session ends well within the 30
    // seconds of kPatience.
    ini = std::regex_replace(ini, std::regex(R"(idle_seconds\s*=\s*\d+)"), "idle_seconds = 4");
  });
  ASSERT_TRUE(panel.ok()) << panel.Output();
  const std::string token = SignIn(panel.port(), kAnna, panel.Origin());
  ASSERT_FALSE(token.empty());
  Socket view(panel.port(), token, panel.Origin());
  ASSERT_TRUE(view.Until("frame"));
  // Until only reads. The view sends no message of its own meanwhile, so nothing the user does
  // renews the session.
  EXPECT_FALSE(view.Until("never")) << "the view of the ended session is closed";
  // A session that ran out closes with policy_error, one that was signed out with normal; the
  // client can tell the two apart.
  EXPECT_EQ(view.closeCode, static_cast<int>(websocket::close_code::policy_error));
  EXPECT_EQ(UpgradeStatus(panel.port(), token, panel.Origin()), 401);
  Call page;
  page.headers["Cookie"] = "xt_session=" + token;
  EXPECT_EQ(Https(panel.port(), page).body, xt_test::ReadAll(panel.root() / "Web/signin.html"));
}

TEST(WebViewLimits, ALevelBelowTheViewLevelGetsNoSession) {
  WebPanel panel("view_level = 2");
  ASSERT_TRUE(panel.ok()) << panel.Output();
  Reply r;
  // bert's password is right and his level is 1, below the 2 asked for here. Hence 403 and not the
  // 401 of a wrong password.
  EXPECT_EQ(SignIn(panel.port(), kBert, panel.Origin(), &r), "");
  EXPECT_EQ(r.status, 403);
  EXPECT_NE(SignIn(panel.port(), kAnna, panel.Origin()), "");
}

// The element's centre in the frame.
std::pair<int, int> Centre(const json& frame, const std::string& id) {
  const json e = ElementOf(frame, id);
  // (-1, -1) stands for an element the frame does not have; a caller can test x for being below 0.
  if (!e.is_object()) return {-1, -1};
  // The cast cuts off the fraction: x = 100 and w = 51 give 125.5, sent as 125.
  return {static_cast<int>(e["x"].get<double>() + e["w"].get<double>() / 2),
          static_cast<int>(e["y"].get<double>() + e["h"].get<double>() / 2)};
}

// `you` describes the view that receives the state, `controller` whoever is in control. The same
// moment therefore gives true in one browser and false in another.
bool InControl(const json& state) {
  return state["you"]["inControl"] == true;
}

TEST_F(WebView, OneBrowserAtATimeControlsAndEveryViewSeesWho) {
  const std::string anna = SignIn(port(), kAnna, panel.Origin());
  const std::string bert = SignIn(port(), kBert, panel.Origin());
  Socket a(port(), anna, panel.Origin()), b(port(), bert, panel.Origin());
  const auto first = b.Until("state");
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["controller"], nullptr) << "nobody works the panel yet";
  EXPECT_EQ((*first)["you"]["mayControl"], false) << "bert's level 1 is below control_level 2";
  // Until does not give back the messages it passes over. A frame that came during the wait for
  // the state is kept as the socket's screen, and later changes are applied to it.
  const auto frame = b.Until("frame");
  ASSERT_TRUE(frame);

  // bert may only watch.
  const auto [x, y] = Centre(*frame, "Sollwert(17)");
  // Without the element the press would go to (-1, -1), and its refusal would say nothing about
  // touching a real value.
  ASSERT_GE(x, 0) << frame->dump().substr(0, 2000);
  b.Send({{"type", "press"}, {"x", x}, {"y", y}});
  EXPECT_EQ((*b.Until("error"))["text"], "you are not in control");
  // A refusal of another kind: the press failed because bert was not in control, this one because
  // his level keeps him from ever taking it.
  b.Send({{"type", "control"}});
  EXPECT_EQ((*b.Until("error"))["text"], "your level does not allow control");

  a.Send({{"type", "control"}});
  // A state sent before the request was granted may still be waiting to be read; the condition
  // skips it.
  const auto mine = a.Until("state", InControl);
  ASSERT_TRUE(mine);
  EXPECT_EQ((*mine)["controller"], (json{{"user", "anna"}, {"from", "127.0.0.1"}}));
  const auto seen = b.Until("state", [](const json& m) { return m["controller"] != nullptr; });
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)["controller"]["user"], "anna");
  EXPECT_FALSE(InControl(*seen));
  // The screen's header names the browser in control, for the panel and every view.
  const auto header = b.Until("frame", [](const json& f) {
    // Usually the header arrives as changes and not as a new frame. Until applies them to the
    // screen it holds and tests the result, so both ways satisfy the wait.
    return TextsOf(ElementOf(f, "Header")).find("web: anna @ 127.0.0.1") != std::string::npos;
  });
  EXPECT_TRUE(header);

  a.Send({{"type", "release"}});
  EXPECT_TRUE(b.Until("state", [](const json& m) { return m["controller"] == nullptr; }));
  const std::string log = xt_test::ReadAll(panel.root() / "Parameter/Program.log");
  // The log's raw text is searched, so the order of the keys and the lack of spaces between them
  // are part of what is checked.
  EXPECT_NE(log.find(R"("event":"sign in","user":"anna","from":"127.0.0.1")"), std::string::npos)
      << log;
  // anna's session is not signed out in this test: the "sign out" with the reason "operator" is
  // expected from her giving up control.
  EXPECT_NE(log.find(R"("event":"sign out","user":"anna","from":"127.0.0.1","reason":"operator")"),
            std::string::npos)
      << log;
}

TEST_F(WebView, AValueEnteredAndSavedInTheBrowserReachesTheProgramFileWithItsUserAndSource) {
  const std::string anna = SignIn(port(), kAnna, panel.Origin());
  Socket a(port(), anna, panel.Origin());
  const auto frame = a.Until("frame");
  ASSERT_TRUE(frame);
  a.Send({{"type", "control"}});
  // Control has to be confirmed before the press, which would otherwise be refused as it is for a
  // mere viewer.
  ASSERT_TRUE(a.Until("state", InControl));
  const auto [x, y] = Centre(*frame, "Sollwert(17)");
  a.Send({{"type", "press"}, {"x", x}, {"y", y}});
  a.Send({{"type", "up"}});
  // Nothing is awaited between the press and the keys, since a WebSocket delivers messages in the
  // order they were sent. The digits make 150, and Enter completes the entry.
  for (const char* key : {"1", "5", "0", "Enter"}) a.Send({{"type", "key"}, {"key", key}});
  // The entry has to show on the screen before the save is asked for.
  EXPECT_TRUE(a.Until("frame", [](const json& f) {
    return TextsOf(ElementOf(f, "Sollwert(17)")).find("150") != std::string::npos;
  }));
  a.Send({{"type", "key"}, {"key", "F10"}});
  // The save is done when the log has its end.
  const fs::path logFile = panel.root() / "Parameter/Program.log";
  // Polls the file every 20 ms. When the time runs out the loop just ends, and the checks on the
  // files below decide the test.
  for (auto until = std::chrono::steady_clock::now() + kPatience;
       xt_test::ReadAll(logFile).find("save ended") == std::string::npos &&
       std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string program = xt_test::ReadAll(panel.root() / "Parameter/Program.ini");
  // What the screen calls Sollwert(17) is SpeedFactor of [Machine2] in the file. The optional \r
  // accepts both kinds of line ending.
  EXPECT_TRUE(std::regex_search(program, std::regex(R"(\[Machine2\]\r?\nSpeedFactor=150\r?\n)")))
      << program;
  bool found = false;
  for (const std::string& line : xt_test::Lines(xt_test::ReadAll(logFile))) {
    const json j = json::parse(line, nullptr, false);
    // The log names the value by the program's variable, not by the screen element or the key in
    // the file. Other events and other variables are passed over.
    if (j.value("event", "") != "value" || j.value("variable", "") != "parameter<.drehfak_2>")
      continue;
    found = true;
    EXPECT_EQ(j["user"], "anna");
    EXPECT_EQ(j["from"], "127.0.0.1");
    EXPECT_EQ(j["new"], 150);
  }
  // The checks in the loop run only on a matching line, so without this one a log that lacks the
  // entry would pass.
  EXPECT_TRUE(found) << xt_test::ReadAll(logFile);
}

TEST(WebViewMessages, AMessageBoxReachesEveryViewAndIsAnsweredByTheController) {
  // Value input is not permitted: a touch on a value opens a message box.
  WebPanel panel("", [](std::string& ini) {
    ini = std::regex_replace(ini, std::regex(R"(input_permitted\s*=\s*1)"), "input_permitted = 0");
  });
  ASSERT_TRUE(panel.ok()) << panel.Output();
  const std::string anna = SignIn(panel.port(), kAnna, panel.Origin());
  const std::string bert = SignIn(panel.port(), kBert, panel.Origin());
  // Both views are open before the touch, so that the message box appears while each of them is
  // connected.
  Socket a(panel.port(), anna, panel.Origin()), b(panel.port(), bert, panel.Origin());
  const auto frame = a.Until("frame");
  ASSERT_TRUE(frame);
  a.Send({{"type", "control"}});
  ASSERT_TRUE(a.Until("state", InControl));
  const auto [x, y] = Centre(*frame, "Sollwert(17)");
  // No "up" follows: the press alone has to open the box.
  a.Send({{"type", "press"}, {"x", x}, {"y", y}});
  const auto shown = a.Until("message");
  ASSERT_TRUE(shown) << panel.Output();
  EXPECT_FALSE((*shown)["text"].get<std::string>().empty());
  EXPECT_EQ((*shown)["buttons"], json::array({"OK"}));
  const auto alsoShown = b.Until("message");
  ASSERT_TRUE(alsoShown);
  // Both views get the same id, and an answer names the box by it.
  EXPECT_EQ((*alsoShown)["id"], (*shown)["id"]);

  b.Send({{"type", "answer"}, {"id", (*shown)["id"]}, {"button", "OK"}});
  // bert's answer is refused and must leave the box open, or anna's answer with the same id would
  // find nothing to close.
  EXPECT_EQ((*b.Until("error"))["text"], "you are not in control");
  a.Send({{"type", "answer"}, {"id", (*shown)["id"]}, {"button", "OK"}});
  // Read from bert's socket: a view that did not answer is told as well that the box is gone.
  const auto closed = b.Until("message-closed");
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["id"], (*shown)["id"]);
}

}  // namespace
}  // namespace web_test
