#pragma once
// The value kinds of the presets screen: each kind's row of the limits table is found by the
// kind name and offset 0 and belongs to the slots from the kind's first slot up to the slot in
// front of the next kind's first slot.

#include <array>

#include "MService/Limits.h"
#include "vb/Error.h"

namespace presets {

struct WertArt {
  const char* name;  // var_name of the kind's row
  long ersterSlot;
  long letzterSlot;
  const char* text;  // the kind as the operator reads it
};

inline constexpr std::array<WertArt, 5> kWertArten = {{
    {"auswurfma", 11, 15, "order of service"},
    {"drehfak", 16, 20, "speed factor"},
    {"dreh2te", 21, 30, "second machine"},
    {"mano", 31, 110, "manometers"},
    {"uhrzeiteingabe", 111, 111, "time-changing switch"},
}};

// The kind whose first slot is `slot`, or none.
inline const WertArt* ArtAb(long slot) {
  for (const auto& a : kWertArten)
    if (a.ersterSlot == slot) return &a;
  return nullptr;
}

// The kind `slot` belongs to, or none.
inline const WertArt* ArtVon(long slot) {
  for (const auto& a : kWertArten)
    if (a.ersterSlot <= slot && slot <= a.letzterSlot) return &a;
  return nullptr;
}

// The limits-table row at the 1-based position `p` (as INI_Daten_Lesen gives it); raises 9
// "Subscript out of range" outside the table.
inline MService::INI_Datensatz& LimitsZeile(long p) {
  if (p < 1 || p > static_cast<long>(MService::INI_Daten.size())) vb::Raise(vb::kSubscript);
  return MService::INI_Daten[static_cast<std::size_t>(p - 1)];
}

}  // namespace presets
