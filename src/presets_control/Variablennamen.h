#pragma once
// Host variables of the preset values, by value slot: the value rows 11..25 per machine column
// and the manometer keys 31..110 as machine M and key K of the machine's 16.

#include <string>

#include "vb/Variant.h"

namespace presets {

inline std::string WertVariable(long s) {
  if (s <= 15) return "parameter<.auswurfma_" + vb::Digits(s - 10) + ">";
  if (s <= 20) return "parameter<.drehfak_" + vb::Digits(s - 15) + ">";
  return "parameter<.dreh2te_" + vb::Digits(s - 20) + ">";
}

inline long ManoMaschine(long s) {
  return (s - 31) / 16 + 1;
}
inline long ManoTaste(long s) {
  return (s - 31) % 16 + 1;
}

inline std::string ManoVariable(long s) {
  return "parameter<.mano_" + vb::Digits(ManoMaschine(s)) + "_" + vb::Digits(ManoTaste(s)) + ">";
}

}  // namespace presets
