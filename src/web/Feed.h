#pragma once
// What a screen of the web server shows: its picture as the panel paints it. The server calls
// these on the host's user-interface thread only (it posts to it through Post).
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace web {

class Feed {
 public:
  virtual ~Feed() = default;
  // The whole screen as it stands now: a "frame" message (docs/web-protocol.md).
  virtual nlohmann::json Frame() = 0;
  // The PNG bytes of a picture that a frame names by id; "" when there is none by that id.
  virtual std::string Png(const std::string& id) = 0;
};

}  // namespace web
