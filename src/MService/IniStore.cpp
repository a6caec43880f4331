// Module MService, the INI store: the tables of sections and entries of the open file. The
// parts, in order:
//   the module's state (IniSektionen, IniEintraege and their counts, the open file);
//   finding a section or an entry (an index of sections for files of many);
//   changing the tables: a new entry in its section, a new section at the end, the checks that
//     an entry reads back as written;
//   what the store keeps of the file read or written last, so that opening the same bytes
//     again, or going back to the file before, needs no new reading;
//   the module's procedures: OpenIni, CloseIni, IniBytes, FindeIniEintrag, InputIniString,
//     InputIniBoolean, OutputIni.

#include "MService/IniStore.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "MService/Cp1252.h"
#include "base/Files.h"
#include "base/Text.h"
#include "interfaces/Services.h"
#include "vb/Procedure.h"

namespace MService {

std::array<IniSektion, kIniSektionenMax + 1> IniSektionen;
std::array<IniEintrag, kIniEintraegeMax + 1> IniEintraege;
vb::Integer IniSektionAnzahl = 0;
vb::Integer IniEintragAnzahl = 0;
bool IniOffen = false;
bool IniGeaendert = false;
bool IniVoll = false;
std::string IniDatei;

namespace {

void Zeigen(const std::string& text) {
  outside::TheServices().Messages().Show(text);
}

// Equal texts; keys of one file often differ only at the end ("Key1", "Key2"), so that byte
// is compared first.
bool Gleich(const std::string& a, const std::string& b) {
  return a.size() == b.size() && (a.empty() || (a.back() == b.back() && a == b));
}

// The position of the first section of each upper-case name, for files of many sections;
// built at the first lookup after an open, kept up to date by new sections.
std::unordered_map<std::string, int> SektionIndex;
bool SektionIndexGueltig = false;
constexpr int kSektionenOhneIndex = 4;

void SektionIndexBauen() {
  SektionIndex.clear();
  SektionIndex.reserve(static_cast<std::size_t>(IniSektionAnzahl) * 2);
  for (int s = 1; s <= IniSektionAnzahl; ++s) SektionIndex.emplace(IniSektionen[s].NameGross, s);
  SektionIndexGueltig = true;
}

// Position of the first section of this name, letter case ignored; 0 when there is none.
int SektionPosition(const std::string& sektion) {
  std::string gross;
  GrossSchreibenIn(sektion, gross);
  if (IniSektionAnzahl > kSektionenOhneIndex) {
    if (!SektionIndexGueltig) SektionIndexBauen();
    const auto it = SektionIndex.find(gross);
    return it == SektionIndex.end() ? 0 : it->second;
  }
  for (int s = 1; s <= IniSektionAnzahl; ++s) {
    if (Gleich(IniSektionen[s].NameGross, gross)) return s;
  }
  return 0;
}

// Position of the first entry of this key among the section's own entries; 0 when none.
int EintragPosition(int s, const std::string& eintrag) {
  std::string gross;
  GrossSchreibenIn(eintrag, gross);
  for (int e = IniSektionen[s].ErsterEintrag; e <= IniSektionen[s].LetzterEintrag; ++e) {
    if (Gleich(IniEintraege[e].SchluesselGross, gross)) return e;
  }
  return 0;
}

IniEintrag NeuerEintrag(const std::string& schluessel, std::string wert) {
  return IniEintrag{schluessel, outside::UpperCase(schluessel), std::move(wert)};
}

void PlatzPruefen(int neueSektionen) {
  const char* voll = IniEintragAnzahl >= kIniEintraegeMax                  ? "10000 entries"
                     : IniSektionAnzahl + neueSektionen > kIniSektionenMax ? "1000 sections"
                                                                           : nullptr;
  if (!voll) return;
  IniVoll = true;
  vb::Raise(vb::kSubscript, std::string("Subscript out of range: the INI store holds ") + voll +
                                "; '" + IniDatei + "' is not written back");
}

// A new entry behind the last entry of section s (at its ErsterEintrag when it is empty); the
// entries behind it and the later sections move up by one.
void Einfuegen(int s, const std::string& schluessel, std::string wert) {
  PlatzPruefen(0);
  IniEintrag neu = NeuerEintrag(schluessel, std::move(wert));  // may fail: nothing moved yet
  IniSektion& sektion = IniSektionen[s];
  const bool leer = sektion.LetzterEintrag < sektion.ErsterEintrag;
  const int position = leer ? sektion.ErsterEintrag : sektion.LetzterEintrag + 1;
  for (int e = IniEintragAnzahl; e >= position; --e)
    IniEintraege[e + 1] = std::move(IniEintraege[e]);
  IniEintraege[position] = std::move(neu);
  ++IniEintragAnzahl;
  sektion.LetzterEintrag = static_cast<vb::Integer>(position);
  for (int t = s + 1; t <= IniSektionAnzahl; ++t) {
    ++IniSektionen[t].ErsterEintrag;
    ++IniSektionen[t].LetzterEintrag;
  }
}

// A new last section with the new entry as its only one.
void Anhaengen(const std::string& name, const std::string& schluessel, std::string wert) {
  PlatzPruefen(1);
  const auto position = static_cast<vb::Integer>(IniEintragAnzahl + 1);
  IniSektion neu{name, outside::UpperCase(name), position, position};
  IniEintrag eintrag = NeuerEintrag(schluessel, std::move(wert));
  IniSektionen[IniSektionAnzahl + 1] = std::move(neu);
  IniEintraege[position] = std::move(eintrag);
  ++IniSektionAnzahl;
  IniEintragAnzahl = position;
  if (SektionIndexGueltig)
    SektionIndex.emplace(IniSektionen[IniSektionAnzahl].NameGross, IniSektionAnzahl);
}

// Raises 5 for a name, key or value that would not read back as the same entry: a line end
// anywhere, "]" in the section name, "=" or "[" in the key, "[" in the value.
void LesbarPruefen(const std::string& sektion, const std::string& eintrag,
                   const std::string& wert) {
  const auto enthaelt = [](const std::string& text, const char* zeichen) {
    return text.find_first_of(zeichen) != std::string::npos;
  };
  if (enthaelt(sektion, "\r\n]") || enthaelt(eintrag, "\r\n=[") || enthaelt(wert, "\r\n[")) {
    vb::Raise(vb::kInvalidCall,
              "Invalid procedure call or argument: the entry would not read back from the file");
  }
}

void Speichern(std::string wert, const std::string& sektion, const std::string& eintrag) {
  LesbarPruefen(sektion, eintrag, wert);
  const int s = SektionPosition(sektion);
  if (s == 0) return Anhaengen(sektion, eintrag, std::move(wert));
  const int e = EintragPosition(s, eintrag);
  if (e == 0) return Einfuegen(s, eintrag, std::move(wert));
  IniEintraege[e].Wert = std::move(wert);
}

bool IstZahl(vb::VarType typ) {
  using vb::VarType;
  return typ == VarType::Integer || typ == VarType::Long || typ == VarType::Single ||
         typ == VarType::Double || typ == VarType::Byte;
}

// The text of the open file as read, and whether it is the written form of what it holds:
// then the written form is made from it, its lines that stayed copied as they are.
std::string Gelesen;
bool GelesenGeschrieben = true;

// The tables hold what reading the bytes `Gelesen` (all below 0x80) gives, with these counts:
// the file read last or written last. Opening a file of the same bytes again then takes the
// tables as they are. Cleared by every output.
bool Bekannt = false;
vb::Integer BekanntSektionen = 0, BekanntEintraege = 0;

void BekanntMerken() {
  Bekannt = true;
  BekanntSektionen = IniSektionAnzahl;
  BekanntEintraege = IniEintragAnzahl;
}

// The known tables of the file before, set aside when another file was opened: going back to
// it (a save after a show) takes them again without a new reading.
struct Abgelegt {
  std::array<IniSektion, kIniSektionenMax + 1> sektionen;
  std::array<IniEintrag, kIniEintraegeMax + 1> eintraege;
  vb::Integer sektionAnzahl = 0, eintragAnzahl = 0;
  std::string gelesen;
  bool geschrieben = true;
  std::unordered_map<std::string, int> index;
  bool indexGueltig = false;
  bool gueltig = false;
};
Abgelegt Ablage;

// Exchanges the tables and what belongs to them with those set aside; afterwards those set
// aside are known when `bekannt` (the tables were), and the tables are known.
void Tauschen(bool bekannt) {
  const auto sektionen = std::max(BekanntSektionen, Ablage.sektionAnzahl) + 1;
  const auto eintraege = std::max(BekanntEintraege, Ablage.eintragAnzahl) + 1;
  std::swap_ranges(IniSektionen.begin(), IniSektionen.begin() + sektionen,
                   Ablage.sektionen.begin());
  std::swap_ranges(IniEintraege.begin(), IniEintraege.begin() + eintraege,
                   Ablage.eintraege.begin());
  std::swap(BekanntSektionen, Ablage.sektionAnzahl);
  std::swap(BekanntEintraege, Ablage.eintragAnzahl);
  std::swap(Gelesen, Ablage.gelesen);
  std::swap(GelesenGeschrieben, Ablage.geschrieben);
  std::swap(SektionIndex, Ablage.index);
  std::swap(SektionIndexGueltig, Ablage.indexGueltig);
  Ablage.gueltig = bekannt;
}

// Reads the file's bytes into the store, over the strings it holds.
void Uebernehmen(std::string bytes) {
  const bool ascii = IniNurAscii(bytes);
  // Bytes below 0x80 are the same in Windows-1252 and UTF-8.
  Gelesen = ascii ? std::move(bytes) : Cp1252ZuUtf8(bytes);
  GelesenGeschrieben = false;
  const IniAnzahlen n = IniTextZerlegenIn(Gelesen, IniSektionen, IniEintraege);
  IniSektionAnzahl = n.sektionen;
  IniEintragAnzahl = n.eintraege;
  GelesenGeschrieben = n.geschriebeneForm;
  if (ascii) BekanntMerken();
}

// The written form of the store as it stands; kept until the next output or open, so that the
// bytes a caller noted (IniBytes) are written without being made again.
std::string ZuletztGebildet;
bool ZuletztGueltig = false;

const std::string& Bytes() {
  if (!ZuletztGueltig) {
    ZuletztGebildet =
        GelesenGeschrieben
            ? IniGeaenderteBytes(Gelesen, IniSektionen, IniSektionAnzahl, IniEintraege)
            : IniDateiBytes(IniSektionen, IniSektionAnzahl, IniEintraege);
    ZuletztGueltig = true;
  }
  return ZuletztGebildet;
}

// After the store was written to its file: the tables are what reading it would give, unless
// they hold entries in front of the first section, which the file no longer has.
void GeschriebenMerken() {
  const bool ohneVorne =
      IniSektionAnzahl == 0 ? IniEintragAnzahl == 0 : IniSektionen[1].ErsterEintrag == 1;
  if (!ohneVorne || !IniNurAscii(ZuletztGebildet)) return;
  IniStellenImGeschriebenen(IniSektionen, IniSektionAnzahl, IniEintraege);
  Gelesen = std::move(ZuletztGebildet);
  GelesenGeschrieben = true;
  ZuletztGueltig = false;
  BekanntMerken();
}

}  // namespace

bool OpenIni(std::string name, bool mitDateiNamenDienst, bool meldung) {
  vb::Procedure on{"OpenIni"};
  if (IniOffen) return false;
  // A failing lookup leaves no path at all, never the one of an earlier file.
  on([&] { IniDatei.clear(); });
  if (mitDateiNamenDienst) {
    on([&] { IniDatei = outside::TheServices().FileNames().FullPath(name); });
  } else {
    on([&] { IniDatei = name; });
  }
  IniSektionAnzahl = 0;
  IniEintragAnzahl = 0;
  IniGeaendert = false;
  IniVoll = false;
  ZuletztGueltig = false;
  const bool bekannt = std::exchange(Bekannt, false);

  outside::FileContent datei;
  on([&] { datei = outside::TheServices().Files().ReadAll(IniDatei); });
  const bool zurueck = !(bekannt && datei.read && datei.bytes == Gelesen) && datei.read &&
                       Ablage.gueltig && datei.bytes == Ablage.gelesen;
  if (zurueck) Tauschen(bekannt);
  if ((bekannt || zurueck) && datei.read && datei.bytes == Gelesen) {
    // The bytes the tables hold already: the section index stays as well.
    IniSektionAnzahl = BekanntSektionen;
    IniEintragAnzahl = BekanntEintraege;
    Bekannt = true;
    IniOffen = true;
    return true;
  }
  // Known tables of another file are set aside for going back to it.
  if (bekannt && datei.read) Tauschen(true);
  SektionIndexGueltig = false;
  Gelesen.clear();
  GelesenGeschrieben = true;  // nothing read: the written form holds only what is output
  if (!datei.read) {
    if (meldung) on([&] { Zeigen("File '" + IniDatei + "' not found"); });
    IniOffen = true;  // an empty store, so that outputs and CloseIni create the file
    return false;
  }
  // The reading loop has no handler here: its failure reaches the caller, and the store stays
  // empty and closed.
  Uebernehmen(std::move(datei.bytes));
  IniOffen = true;
  return true;
}

void CloseIni() {
  // The write-back has no handler here: its failure reaches the caller's error report.
  if (!IniOffen) return;
  IniOffen = false;  // closed also when the write-back fails, so that later opens work
  if (IniGeaendert && !IniVoll) {
    outside::TheServices().Files().WriteAtomically(IniDatei, Bytes());
    GeschriebenMerken();
  }
}

std::string IniBytes() {
  if (!IniOffen)
    vb::Raise(vb::kInvalidCall, "Invalid procedure call or argument: no INI file is open");
  return Bytes();
}

std::string FindeIniEintrag(std::string sektion, std::string eintrag, bool meldung) {
  vb::Procedure on{"FindeIniEintrag"};
  std::string wert;
  bool gefunden = false;
  on([&] {
    const int s = SektionPosition(sektion);
    const int e = s == 0 ? 0 : EintragPosition(s, eintrag);
    if (e != 0) {
      wert = IniEintraege[e].Wert;
      gefunden = true;
    }
  });
  if (!gefunden && meldung) {
    on([&] {
      Zeigen("Section [" + sektion + "] or Entry '" + eintrag + "' in file '" + IniDatei +
             "' not found");
    });
  }
  return wert;
}

std::string InputIniString(std::string sektion, std::string eintrag, bool meldung) {
  vb::Procedure on{"InputIniString"};
  std::string wert;
  on([&] { wert = FindeIniEintrag(std::move(sektion), std::move(eintrag), meldung); });
  return wert;
}

bool InputIniBoolean(std::string sektion, std::string eintrag, bool meldung) {
  vb::Procedure on{"InputIniBoolean"};
  bool wert = false;
  on([&] {
    wert = outside::UpperCase(FindeIniEintrag(std::move(sektion), std::move(eintrag), meldung)) ==
           "TRUE";
  });
  return wert;
}

void OutputIni(vb::Variant wert, std::string sektion, std::string eintrag) {
  vb::Procedure on{"OutputIni"};
  const vb::VarType typ = wert.Type();
  std::string text;
  if (IstZahl(typ)) {
    on([&] { text = vb::Str(wert); });
  } else if (typ == vb::VarType::String) {
    on([&] { text = *wert.Get<std::string>(); });
  } else if (typ == vb::VarType::Boolean) {
    text = *wert.Get<vb::Boolean>() ? "true" : "false";
  } else {
    on([&] {
      Zeigen("Ini Save:  wrong data type " + vb::Str(vb::Variant(static_cast<vb::Long>(typ))));
    });
    on([&] { text = vb::CStr(wert); });
  }
  on([&] { text = vb::Trim(text); });
  // A store that ran out of room takes nothing more and says so only once.
  if (IniVoll) return;

  bool gespeichert = false;  // stays false when the output is refused
  on([&] {
    ZuletztGueltig = false;
    Bekannt = false;
    Speichern(text, sektion, eintrag);
    gespeichert = true;
  });
  if (gespeichert) IniGeaendert = true;
}

}  // namespace MService
