#pragma once
// Calls through a dispatch interface, as the host makes them: the one place where an error
// that a call raises is handed back to the caller as its result, as the platform's dispatch
// call hands it back, instead of leaving the library.

#include <span>
#include <string_view>

#include "library/Library.h"

namespace library {

// An operation of the control's dispatch interface by name. DISP_E_MEMBERNOTFOUND for a name
// the interface does not have, DISP_E_BADPARAMCOUNT when the number of arguments differs
// from its parameters, DISP_E_TYPEMISMATCH when an argument does not convert, and
// DISP_E_EXCEPTION for another error raised by the call; the error is in the result.
xtavolin::DispatchResult Invoke(outside::Control& control, std::string_view operation,
                                std::span<vb::Variant> args);

// A readable property of the element, with as many index arguments as it takes; failures as
// for Invoke.
xtavolin::DispatchResult GetProperty(const outside::Element& element, std::string_view property,
                                     outside::Args args);

}  // namespace library
