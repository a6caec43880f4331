#pragma once
// One limits row of a value kind: the screen keeps its per-slot records in the limits table's
// own row type, so that rows are copied whole between the two.

#include "MService/Limits.h"

namespace presets {

using MService::INI_Datensatz;

}  // namespace presets
