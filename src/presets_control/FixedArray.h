#pragma once
// An array with a fixed index range Lo..Hi, as the member state of the controls declares it.

#include <array>
#include <cstddef>

#include "vb/Error.h"

namespace presets {

template <class T, long Lo, long Hi>
class FixedArray {
  static_assert(Lo <= Hi);

 public:
  static constexpr long kLower = Lo;
  static constexpr long kUpper = Hi;

  // Raises 9 "Subscript out of range" for an index outside Lo..Hi.
  T& operator()(long i) { return items_[Slot(i)]; }
  const T& operator()(long i) const { return items_[Slot(i)]; }

 private:
  static std::size_t Slot(long i) {
    if (i < Lo || i > Hi) vb::Raise(vb::kSubscript);
    return static_cast<std::size_t>(i - Lo);
  }
  std::array<T, static_cast<std::size_t>(Hi - Lo + 1)> items_{};
};

}  // namespace presets
