#include "MService/IniFormat.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "MService/Cp1252.h"
#include "base/Text.h"

namespace MService {

namespace {

bool NurAscii(std::string_view text) {
  // Eight bytes at a time: the files are long, their lines short.
  std::uint64_t oder = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t acht = 0;
    std::memcpy(&acht, text.data() + i, 8);
    oder |= acht;
  }
  for (; i < text.size(); ++i) oder |= static_cast<unsigned char>(text[i]);
  return (oder & 0x8080808080808080ULL) == 0;
}

// The marks of one line that decide its kind, found in one pass.
struct Zeilenmarken {
  std::size_t auf = std::string_view::npos;       // the first "["
  std::size_t zuDanach = std::string_view::npos;  // the first "]" behind it
  std::size_t gleich = std::string_view::npos;    // the first "="
  bool zu = false;                                // a "]" anywhere
};

// The bytes that end a line or decide its kind.
constexpr std::array<bool, 256> kMarke = [] {
  std::array<bool, 256> m{};
  for (unsigned char c : {'\r', '\n', '[', ']', '='}) m[c] = true;
  return m;
}();

// Calls `zeile` for each line of `text` with its marks and whether CR LF ended it; CR LF, a
// lone CR and a lone LF end a line.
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
      if (!kMarke[static_cast<unsigned char>(c)]) continue;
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
    const bool crlf = e + 1 < ende && *e == '\r' && e[1] == '\n';
    zeile(std::string_view(p, static_cast<std::size_t>(e - p)), m, crlf);
    if (crlf) ++e;
    p = e + 1;
  }
}

// Fills the tables; positions 1.. of each, as far as the limits allow.
class Leser {
 public:
  Leser(std::string_view text, std::span<IniSektion> sektionen, std::span<IniEintrag> eintraege)
      : text_(text), sektionen_(sektionen), eintraege_(eintraege) {}

  void Zeile(std::string_view zeile, const Zeilenmarken& m, bool crlf) {
    const std::size_t anfang = static_cast<std::size_t>(zeile.data() - text_.data());
    const std::size_t ende = anfang + zeile.size();
    bool geschrieben = crlf;  // the line as the written form has it
    if (m.auf != std::string_view::npos) {
      if (!m.zu) {  // "[" alone: ignored
        geschriebeneForm_ = false;
        return;
      }
      if (m.zuDanach == std::string_view::npos) {
        vb::Raise(vb::kInvalidCall, "Invalid procedure call or argument: \"]\" in front of \"[\"");
      }
      NeueSektion(zeile.substr(m.auf + 1, m.zuDanach - m.auf - 1), ende + (crlf ? 2 : 1));
      geschrieben = geschrieben && m.auf == 0 && m.zuDanach + 1 == zeile.size();
    } else if (m.gleich != std::string_view::npos) {
      geschrieben = geschrieben && sektionen > 0;
      NeuerEintrag(zeile.substr(0, m.gleich), zeile.substr(m.gleich + 1), anfang + m.gleich + 1,
                   ende);
    } else {
      geschrieben = false;  // neither section nor entry: ignored
    }
    geschriebeneForm_ = geschriebeneForm_ && geschrieben;
  }

  IniAnzahlen Anzahlen() const { return {sektionen, eintraege, geschriebeneForm_}; }

 private:
  void NeueSektion(std::string_view name, std::size_t zeilenEnde) {
    if (sektionen >= kIniSektionenMax ||
        sektionen + 1 >= static_cast<vb::Integer>(sektionen_.size())) {
      vb::Raise(vb::kSubscript, "Subscript out of range: more than 1000 sections");
    }
    IniSektion& s = sektionen_[++sektionen];
    s.Name.assign(name);
    GrossSchreibenIn(name, s.NameGross);
    s.ErsterEintrag = eintraege + 1;
    s.LetzterEintrag = 0;
    s.ZeilenEnde = zeilenEnde;
  }

  void NeuerEintrag(std::string_view schluessel, std::string_view wert, std::size_t wertAnfang,
                    std::size_t zeilenEnde) {
    if (eintraege >= kIniEintraegeMax ||
        eintraege + 1 >= static_cast<vb::Integer>(eintraege_.size())) {
      vb::Raise(vb::kSubscript, "Subscript out of range: more than 10000 entries");
    }
    IniEintrag& e = eintraege_[++eintraege];
    e.Schluessel.assign(schluessel);
    GrossSchreibenIn(schluessel, e.SchluesselGross);
    e.Wert.assign(wert);
    e.WertAnfang = wertAnfang;
    e.ZeilenEnde = zeilenEnde;
    if (sektionen > 0) sektionen_[sektionen].LetzterEintrag = eintraege;
  }

