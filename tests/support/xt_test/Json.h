#pragma once
// The host's dump and the audit log's lines as plain values, read with nlohmann-json: objects,
// arrays, strings, numbers, true, false, null. Enough to look elements up by name and index; a
// malformed text throws.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace xt_test {

struct Json {
  enum class Art { Null, Bool, Zahl, Text, Liste, Objekt } art = Art::Null;
  bool wahr = false;
  double zahl = 0;
  std::string text;
  std::vector<Json> liste;
  std::map<std::string, Json> felder;

  // The member `name`; a missing member fails the test and gives null.
  const Json& operator[](const std::string& name) const {
    static const Json kNull;
    auto it = felder.find(name);
    if (it == felder.end()) {
      ADD_FAILURE() << "no member \"" << name << "\"";
      return kNull;
    }
    return it->second;
  }
  bool Hat(const std::string& name) const { return felder.count(name) == 1; }
};

class JsonLeser {
 public:
  explicit JsonLeser(std::string_view s) : s_(s) {}

  // Parses the whole text; throws std::runtime_error at the first fault.
  Json Alles() {
    try {
      return Von(nlohmann::json::parse(s_));
    } catch (const nlohmann::json::exception& e) {
      throw std::runtime_error(std::string("JSON: ") + e.what());
    }
  }

 private:
  static Json Von(const nlohmann::json& n) {
    Json j;
    switch (n.type()) {
      case nlohmann::json::value_t::object:
        j.art = Json::Art::Objekt;
        for (const auto& [name, wert] : n.items()) j.felder[name] = Von(wert);
        break;
      case nlohmann::json::value_t::array:
        j.art = Json::Art::Liste;
        for (const auto& wert : n) j.liste.push_back(Von(wert));
        break;
      case nlohmann::json::value_t::string:
        j.art = Json::Art::Text;
        j.text = n.get<std::string>();
        break;
      case nlohmann::json::value_t::boolean:
        j.art = Json::Art::Bool;
        j.wahr = n.get<bool>();
        break;
      case nlohmann::json::value_t::number_integer:
      case nlohmann::json::value_t::number_unsigned:
      case nlohmann::json::value_t::number_float:
        j.art = Json::Art::Zahl;
        j.zahl = n.get<double>();
        break;
      default:
        break;  // null
    }
    return j;
  }

  std::string_view s_;
};

// The element `name` (number `index`, or -1 for a single element) of a dump; a missing one
// fails the test and gives null.
inline const Json& Element(const Json& dump, const std::string& name, int index = -1) {
  static const Json kNull;
  for (const Json& e : dump["elements"].liste) {
    if (e["name"].text != name) continue;
    const Json& i = e["index"];
    if (index < 0 ? i.art == Json::Art::Null : i.zahl == index) return e;
  }
  ADD_FAILURE() << "no element " << name << "(" << index << ")";
  return kNull;
}

}  // namespace xt_test
