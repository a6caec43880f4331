#include "MService/IniFormat.h"

#include <algorithm>

#include "MService/Cp1252.h"
#include "base/Text.h"

namespace MService {

namespace {

// Calls `zeile` for each line of `text`; CR LF, a lone CR and a lone LF end a line.
template <class F>
void JedeZeile(std::string_view text, F&& zeile) {
  std::size_t anfang = 0;
  while (anfang < text.size()) {
    std::size_t ende = text.find_first_of("\r\n", anfang);
    if (ende == std::string_view::npos) ende = text.size();
    zeile(text.substr(anfang, ende - anfang));
    anfang = ende + 1;
    if (ende + 1 < text.size() && text[ende] == '\r' && text[ende + 1] == '\n') ++anfang;
  }
}

void NeueSektion(IniInhalt& inhalt, std::string_view name) {
  if (inhalt.sektionen.size() > static_cast<std::size_t>(kIniSektionenMax)) {
    vb::Raise(vb::kSubscript, "Subscript out of range: more than 1000 sections");
  }
  IniSektion s;
  s.Name = std::string(name);
  s.NameGross = outside::UpperCase(name);
  s.ErsterEintrag = static_cast<vb::Integer>(inhalt.eintraege.size());
  s.LetzterEintrag = 0;
  inhalt.sektionen.push_back(std::move(s));
}

void NeuerEintrag(IniInhalt& inhalt, std::string_view schluessel, std::string_view wert) {
  if (inhalt.eintraege.size() > static_cast<std::size_t>(kIniEintraegeMax)) {
    vb::Raise(vb::kSubscript, "Subscript out of range: more than 10000 entries");
  }
  inhalt.eintraege.push_back(
      IniEintrag{std::string(schluessel), outside::UpperCase(schluessel), std::string(wert)});
  if (inhalt.sektionen.size() > 1) {
    inhalt.sektionen.back().LetzterEintrag = static_cast<vb::Integer>(inhalt.eintraege.size() - 1);
  }
}

void ZeileLesen(IniInhalt& inhalt, std::string_view zeile) {
  const std::size_t auf = zeile.find('[');
  if (auf != std::string_view::npos) {
    if (zeile.find(']') == std::string_view::npos) return;  // "[" alone: ignored
    const std::size_t zu = zeile.find(']', auf + 1);
    if (zu == std::string_view::npos) {
      vb::Raise(vb::kInvalidCall, "Invalid procedure call or argument: \"]\" in front of \"[\"");
    }
    NeueSektion(inhalt, zeile.substr(auf + 1, zu - auf - 1));
    return;
  }
  const std::size_t gleich = zeile.find('=');
  if (gleich != std::string_view::npos) {
    NeuerEintrag(inhalt, zeile.substr(0, gleich), zeile.substr(gleich + 1));
  }
}

}  // namespace

IniInhalt IniZerlegen(std::string_view dateiBytes) {
  const std::string text = Cp1252ZuUtf8(dateiBytes);
  IniInhalt inhalt;
  JedeZeile(text, [&](std::string_view zeile) { ZeileLesen(inhalt, zeile); });
  return inhalt;
}

std::string IniDateiBytes(std::span<const IniSektion> sektionen, vb::Integer sektionAnzahl,
                          std::span<const IniEintrag> eintraege) {
  if (sektionAnzahl < 0 || static_cast<std::size_t>(sektionAnzahl) >= sektionen.size()) {
    vb::Raise(vb::kSubscript);
  }
  std::string text;
  for (int s = 1; s <= sektionAnzahl; ++s) {
    const IniSektion& sektion = sektionen[s];
    text += "[" + sektion.Name + "]\r\n";
    if (sektion.LetzterEintrag >= static_cast<vb::Integer>(eintraege.size())) {
      vb::Raise(vb::kSubscript);
    }
    for (int e = std::max<int>(sektion.ErsterEintrag, 1); e <= sektion.LetzterEintrag; ++e) {
      text += eintraege[e].Schluessel + "=" + eintraege[e].Wert + "\r\n";
    }
  }
  return Utf8ZuCp1252(text);
}

}  // namespace MService
