#pragma once
// The screen calls its own public operations through its own dispatch interface, exactly as a
// host would: arguments travel as variants, by reference.

#include <initializer_list>
#include <vector>

#include "outside/Control.h"

namespace presets {

inline void EigenerAufruf(outside::Control& control, vb::Long dispid,
                          std::initializer_list<vb::Variant> args = {}) {
  std::vector<vb::Variant> a(args);
  control.Invoke(dispid, a);
}

}  // namespace presets
