// Signing in and out: POST /signin checks the user through the host's desk and opens a session
// with its cookie (xt_session: Secure, HttpOnly, SameSite=Strict); POST /signout ends it on
// every screen. Both only from a page of the server's own origin.
#include "web/Hub.h"
#include "web/Stage.h"

namespace web {

namespace {

using nlohmann::json;

// One name serves both setting and reading, so SessionCookie and CookieOf cannot drift apart.
constexpr const char* kCookie = "xt_session";

// The clearing form repeats the name and Path=/ of the first one, since a browser replaces a
// cookie only when these match; the empty value with Max-Age=0 then makes it drop the cookie at
// once.
std::string SessionCookie(const std::string& token, bool clear) {
  return std::string(kCookie) + "=" + (clear ? "" : token) +
         "; Secure; HttpOnly; SameSite=Strict; Path=/" + (clear ? "; Max-Age=0" : "");
}

Response Refusal(Hub& hub, const Request& req, const xtavolin::SignInAttempt& a,
                 const std::string& address) {
  using V = xtavolin::SignInAttempt::Verdict;
  // The attempt is captured by value because Fire does not wait: this function may have returned
  // before the desk hears of the refusal.
  hub.Fire([&desk = hub.desk, a] { desk.Refused(a); });
  hub.Log("sign-in refused from " + address);
  // A wrong password that has just caused the lock (lockedNow) is answered like one that met it,
  // with 429 and the seconds to wait. Unavailable is kept out of that second test, so it falls
  // through to its own 503 below.
  if (a.verdict == V::Locked || (a.verdict != V::Unavailable && a.lockedNow))
    return JsonAnswer(req, http::status::too_many_requests,
                      json{{"error", a.message}, {"retryAfter", a.lockedForSeconds}});
  if (a.verdict == V::Unavailable)
    return Error(req, http::status::service_unavailable, "nobody can sign in now");
  return Error(req, http::status::unauthorized, a.message);
}

}  // namespace

// Gives "" when the request has no cookie header.
std::string CookieOf(const Request& req) {
  auto it = req.find(http::field::cookie);
  if (it == req.end()) return "";
  return CookieValue(std::string_view(it->value().data(), it->value().size()), kCookie);
}

// A same-origin request: its Origin is https:// and the Host it was sent to.
bool SameOrigin(const Request& req) {
  auto origin = req.find(http::field::origin);
  auto host = req.find(http::field::host);
  if (origin == req.end() || host == req.end() || host->value().empty()) return false;
  return origin->value() == "https://" + std::string(host->value());
}

Response SignIn(Hub& hub, const Request& req, const std::string& address) {
  if (!SameOrigin(req)) return Error(req, http::status::forbidden, "a foreign origin");
  // With exceptions off, bad JSON becomes a discarded value that is no object, so the next test
  // answers it with 400.
  const json body = json::parse(req.body(), nullptr, false);
  if (!body.is_object() || !body.contains("user") || !body["user"].is_string() ||
      !body.contains("password") || !body["password"].is_string())
    return Error(req, http::status::bad_request, "expected {\"user\", \"password\"}");
  const std::string name = body["user"], password = body["password"];
  const xtavolin::SignInAttempt a = hub.desk.Check(name, password, address);
  if (a.verdict != xtavolin::SignInAttempt::Verdict::SignedIn) return Refusal(hub, req, a, address);
  // The password was right here, so this is a plain 403 that bypasses Refusal: the desk is told of
  // no refused attempt, and neither a session nor a cookie comes into being.
  if (a.level < hub.settings.viewLevel)
    return Error(req, http::status::forbidden, "the web view needs a higher level");
  const std::optional<std::string> token = hub.sessions.Open(a.user, a.level, address);
  if (!token) return Error(req, http::status::service_unavailable, "too many sessions");
  hub.Log("signed in: " + a.user + " from " + address);
  Response res = JsonAnswer(req, http::status::ok,
                            json{{"user", a.user},
                                 {"level", a.level},
                                 {"mayControl", a.level >= hub.settings.controlLevel}});
  res.set(http::field::set_cookie, SessionCookie(*token, false));
  return res;
}

Response SignOut(Hub& hub, const Request& req) {
  if (!SameOrigin(req)) return Error(req, http::status::forbidden, "a foreign origin");
  const std::string token = CookieOf(req);
  if (const WebSession* s = hub.sessions.Find(token)) {
    hub.Log("signed out: " + s->user + " from " + s->address);
    // The id is read before Close ends the session that s points to; the stages need it to find
    // the session's views.
    const int id = s->id;
    hub.sessions.Close(token);
    for (auto& stage : hub.stages) stage->SignedOut(id);
  }
  // Reached without an open session too: the answer is still 200 and clears the cookie, so signing
  // out twice gives the same result.
  Response res = JsonAnswer(req, http::status::ok, json::object());
  res.set(http::field::set_cookie, SessionCookie("", true));
  return res;
}

}  // namespace web
