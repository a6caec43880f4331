// Every HTTP answer of the server, with the headers that every one carries: a strict content
// policy, no framing, no sniffing, no caching, HTTPS only.
#include "web/Hub.h"

namespace web {

namespace {

constexpr const char* kPolicy =
    "default-src 'self'; img-src 'self' data:; connect-src 'self'; frame-ancestors 'none'; "
    "base-uri 'none'; form-action 'self'";

}  // namespace

Response Answer(const Request& req, http::status status, std::string body, const char* type) {
  Response res{status, req.version()};
  res.set(http::field::server, "xtavolin-panel");
  res.set(http::field::content_type, type);
  res.set("Content-Security-Policy", kPolicy);
  res.set("X-Content-Type-Options", "nosniff");
  res.set("X-Frame-Options", "DENY");
  res.set("Referrer-Policy", "no-referrer");
  res.set(http::field::cache_control, "no-store");
  res.set(http::field::strict_transport_security, "max-age=31536000");
  res.set("Cross-Origin-Opener-Policy", "same-origin");
  res.set("Cross-Origin-Resource-Policy", "same-origin");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

Response JsonAnswer(const Request& req, http::status status, const nlohmann::json& body) {
  return Answer(req, status, body.dump(), "application/json");
}

Response Error(const Request& req, http::status status, const std::string& why) {
  return JsonAnswer(req, status, nlohmann::json{{"error", why}});
}

}  // namespace web
