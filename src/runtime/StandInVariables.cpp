/*
 * Keeps the host variables in a vector in order of definition, with a map from each upper-case
 * name to its position there. A read or write of a value first asks the attached channel whether
 * it maps the name, and only otherwise goes to memory. The batch calls split their names between
 * the two and put the answers back at the callers' positions. Entries are added by Define alone
 * and never removed, so the positions in the map stay valid.
 */
#include "runtime/StandInVariables.h"

#include "base/Text.h"

namespace outside {

namespace {

using vb::VarType;

// Integer, Long, Single, Double, Boolean and String are kept; anything else is untyped.
VarType TypeOf(const Variant& v) {
  // Empty serves as the mark for untyped: Converted has no case for it and hands the value through
  // unchanged.
  switch (v.Type()) {
    case VarType::Integer:
    case VarType::Long:
    case VarType::Single:
    case VarType::Double:
    case VarType::Boolean:
    case VarType::String:
      return v.Type();
    default:
      return VarType::Empty;
  }
}

Variant Converted(VarType type, const Variant& v) {
  switch (type) {
    case VarType::Integer:
      return Variant(vb::CInt(v));
    case VarType::Long:
      return Variant(vb::CLng(v));
    case VarType::Single:
      return Variant(vb::CSng(v));
    case VarType::Double:
      return Variant(vb::CDbl(v));
    case VarType::Boolean:
      return Variant(vb::CBool(v));
    case VarType::String:
      return Variant(vb::CStr(v));
    default:
      return v;
  }
}

}  // namespace

StandInVariables::StandInVariables(const std::vector<HostVariable>& start) {
  for (const HostVariable& v : start) {
    Define(v.name, v.value);
    // Define takes the type from the value, so the declared one must be set after it. The value is
    // not converted: a variable declared Double with an Integer 5 as start value reads as Integer
    // 5 until the first write.
    Find(v.name).type = v.type;  // the declared type, even for a start value of another
  }
}

HostVariable& StandInVariables::Find(std::string_view name) {
  // The reference returned points into vars_, so it must not be kept across a Define, which may
  // move the elements.
  auto it = index_.find(UpperCase(name));
  if (it == index_.end())
    vb::Raise(kUnknownVariable, "Unknown host variable '" + std::string(name) + "'");
  return vars_[it->second];
}

Variant StandInVariables::GetVariable(std::string_view name) {
  if (channel_ && channel_->Maps(name)) return channel_->GetVariable(name);
  return Find(name).value;
}

void StandInVariables::SetVariable(std::string_view name, const Variant& value) {
  if (channel_ && channel_->Maps(name)) return channel_->SetVariable(name, value);
  HostVariable& v = Find(name);
  // The conversion ends before the assignment begins, so a raise leaves the old value.
  v.value = Converted(v.type, value);
}

WriteResult StandInVariables::WriteToMemory(const VariableWrite& w) {
  // Still null in the handler when the name is unknown; that message names the variable already,
  // so only a failed conversion gets the name put in front.
  HostVariable* v = nullptr;
  try {
    v = &Find(w.name);
    v->value = Converted(v->type, w.value);
    return {};
  } catch (const vb::Error& e) {
    vb::Error named = e;
    if (v) named.description = "Host variable '" + v->name + "': " + e.description;
    return {WriteFate::Refused, named, -1};
  }
}

std::vector<LineServer> StandInVariables::LineServers() {
  return channel_ ? channel_->LineServers() : std::vector<LineServer>{};
}

int StandInVariables::ServerOf(std::string_view name) {
  return channel_ && channel_->Maps(name) ? channel_->ServerOf(name) : -1;
}

std::vector<WriteResult> StandInVariables::SetVariables(std::span<const VariableWrite> writes) {
  std::vector<WriteResult> results(writes.size());
  std::vector<VariableWrite> mapped;
  std::vector<std::size_t> at;  // where each of `mapped` stands in `writes`
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (channel_ && channel_->Maps(writes[i].name)) {
      mapped.push_back(writes[i]);
      at.push_back(i);
      continue;
    }
    results[i] = WriteToMemory(writes[i]);
  }
  // Without a channel nothing is mapped, so this return also keeps a null channel_ from being used
  // below.
  if (mapped.empty()) return results;
  std::vector<WriteResult> line = channel_->SetVariables(mapped);
  // For writes A, B, C with only B mapped, `at` holds 1 and line[0] goes to results[1]. The
  // channel must give one result for each write, in the order handed over.
  for (std::size_t k = 0; k < at.size(); ++k) results[at[k]] = std::move(line[k]);
  return results;
}

std::vector<ReadResult> StandInVariables::ReadAfresh(std::span<const std::string> names) {
  std::vector<ReadResult> results(names.size());
  std::vector<std::string> parts[2];  // in memory, on the line
  std::vector<std::size_t> at[2];     // where each of them stands in `names`
  for (std::size_t i = 0; i < names.size(); ++i) {
    const int onLine = channel_ && channel_->Maps(names[i]) ? 1 : 0;
    parts[onLine].push_back(names[i]);
    at[onLine].push_back(i);
  }
  for (int onLine : {0, 1}) {
    if (parts[onLine].empty()) continue;
    // The qualified name calls the base class's version; a plain call would come back to this
    // override without end.
    std::vector<ReadResult> got =
        onLine ? channel_->ReadAfresh(parts[onLine]) : VariableService::ReadAfresh(parts[onLine]);
    for (std::size_t k = 0; k < got.size(); ++k) results[at[onLine][k]] = std::move(got[k]);
  }
  return results;
}

void StandInVariables::Define(std::string_view name, const Variant& value) {
  if (name.empty()) vb::Raise(vb::kInvalidCall, "A host variable needs a name");
  if (channel_ && channel_->Maps(name)) return channel_->SetVariable(name, value);
  // An existing name keeps its position and first spelling; a new one gets vars_.size(), the place
  // push_back then fills.
  auto [it, added] = index_.try_emplace(UpperCase(name), vars_.size());
  if (added) vars_.push_back({std::string(name), VarType::Empty, {}});
  HostVariable& v = vars_[it->second];
  v.type = TypeOf(value);
  v.value = value;
}

std::vector<std::string> StandInVariables::Names() const {
  std::vector<std::string> names;
  names.reserve(vars_.size());
  for (const HostVariable& v : vars_) names.push_back(v.name);
  return names;
}

}  // namespace outside
