/*
 * Compares two frames by element id and builds the smallest message that takes a browser from one
 * to the other, and replays such a message the way a browser does. Both directions share one
 * ordering rule: a replaced element keeps its place and a new one goes to the end. Changing that
 * rule in one of them means changing it in the other and in the browser's script.
 */
#include "web/Frames.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace web {

using nlohmann::json;

namespace {

// Returns a reference, so the empty fallback is static and outlives the call. A frame without an
// "elements" array counts as having no elements.
const json& ElementsOf(const json& frame) {
  static const json none = json::array();
  auto it = frame.find("elements");
  return it != frame.end() && it->is_array() ? *it : none;
}

// An element without a string id gets "", so several of them share one key in the maps below.
std::string IdOf(const json& element) {
  auto it = element.find("id");
  return it != element.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<std::string> Ids(const json& elements) {
  std::vector<std::string> ids;
  for (const json& e : elements) ids.push_back(IdOf(e));
  return ids;
}

// The ids in the order a browser would hold them: `kept` in their old order, then `added`.
std::vector<std::string> OrderAfterApplying(const std::vector<std::string>& old,
                                            const std::set<std::string>& removed,
                                            const std::vector<std::string>& added) {
  // Old a, b, c with b removed and d added gives a, c, d.
  std::vector<std::string> ids;
  for (const std::string& id : old)
    if (!removed.contains(id)) ids.push_back(id);
  ids.insert(ids.end(), added.begin(), added.end());
  return ids;
}

}  // namespace

json Changes(const json& before, const json& after) {
  std::map<std::string, const json*> old;
  for (const json& e : ElementsOf(before)) old[IdOf(e)] = &e;
  json changed = json::array();
  std::vector<std::string> added;
  std::set<std::string> present;
  for (const json& e : ElementsOf(after)) {
    const std::string id = IdOf(e);
    present.insert(id);
    auto it = old.find(id);
    if (it == old.end()) added.push_back(id);
    // Compares the whole element, nested values included; one differing field sends the element in
    // full.
    if (it == old.end() || *it->second != e) changed.push_back(e);
  }
  json removed = json::array();
  std::set<std::string> gone;
  for (const std::string& id : Ids(ElementsOf(before)))
    if (!present.contains(id)) {
      removed.push_back(id);
      gone.insert(id);
    }
  const std::vector<std::string> order = Ids(ElementsOf(after));
  // Before a, b and after b, a: nothing is new or gone, so applying would leave a, b, and the
  // order has to be sent.
  const bool reordered = OrderAfterApplying(Ids(ElementsOf(before)), gone, added) != order;
  const bool resized = before.value("width", 0) != after.value("width", 0) ||
                       before.value("height", 0) != after.value("height", 0);
  if (changed.empty() && removed.empty() && !reordered && !resized) return nullptr;
  json message = {{"type", "changes"}, {"elements", changed}, {"removed", removed}};
  if (reordered) message["order"] = order;
  if (resized) {
    message["width"] = after.value("width", 0);
    message["height"] = after.value("height", 0);
  }
  return message;
}

json Applied(const json& frame, const json& changes) {
  if (changes.is_null()) return frame;
  json out = frame;
  std::vector<json> elements(ElementsOf(frame).begin(), ElementsOf(frame).end());
  std::set<std::string> removed;
  if (auto it = changes.find("removed"); it != changes.end())
    for (const json& id : *it) removed.insert(id.get<std::string>());
  // Removal comes before the replacing and appending, as OrderAfterApplying assumes.
  std::erase_if(elements, [&](const json& e) { return removed.contains(IdOf(e)); });
  for (const json& e : ElementsOf(changes)) {
    auto same = std::find_if(elements.begin(), elements.end(),
                             [&](const json& o) { return IdOf(o) == IdOf(e); });
    if (same != elements.end())
      *same = e;
    else
      elements.push_back(e);
  }
  if (auto it = changes.find("order"); it != changes.end()) {
    std::map<std::string, json> byId;
    for (json& e : elements) {
      const std::string id = IdOf(e);
      byId[id] = std::move(e);
    }
    elements.clear();
    // Rebuilds the list from "order" alone: an id without an element is skipped, and an element
    // not named there is dropped.
    for (const json& id : *it)
      if (auto e = byId.find(id.get<std::string>()); e != byId.end())
        elements.push_back(std::move(e->second));
  }
  out["elements"] = elements;
  if (changes.contains("width")) out["width"] = changes["width"];
  if (changes.contains("height")) out["height"] = changes["height"];
  return out;
}

}  // namespace web
