#pragma once
// Our stand-in for the runtime's variable service: the host variables in memory, with the
// types and start values of runtime.ini, and optionally a channel to the line's controllers
// that holds the variables it maps. Names match without regard to letter case.

#include "engines/Wiring.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "interfaces/Services.h"
#include "runtime/RuntimeConfig.h"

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

  // The attached channel's servers, and the server of a name it maps; none and -1 without.
  std::vector<LineServer> LineServers() override;
  int ServerOf(std::string_view name) override;
  // Writes the variables in memory as SetVariable does (Written, or Refused with its error and
  // server -1), and hands the names the channel maps to it as one batch; the results keep the
  // order of `writes`.
  std::vector<WriteResult> SetVariables(std::span<const VariableWrite> writes) override;
  // The line's variables from the line, the others from memory.
  std::vector<ReadResult> ReadAfresh(std::span<const std::string> names) override;

  // Defines a variable, or redefines one, with the type of `value` (Integer, Long, Single,
  // Double, Boolean, String; any other value makes it untyped). Raises 5 for an empty name.
  void Define(std::string_view name, const Variant& value);
  // Every name in memory, as declared, in the order of definition.
  std::vector<std::string> Names() const;

  // From now on the names `channel` maps are read and written through it, and Define of such
  // a name writes it there. A name in memory that it maps is no longer reached.
  void Attach(std::shared_ptr<VariableChannel> channel) { channel_ = std::move(channel); }

 private:
  HostVariable& Find(std::string_view name);
  // SetVariable of a name in memory, as a batch reports it: a refusal names the variable.
  WriteResult WriteToMemory(const VariableWrite& w);
  std::vector<HostVariable> vars_;
  std::unordered_map<std::string, std::size_t> index_;  // upper-case name -> position
  std::shared_ptr<VariableChannel> channel_;
};

}  // namespace outside
