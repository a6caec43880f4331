#pragma once
// One limits row of a value kind, as the limits table holds it and the screen copies it whole
// into its per-slot records.
//
// Kept here until the limits database brings its own `INI_Datensatz`; then this header becomes
// an alias of that one, so the screen's code does not change.

#include <string>

#include "vb/Variant.h"

namespace presets {

struct INI_Datensatz {
  vb::Variant Bookmark;  // position of the row in the limits table
  std::string var_name;
  vb::Integer offset_or_bitno = 0;
  vb::Double abs_min = 0, abs_max = 0;
  vb::Double Min = 0, Max = 0;
  vb::Integer Pass = 0;  // password level needed to change the value
};

}  // namespace presets