  std::string_view text_;
  std::span<IniSektion> sektionen_;
  std::span<IniEintrag> eintraege_;
  vb::Integer sektionen = 0, eintraege = 0;
  bool geschriebeneForm_ = true;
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

IniAnzahlen IniTextZerlegenIn(std::string_view text, std::span<IniSektion> sektionen,
                              std::span<IniEintrag> eintraege) {
  Leser leser(text, sektionen, eintraege);
  JedeZeile(text, [&](std::string_view zeile, const Zeilenmarken& m, bool crlf) {
    leser.Zeile(zeile, m, crlf);
  });
  return leser.Anzahlen();
}

bool IniNurAscii(std::string_view bytes) {
  return NurAscii(bytes);
}

IniAnzahlen IniZerlegenIn(std::string_view dateiBytes, std::span<IniSektion> sektionen,
                          std::span<IniEintrag> eintraege) {
  if (NurAscii(dateiBytes)) return IniTextZerlegenIn(dateiBytes, sektionen, eintraege);
  return IniTextZerlegenIn(Cp1252ZuUtf8(dateiBytes), sektionen, eintraege);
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

namespace {

// The written form built from the text read: runs of lines that stayed are copied whole, a line
// whose value changed or that is new is written in its place.
class Abschrift {
 public:
  explicit Abschrift(std::string_view text) : text_(text) { aus_.reserve(text.size() + 256); }

  // Behind the line of a section read, or a new section's line at the end.
  void Sektion(const IniSektion& s) {
    if (s.ZeilenEnde == kIniNeu) return Zeile("[", s.Name, "]");
    Weiter(s.ZeilenEnde);
  }

  void Eintrag(const IniEintrag& e) {
    if (e.ZeilenEnde == kIniNeu) return Zeile(e.Schluessel, "=", e.Wert);
    if (e.WertAnfang < bis_ || e.WertAnfang > e.ZeilenEnde) Falsch();
    Weiter(e.ZeilenEnde + 2);
    const std::string_view alt = text_.substr(e.WertAnfang, e.ZeilenEnde - e.WertAnfang);
    if (e.Wert == alt) return;
    Kopieren(e.WertAnfang);
    Dazu(e.Wert);
    aus_ += "\r\n";
    lauf_ = bis_;
  }

  std::string Ende() {
    if (bis_ != text_.size()) Falsch();
    Kopieren(bis_);
    // Bytes below 0x80 are the same in UTF-8 and Windows-1252.
    return ascii_ && NurAscii(text_) ? std::move(aus_) : Utf8ZuCp1252(aus_);
  }

 private:
  [[noreturn]] static void Falsch() {
    vb::Raise(vb::kInvalidCall,
              "Invalid procedure call or argument: the tables do not match the text read");
  }

  // The next line read ends at `ende`; the lines read so far are those in front of it.
  void Weiter(std::size_t ende) {
    if (ende < bis_ || ende > text_.size()) Falsch();
    bis_ = ende;
  }

  void Kopieren(std::size_t bis) {
    aus_.append(text_.substr(lauf_, bis - lauf_));
    lauf_ = bis;
  }

  // A new line behind the lines read so far.
  void Zeile(std::string_view a, std::string_view b, std::string_view c) {
    Kopieren(bis_);
    Dazu(a);
    Dazu(b);
    Dazu(c);
    aus_ += "\r\n";
  }

  void Dazu(std::string_view teil) {
    ascii_ = ascii_ && NurAscii(teil);
    aus_.append(teil);
  }

  std::string_view text_;
  std::string aus_;
  std::size_t lauf_ = 0;  // the first byte of the text not yet copied
  std::size_t bis_ = 0;   // behind the last line read that the tables have reached
  bool ascii_ = true;
};

}  // namespace

void IniStellenImGeschriebenen(std::span<IniSektion> sektionen, vb::Integer sektionAnzahl,
                               std::span<IniEintrag> eintraege) {
  if (sektionAnzahl < 0 || static_cast<std::size_t>(sektionAnzahl) >= sektionen.size()) {
    vb::Raise(vb::kSubscript);
  }
  std::size_t stelle = 0;
  for (int s = 1; s <= sektionAnzahl; ++s) {
    IniSektion& sektion = sektionen[s];
    stelle += sektion.Name.size() + 4;  // "[" Name "]" CR LF
    sektion.ZeilenEnde = stelle;
    if (sektion.LetzterEintrag >= static_cast<vb::Integer>(eintraege.size())) {
      vb::Raise(vb::kSubscript);
    }
    for (int e = std::max<int>(sektion.ErsterEintrag, 1); e <= sektion.LetzterEintrag; ++e) {
      IniEintrag& eintrag = eintraege[e];
      eintrag.WertAnfang = stelle + eintrag.Schluessel.size() + 1;
      eintrag.ZeilenEnde = eintrag.WertAnfang + eintrag.Wert.size();
      stelle = eintrag.ZeilenEnde + 2;
    }
  }
}

std::string IniGeaenderteBytes(std::string_view text, std::span<const IniSektion> sektionen,
                               vb::Integer sektionAnzahl, std::span<const IniEintrag> eintraege) {
  if (sektionAnzahl < 0 || static_cast<std::size_t>(sektionAnzahl) >= sektionen.size()) {
    vb::Raise(vb::kSubscript);
  }
  Abschrift abschrift(text);
  for (int s = 1; s <= sektionAnzahl; ++s) {
    const IniSektion& sektion = sektionen[s];
    abschrift.Sektion(sektion);
    if (sektion.LetzterEintrag >= static_cast<vb::Integer>(eintraege.size())) {
      vb::Raise(vb::kSubscript);
    }
    for (int e = std::max<int>(sektion.ErsterEintrag, 1); e <= sektion.LetzterEintrag; ++e)
      abschrift.Eintrag(eintraege[e]);
  }
  return abschrift.Ende();
}

}  // namespace MService
