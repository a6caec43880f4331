#pragma once
// Our stand-in for the runtime's language table: the texts of runtime.ini, per language.

#include "engines/Wiring.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include "interfaces/Services.h"
#include "runtime/RuntimeConfig.h"

namespace outside {

class StandInLanguage : public LanguageTable {
 public:
  // Takes the texts of every language; the current one is the config's language.
  explicit StandInLanguage(const RuntimeConfig& config);

  // The text for `key` ("Standard.15000", "Tavolin.0"; a leading "@" as in the references
  // "@Tavolin.0" is allowed) in the current language, without regard to letter case; "" when
  // the table has none.
  std::string LanguageText(std::string_view key) override;

  // Switches the current language. Raises 5 naming it when runtime.ini has no texts for it.
  void SetLanguage(std::string_view language);
  const std::string& Language() const { return language_; }

 private:
  using Texts = std::unordered_map<std::string, std::string>;  // upper-case key -> text
  std::unordered_map<std::string, std::pair<std::string, Texts>> languages_;  // upper-case name
  std::string language_;
  const Texts* current_ = nullptr;
};

}  // namespace outside
