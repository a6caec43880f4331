// The HTTP routes: each screen's page (the sign-in page without a session), its pictures and
// its WebSocket's upgrade, the static files by an exact list of names, sign-in and sign-out.
// Nothing else of Web/ is reachable.
#include <fstream>
#include <sstream>

#include "web/Hub.h"
#include "web/Stage.h"

namespace web {

namespace {

// The files served, by the name a request gives.
struct Served {
  // Compared with the request's whole target, query included: "/static/screen.js?v=2" matches no
  // entry and gets a 404.
  const char* target;
  const char* file;
  const char* type;
};
constexpr Served kStatic[] = {
    {"/static/signin.js", "signin.js", "text/javascript; charset=utf-8"},
    {"/static/screen.js", "screen.js", "text/javascript; charset=utf-8"},
    {"/static/screen.css", "screen.css", "text/css; charset=utf-8"},
};

// Reads the whole file in binary. An empty file sets *ok to false just like a missing one, because
// streaming a buffer that yields no characters sets the failbit of `s`.
std::string ReadFile(const std::filesystem::path& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  *ok = in && (s << in.rdbuf());
  return s.str();
}

// Whether `id` has 1 to 128 characters from the allowed set and no "..". Targets are not
// percent-decoded, so "a%20b" fails on its '%', while "a_(2).b" passes.
bool PictureId(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.' &&
        c != '(' && c != ')')
      return false;
  return id.find("..") == std::string_view::npos;
}

Response NotAllowed(const Request& req) {
  return Error(req, http::status::method_not_allowed, "");
}

// Both pages come with status 200 on the same route; only the session decides which. Use also
// restarts the session's idle time, so loading the page counts as activity.
Response Page(Hub& hub, const Request& req) {
  const bool signedIn = hub.sessions.Use(CookieOf(req)) != nullptr;
  bool ok = false;
  std::string body =
      ReadFile(hub.settings.webFolder / (signedIn ? "screen.html" : "signin.html"), &ok);
  if (!ok) return Error(req, http::status::internal_server_error, "the page is missing");
  return Answer(req, http::status::ok, std::move(body), "text/html; charset=utf-8");
}

Response Static(Hub& hub, const Request& req) {
  for (const Served& s : kStatic) {
    if (req.target() != s.target) continue;
    bool ok = false;
    std::string body = ReadFile(hub.settings.webFolder / s.file, &ok);
    // An unreadable file ends in the same 404 as an unknown name.
    if (!ok) break;
    return Answer(req, http::status::ok, std::move(body), s.type);
  }
  return Error(req, http::status::not_found, "no such file");
}

Response Picture(Hub& hub, Stage& stage, const Request& req) {
  if (!hub.sessions.Use(CookieOf(req))) return Error(req, http::status::unauthorized, "sign in");
  std::string_view target(req.target().data(), req.target().size());
  // Route calls this only for Part::Picture, so Hub::Claims has already matched the prefix and the
  // cut stays within the target: "/view/picture/A1.png" leaves "A1.png", and the id becomes "A1".
  target.remove_prefix(stage.PicturePrefix().size());
  if (!target.ends_with(".png")) return Error(req, http::status::not_found, "no such picture");
  const std::string id(target.substr(0, target.size() - 4));
  if (!PictureId(id)) return Error(req, http::status::not_found, "no such picture");
  // Blocks the server's thread until the user-interface thread has run the lambda. Stopping
  // (nullopt) and an empty result both become "", hence a 404.
  std::string png = hub.OnUi([&] { return stage.TheScreen().TheFeed().Png(id); }).value_or("");
  if (png.empty()) return Error(req, http::status::not_found, "no such picture");
  return Answer(req, http::status::ok, std::move(png), "image/png");
}

}  // namespace

Response Route(Hub& hub, const Request& req, const std::string& address) {
  const std::string target(req.target());
  const bool get = req.method() == http::verb::get, post = req.method() == http::verb::post;
  if (target.starts_with("/static/")) return get ? Static(hub, req) : NotAllowed(req);
  if (target == "/signin") return post ? SignIn(hub, req, address) : NotAllowed(req);
  if (target == "/signout") return post ? SignOut(hub, req) : NotAllowed(req);
  Hub::Part part;
  Stage* stage = hub.Find(target, &part);
  // Must come before the switch: Find leaves `part` unset when it returns null.
  if (!stage) return Error(req, http::status::not_found, "no such page");
  switch (part) {
    case Hub::Part::Page:
      return get ? Page(hub, req) : NotAllowed(req);
    case Hub::Part::Picture:
      return get ? Picture(hub, *stage, req) : NotAllowed(req);
    case Hub::Part::Socket:
      break;
  }
  return Error(req, http::status::upgrade_required, "a WebSocket only");
}

// Sets *stage even when a later check refuses, so it is meant for use only when nullopt comes
// back.
std::optional<Response> RefuseUpgrade(Hub& hub, const Request& req, Stage** stage) {
  Hub::Part part;
  *stage = hub.Find(std::string_view(req.target().data(), req.target().size()), &part);
  if (!*stage || part != Hub::Part::Socket)
    return Error(req, http::status::not_found, "no such page");
  if (!SameOrigin(req)) return Error(req, http::status::forbidden, "a foreign origin");
  // Find, not Use: opening a WebSocket does not by itself extend the session's idle time.
  if (!hub.sessions.Find(CookieOf(req)))
    return Error(req, http::status::unauthorized, "no valid session");
  return std::nullopt;
}

}  // namespace web
