#include "MService/IniFormat.h"

#include <algorithm>

#include "MService/Cp1252.h"
#include "base/Text.h"

namespace MService {

namespace {

bool NurAscii(std::string_view text) {
  unsigned char oder = 0;
  for (char c : text) oder |= static_cast<unsigned char>(c);
  return (oder & 0x80) == 0;
}

// The marks of one line that decide its kind, found in one pass.
struct Zeilenmarken {
  std::size_t auf = std::string_view::npos;       // the first "["
  std::size_t zuDanach = std::string_view::npos;  // the first "]" behind it
  std::size_t gleich = std::string_view::npos;    // the first "="
  bool zu = false;                                // a "]" anywhere
};

// Calls `zeile` for each line of `text` with its marks; CR LF, a lone CR and a lone LF end a
// line.
template <class F>
void JedeZeile(std::string_view text, F&& zeile) {
  const char* const anfang = text.data();
  const char* const ende = anfang + text.size();
  const char* p = anfang;
  while (p < ende) {
    Zeilenmarken m;
    const char* e = p;
    for (; e < ende; ++e) {
      const char c = *e;
      if (c == '\r' || c == '\n') break;
      if (c == '[') {
        if (m.auf == std::string_view::npos) m.auf = static_cast<std::size_t>(e - p);
      } else if (c == ']') {
        m.zu = true;
        if (m.auf != std::string_view::npos && m.zuDanach == std::string_view::npos)
          m.zuDanach = static_cast<std::size_t>(e - p);
      } else if (c == '=' && m.gleich == std::string_view::npos) {
        m.gleich = static_cast<std::size_t>(e - p);
      }
    }
    zeile(std::string_view(p, static_cast<std::size_t>(e - p)), m);
    if (e < ende && *e == '\r' && e + 1 < ende && e[1] == '\n') ++e;
    p = e + 1;
  }
}

// Fills the tables; positions 1.. of each, as far as the limits allow.
class Leser {
 public:
  Leser(std::span<IniSektion> sektionen, std::span<IniEintrag> eintraege)
      : sektionen_(sektionen), eintraege_(eintraege) {}

  void Zeile(std::string_view zeile, const Zeilenmarken& m) {
    if (m.auf != std::string_view::npos) {
      if (!m.zu) return;  // "[" alone: ignored
      if (m.zuDanach == std::string_view::npos) {
        vb::Raise(vb::kInvalidCall, "Invalid procedure call or argument: \"]\" in front of \"[\"");
      }
      NeueSektion(zeile.substr(m.auf + 1, m.zuDanach - m.auf - 1));
      return;
    }
    if (m.gleich != std::string_view::npos) {
      NeuerEintrag(zeile.substr(0, m.gleich), zeile.substr(m.gleich + 1));
    }
  }

  IniAnzahlen Anzahlen() const { return {sektionen, eintraege}; }

 private:
  void NeueSektion(std::string_view name) {
    if (sektionen >= kIniSektionenMax ||
        sektionen + 1 >= static_cast<vb::Integer>(sektionen_.size())) {
      vb::Raise(vb::kSubscript, "Subscript out of range: more than 1000 sections");
    }
    IniSektion& s = sektionen_[++sektionen];
    s.Name.assign(name);
    GrossSchreibenIn(name, s.NameGross);
    s.ErsterEintrag = eintraege + 1;
    s.LetzterEintrag = 0;
  }

  void NeuerEintrag(std::string_view schluessel, std::string_view wert) {
    if (eintraege >= kIniEintraegeMax ||
        eintraege + 1 >= static_cast<vb::Integer>(eintraege_.size())) {
      vb::Raise(vb::kSubscript, "Subscript out of range: more than 10000 entries");
    }
    IniEintrag& e = eintraege_[++eintraege];
    e.Schluessel.assign(schluessel);
    GrossSchreibenIn(schluessel, e.SchluesselGross);
    e.Wert.assign(wert);
    if (sektionen > 0) sektionen_[sektionen].LetzterEintrag = eintraege;
  }

  std::span<IniSektion> sektionen_;
  std::span<IniEintrag> eintraege_;
  vb::Integer sektionen = 0, eintraege = 0;
};

}  // namespace

void GrossSchreibenIn(std::string_view text, std::string& gross) {
  gross.assign(text);
  for (char& c : gross) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      gross = outside::UpperCase(text);
      return;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
}

IniAnzahlen IniZerlegenIn(std::string_view dateiBytes, std::span<IniSektion> sektionen,
                          std::span<IniEintrag> eintraege) {
  Leser leser(sektionen, eintraege);
  // Bytes below 0x80 are the same in Windows-1252 and UTF-8.
  std::string umgesetzt;
  const std::string_view text =
      NurAscii(dateiBytes) ? dateiBytes : std::string_view(umgesetzt = Cp1252ZuUtf8(dateiBytes));
  JedeZeile(text, [&](std::string_view zeile, const Zeilenmarken& m) { leser.Zeile(zeile, m); });
  return leser.Anzahlen();
}

IniInhalt IniZerlegen(std::string_view dateiBytes) {
  IniInhalt inhalt;
  inhalt.sektionen.resize(kIniSektionenMax + 1);
  inhalt.eintraege.resize(kIniEintraegeMax + 1);
  const IniAnzahlen n = IniZerlegenIn(dateiBytes, inhalt.sektionen, inhalt.eintraege);
  inhalt.sektionen.resize(static_cast<std::size_t>(n.sektionen) + 1);
  inhalt.eintraege.resize(static_cast<std::size_t>(n.eintraege) + 1);
  return inhalt;
}

std::string IniDateiBytes(std::span<const IniSektion> sektionen, vb::Integer sektionAnzahl,
                          std::span<const IniEintrag> eintraege) {
  if (sektionAnzahl < 0 || static_cast<std::size_t>(sektionAnzahl) >= sektionen.size()) {
    vb::Raise(vb::kSubscript);
  }
  std::string text;
  bool ascii = true;
  auto dazu = [&](std::string_view teil) {
    ascii = ascii && NurAscii(teil);
    text.append(teil);
  };
  for (int s = 1; s <= sektionAnzahl; ++s) {
    const IniSektion& sektion = sektionen[s];
    text += '[';
    dazu(sektion.Name);
    text += "]\r\n";
    if (sektion.LetzterEintrag >= static_cast<vb::Integer>(eintraege.size())) {
      vb::Raise(vb::kSubscript);
    }
    for (int e = std::max<int>(sektion.ErsterEintrag, 1); e <= sektion.LetzterEintrag; ++e) {
      dazu(eintraege[e].Schluessel);
      text += '=';
      dazu(eintraege[e].Wert);
      text += "\r\n";
    }
  }
  // Bytes below 0x80 are the same in UTF-8 and Windows-1252.
  return ascii ? text : Utf8ZuCp1252(text);
}

}  // namespace MService
