/*
 * Turns a call by member name into a result that carries either a value or an error. Both entry
 * points look the member up first, then check the argument count, and only then run the call
 * inside Call, which catches what it raises. Failed gives each error its result code, whether it
 * was found here or raised by the member.
 */
#include "library/Dispatch.h"

#include "vb/Procedure.h"

namespace library {

namespace {

using xtavolin::DispatchResult;

constexpr vb::Long kWrongArgumentCount = 450;

// Errors 438, 450 and type mismatch have codes of their own; any other number becomes
// DISP_E_EXCEPTION. The full error goes along in each case.
DispatchResult Failed(vb::Error e) {
  DispatchResult r;
  r.hr = e.number == vb::kNoMember         ? xtavolin::DISP_E_MEMBERNOTFOUND
         : e.number == kWrongArgumentCount ? xtavolin::DISP_E_BADPARAMCOUNT
         : e.number == vb::kTypeMismatch   ? xtavolin::DISP_E_TYPEMISMATCH
                                           : xtavolin::DISP_E_EXCEPTION;
  r.error = std::move(e);
  return r;
}

DispatchResult NoMember(std::string_view name) {
  return Failed({vb::kNoMember, vb::StandardDescription(vb::kNoMember) + ": " + std::string(name),
                 vb::kSource});
}

DispatchResult WrongCount(std::string_view name, std::size_t expected, std::size_t given) {
  return Failed({kWrongArgumentCount,
                 "Wrong number of arguments or invalid property assignment: " + std::string(name) +
                     " takes " + std::to_string(expected) + ", not " + std::to_string(given),
                 vb::kSource});
}

// Runs the call; whatever it raises becomes the result.
template <class F>
DispatchResult Call(F&& f) {
  try {
    return DispatchResult{xtavolin::S_OK, f(), {}};
  } catch (...) {
    return Failed(vb::CurrentError());
  }
}

}  // namespace

// A successful call returns an empty Variant. The arguments are passed on as the caller's own
// Variants, not as copies.
DispatchResult Invoke(outside::Control& control, std::string_view operation,
                      std::span<vb::Variant> args) {
  const outside::OperationInfo* op = control.FindOperation(operation);
  if (!op) return NoMember(operation);
  if (op->params.size() != args.size()) return WrongCount(op->name, op->params.size(), args.size());
  return Call([&] {
    control.Invoke(op->dispid, args);
    return vb::Variant();
  });
}

DispatchResult GetProperty(const outside::Element& element, std::string_view property,
                           outside::Args args) {
  const outside::MemberDef* m = element.Members().Find(property);
  // A member with neither a getter nor a call counts as missing.
  if (!m || (!m->get && !m->call)) return NoMember(property);
  // Only a getter's arity is checked here: arity 1 with no arguments gives "takes 1, not 0". A
  // member without a getter goes straight to Get.
  if (m->get && static_cast<std::size_t>(m->arity) != args.size())
    return WrongCount(m->name, static_cast<std::size_t>(m->arity), args.size());
  return Call([&] { return element.Get(property, args); });
}

}  // namespace library
