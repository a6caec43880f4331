#pragma once
// Host values as JSON (nlohmann-json): the one form in which the audit log and the host's dump
// write them. Header only; a target that includes it links nlohmann_json::nlohmann_json.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <system_error>

#include "vb/Variant.h"

namespace outside {

using Json = nlohmann::ordered_json;

// A number: a whole number without a fraction, any other by its value; null when it is none.
inline Json JsonNumber(double d) {
  if (!std::isfinite(d)) return nullptr;
  if (d == std::trunc(d) && std::fabs(d) < 9.0e15) return static_cast<std::int64_t>(d);
  return d;
}

// A Single by the double its shortest text stands for (0.1f as 0.1, not 0.100000001490116).
inline Json JsonNumber(float f) {
  char text[64];
  auto [ende, fehler] = std::to_chars(text, text + sizeof text - 1, f);
  if (fehler != std::errc()) return JsonNumber(static_cast<double>(f));
  *ende = '\0';
  return JsonNumber(std::strtod(text, nullptr));
}

// Null and Empty as null, Booleans, numbers and texts as themselves; a value of any other type
// through `other`, else as its description.
inline Json JsonValue(const vb::Variant& v,
                      const std::function<Json(const vb::Variant&)>& other = {}) {
  using vb::VarType;
  switch (v.Type()) {
    case VarType::Empty:
    case VarType::Null:
      return nullptr;
    case VarType::Boolean:
      return *v.Get<bool>();
    case VarType::Integer:
      return *v.Get<vb::Integer>();
    case VarType::Long:
      return *v.Get<vb::Long>();
    case VarType::Byte:
      return *v.Get<vb::Byte>();
    case VarType::Single:
      return JsonNumber(*v.Get<vb::Single>());
    case VarType::Double:
      return JsonNumber(*v.Get<vb::Double>());
    case VarType::Currency:
      return JsonNumber(static_cast<double>(v.Get<vb::CurrencyValue>()->scaled) / 10000.0);
    case VarType::String:
      return *v.Get<std::string>();
    default:
      return other ? other(v) : Json(vb::Describe(v));
  }
}

}  // namespace outside
