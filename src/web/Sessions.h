#pragma once
// The signed-in browser sessions: a random 256-bit token per session (the cookie xt_session),
// the user, level and address it was opened with, and its last use. A session ends by
// sign-out and after `idleSeconds` without use. Only keyed hashes of the tokens are kept, so a
// lookup takes no time that depends on how much of a token matched. One thread at a time.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace web {

struct WebSession {
  std::string user;
  int level = 0;
  std::string address;  // the browser's address at the sign-in
  std::int64_t lastUseMs = 0;
  int id = 0;  // unique in this process, for the server's own bookkeeping
};

class Sessions {
 public:
  // `nowMs`: a steady clock in ms (tests move it); `idleSeconds` 0 never ends one for idling.
  Sessions(int maxSessions, int idleSeconds, std::function<std::int64_t()> nowMs);

  // A new session: its token (64 hex digits), or nullopt when `maxSessions` are open (after
  // those idle for too long have ended).
  std::optional<std::string> Open(const std::string& user, int level, const std::string& address);
  // The session of the token when it is open and not idle for too long (then it ends); null.
  // Use marks it used now.
  const WebSession* Find(const std::string& token);
  const WebSession* Use(const std::string& token);
  // Ends the token's session; false when there was none.
  bool Close(const std::string& token);
  // Whether the session with that id is still open (not ended, not expired).
  bool IsOpen(int id);
  int Count();

 private:
  std::string Hash(const std::string& token) const;
  WebSession* Lookup(const std::string& token);
  void Expire();

  int max_;
  std::int64_t idleMs_;
  std::function<std::int64_t()> nowMs_;
  std::map<std::string, WebSession> open_;  // by keyed hash of the token
  unsigned char key_[32] = {};
  int nextId_ = 1;
};

// The value of the cookie `name` in a Cookie header; "" when it has none.
std::string CookieValue(std::string_view header, std::string_view name);

}  // namespace web
