/*
 * Answers text lookups from nested maps keyed by upper-case language and key. SetLanguage selects
 * the inner map that LanguageText searches; the maps are filled only in the constructor, so that
 * pointer stays valid.
 */
#include "runtime/StandInLanguage.h"

#include "base/Text.h"

namespace outside {

StandInLanguage::StandInLanguage(const RuntimeConfig& config) {
  for (const LanguageTexts& l : config.languages) {
    auto& [name, texts] = languages_[UpperCase(l.language)];
    name = l.language;
    // emplace keeps the first text when keys differ only in letter case.
    for (const auto& [key, text] : l.texts) texts.emplace(UpperCase(key), text);
  }
  if (!config.language.empty()) SetLanguage(config.language);
}

std::string StandInLanguage::LanguageText(std::string_view key) {
  if (!key.empty() && key.front() == '@') key.remove_prefix(1);
  if (!current_) return {};
  auto it = current_->find(UpperCase(key));
  return it == current_->end() ? std::string() : it->second;
}

void StandInLanguage::SetLanguage(std::string_view language) {
  auto it = languages_.find(UpperCase(language));
  if (it == languages_.end())
    vb::Raise(vb::kInvalidCall, "No texts for language '" + std::string(language) + "'");
  language_ = it->second.first;
  current_ = &it->second.second;
}

}  // namespace outside
