#pragma once
// The error a statement raises, for tests that look at its number and description.

#include <gtest/gtest.h>

#include "vb/Error.h"

namespace xt_test {

// The vb::Error that `f` raises; fails the test and gives an empty error when it raises none.
template <class F>
vb::Error RaisedBy(F&& f) {
  try {
    f();
  } catch (const vb::Error& e) {
    return e;
  }
  ADD_FAILURE() << "nothing was raised";
  return {};
}

}  // namespace xt_test
