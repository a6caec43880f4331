#pragma once
// Frames of the web view and the changes between two of them, so that a browser that has one
// frame gets only what differs in the next. Pure JSON: no Qt, no server.
#include <nlohmann/json.hpp>

namespace web {

// The "changes" message that turns frame `before` into frame `after` (both "frame" messages):
// the elements of `after` that are new or differ from those of the same id, the ids of
// `before` that are gone, and "order" (every id of `after`) only when applying the rest would
// not give `after`'s stacking order (replaced elements keep their place, new ones go on top).
// "width" and "height" are added when the screen's size changed. Null when nothing changed.
nlohmann::json Changes(const nlohmann::json& before, const nlohmann::json& after);

// `frame` with `changes` applied as a browser applies them: the frame that Changes compared
// with. A null `changes` leaves the frame as it is.
nlohmann::json Applied(const nlohmann::json& frame, const nlohmann::json& changes);

}  // namespace web
