// The changes between two frames of the web view: what a browser that holds the first frame
// is sent so that it holds the second, on a table of named cases; every case also applies the
// changes back and must arrive at the second frame.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "web/Frames.h"

namespace {

using nlohmann::json;

// Builds an element with a single rect op. x goes into both the element and its op, so moving an
// element changes its look too; a different fill changes the op alone.
json E(const std::string& id, int x, const std::string& fill = "#c0c0c0") {
  return {{"id", id}, {"x", x},  {"y", 0},
          {"w", 10},  {"h", 10}, {"ops", json::array({{"rect", x, 0, 10, 10, fill, nullptr, 0}})}};
}

// Position in the array is the stacking order, bottom first. The vector keeps "elements" an array
// even for F({}).
json F(std::vector<json> elements, int w = 800, int h = 600) {
  return {{"type", "frame"}, {"width", w}, {"height", h}, {"elements", elements}};
}

struct Case {
  const char* name;
  json before, after;
  json expected;  // the changes message, or null
};

// Expected messages carry "order" only when dropping the removed ids and appending the new ones on
// top does not already give the second frame's order. From surface, Header, a new Sollwert(17)
// would land last, yet it belongs in the middle, so the order is sent. Width and height appear
// only when the size differs.
std::vector<Case> Cases() {
  const json a = E("surface", 0), b = E("Sollwert(17)", 20), c = E("Header", 40);
  const json b2 = E("Sollwert(17)", 20, "#ffffff");
  // Written out because bare braces would not give an empty array.
  const json none = json::array();
  return {
      {"nothing changed", F({a, b, c}), F({a, b, c}), nullptr},
      {"one element's look changed",
       F({a, b, c}),
       F({a, b2, c}),
       {{"type", "changes"}, {"elements", {b2}}, {"removed", none}}},
      {"a new element on top",
       F({a, b}),
       F({a, b, E("overlay:marks", 60)}),
       {{"type", "changes"}, {"elements", {E("overlay:marks", 60)}}, {"removed", none}}},
      {"an element gone",
       F({a, b, c}),
       F({a, c}),
       {{"type", "changes"}, {"elements", none}, {"removed", {"Sollwert(17)"}}}},
      {"two elements swap their stacking",
       F({a, b, c}),
       F({a, c, b}),
       {{"type", "changes"},
        {"elements", none},
        {"removed", none},
        {"order", {"surface", "Header", "Sollwert(17)"}}}},
      {"a new element below others needs the order",
       F({a, c}),
       F({a, b, c}),
       {{"type", "changes"},
        {"elements", {b}},
        {"removed", none},
        {"order", {"surface", "Sollwert(17)", "Header"}}}},
      {"changed, gone and new at once, order kept",
       F({a, b, c}),
       F({a, b2, E("overlay:notice", 80)}),
       {{"type", "changes"}, {"elements", {b2, E("overlay:notice", 80)}}, {"removed", {"Header"}}}},
      {"the screen's size changed",
       F({a}),
       F({a}, 1280, 1024),
       {{"type", "changes"},
        {"elements", none},
        {"removed", none},
        {"width", 1280},
        {"height", 1024}}},
      {"from an empty frame: everything is new",
       F({}),
       F({a, b}),
       {{"type", "changes"}, {"elements", {a, b}}, {"removed", none}}},
      {"to an empty frame: everything is gone",
       F({a, b}),
       F({}),
       {{"type", "changes"}, {"elements", none}, {"removed", {"surface", "Sollwert(17)"}}}},
  };
}

TEST(WebFrames, ChangesBetweenTwoFramesAndBack) {
  for (const Case& t : Cases()) {
    SCOPED_TRACE(t.name);
    const json changes = web::Changes(t.before, t.after);
    EXPECT_EQ(changes, t.expected) << changes.dump();
    // For equal frames the changes are null, so Applied must take null and give back the first
    // frame.
    EXPECT_EQ(web::Applied(t.before, changes), t.after);
  }
}

TEST(WebFrames, AFrameWithoutElementsOrSizeIsTakenAsEmpty) {
  const json after = F({E("surface", 0)});
  // With no size to compare, 800 counts as a change and is sent, unlike in the table's empty
  // frame, which has the same size.
  const json changes = web::Changes(json::object(), after);
  // Stops here on null, as indexing a const null by key throws.
  ASSERT_TRUE(changes.is_object());
  EXPECT_EQ(changes["elements"], after["elements"]);
  EXPECT_EQ(changes["width"], 800);
}

}  // namespace
