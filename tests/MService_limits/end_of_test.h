#pragma once
// The end of a test of the limits read in this process (not for the tests that run a host).

#include "MService/Limits.h"
#include "vb/Procedure.h"
#include "xt_test/Fakes.h"

namespace xt_test {

// What every limits test leaves behind: no reporter, the registry as the runtime leaves it
// without a host, and the limits read's tables empty.
inline void EndLimitsTest() {
  vb::SetReporter(nullptr);
  ClearServices();
  MService::INI_Daten.fill({});
  MService::INI_Anzahl = 0;
  MService::INI_Lesefehler.clear();
}

}  // namespace xt_test
