#pragma once
// Our stand-in for the runtime's variable service: the host variables in memory, with the
// types and start values of runtime.ini. Names match without regard to letter case.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "outside/RuntimeConfig.h"
#include "outside/Services.h"

namespace outside {

class StandInVariables : public VariableService {
 public:
  // Number raised for a name that is not declared; its description names the variable.
  static constexpr vb::Long kUnknownVariable = vb::kInvalidCall;

  explicit StandInVariables(const std::vector<HostVariable>& start = {});

  // The value of the variable; raises kUnknownVariable for an unknown name.
  Variant GetVariable(std::string_view name) override;
  // Converts `value` to the variable's type (an untyped one takes it as it is) and stores it.
  // Raises kUnknownVariable for an unknown name, and the conversion's error (6, 13, 94) when
  // the value does not fit; the variable then keeps its value.
  void SetVariable(std::string_view name, const Variant& value) override;

  // Defines a variable, or redefines one, with the type of `value` (Integer, Long, Single,
  // Double, Boolean, String; any other value makes it untyped). Raises 5 for an empty name.
  void Define(std::string_view name, const Variant& value);
  // Every name, as declared, in the order of definition.
  std::vector<std::string> Names() const;

 private:
  HostVariable& Find(std::string_view name);
  std::vector<HostVariable> vars_;
  std::unordered_map<std::string, std::size_t> index_;  // upper-case name -> position
};

}  // namespace outside
