/*
 * Hands out random session tokens and recognises them later by a keyed hash, so the table never
 * holds a token itself. No timer ends idle sessions: opening, looking up and counting first drop
 * those past their limit. The hash key is drawn anew for each object, so a token from an earlier
 * run matches nothing.
 */
#include "web/Sessions.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace web {

Sessions::Sessions(int maxSessions, int idleSeconds, std::function<std::int64_t()> nowMs)
    : max_(maxSessions), idleMs_(std::int64_t{idleSeconds} * 1000), nowMs_(std::move(nowMs)) {
  // sodium_init gives 1 when the library is already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  randombytes_buf(key_, sizeof key_);
}

std::string Sessions::Hash(const std::string& token) const {
  unsigned char h[32];
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), key_, sizeof key_);
  return std::string(reinterpret_cast<const char*>(h), sizeof h);
}

void Sessions::Expire() {
  if (idleMs_ <= 0) return;
  const std::int64_t now = nowMs_();
  // With idleSeconds 300, a gap of exactly 300000 ms already ends the session.
  std::erase_if(open_, [&](const auto& e) { return now - e.second.lastUseMs >= idleMs_; });
}

std::optional<std::string> Sessions::Open(const std::string& user, int level,
                                          const std::string& address) {
  Expire();
  if (static_cast<int>(open_.size()) >= max_) return std::nullopt;
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  std::vector<char> hex(sizeof raw * 2 + 1);
  sodium_bin2hex(hex.data(), hex.size(), raw, sizeof raw);
  std::string token(hex.data(), sizeof raw * 2);
  open_[Hash(token)] = WebSession{user, level, address, nowMs_(), nextId_++};
  return token;
}

// The pointer leads into open_ and holds until its own session is erased, which a later call that
// expires sessions may do.
WebSession* Sessions::Lookup(const std::string& token) {
  if (token.size() != 64) return nullptr;
  Expire();
  auto it = open_.find(Hash(token));
  return it == open_.end() ? nullptr : &it->second;
}

const WebSession* Sessions::Find(const std::string& token) {
  return Lookup(token);
}

const WebSession* Sessions::Use(const std::string& token) {
  WebSession* s = Lookup(token);
  if (s) s->lastUseMs = nowMs_();
  return s;
}

bool Sessions::Close(const std::string& token) {
  return token.size() == 64 && open_.erase(Hash(token)) > 0;
}

bool Sessions::IsOpen(int id) {
  Expire();
  for (const auto& [hash, s] : open_)
    if (s.id == id) return true;
  return false;
}

int Sessions::Count() {
  Expire();
  return static_cast<int>(open_.size());
}

// In "a=1; xt=2" the name xt skips a=1, drops the space and yields 2. The first match wins, and
// the '=' test keeps xt from matching xt2=5.
std::string CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    std::string_view part = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > name.size() && part.substr(0, name.size()) == name &&
        part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
  }
  return "";
}

}  // namespace web
