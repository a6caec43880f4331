// The keypads of the input mask and the limit input: their key layout, what each key does, and
// the check of a typed number.

#include <charconv>
#include <optional>

#include "elements/Elements.h"

namespace outside {

namespace {

constexpr vb::Single kTastenRand = 45;  // gap around each key (3 pixels at 15 twips)

KeyRect Zelle(vb::Single left, vb::Single top, vb::Single width, vb::Single height) {
  KeyRect r{left + kTastenRand, top + kTastenRand, width - 2 * kTastenRand,
            height - 2 * kTastenRand};
  if (r.Width < 0) r.Width = 0;
  if (r.Height < 0) r.Height = 0;
  return r;
}

std::string_view OhneRaender(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A limit as the value field holds it (a number text, " 3" or "1.5"); none when the text is
// empty or no number, which sets no bound.
std::optional<double> Grenze(std::string_view text) {
  text = OhneRaender(text);
  if (text.empty()) return std::nullopt;
  double v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

// The typed text as a whole number: an optional minus and at least one digit, nothing else.
// Numbers beyond the 64-bit range come back as a value just beyond 16 bits, which is all the
// check needs.
std::optional<long long> GanzeZahl(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const bool negativ = text.front() == '-';
  std::string_view ziffern = negativ ? text.substr(1) : text;
  if (ziffern.empty()) return std::nullopt;
  for (char c : ziffern)
    if (c < '0' || c > '9') return std::nullopt;
  long long v = 0;
  for (char c : ziffern) {
    v = v * 10 + (c - '0');
    if (v > 100000) break;
  }
  return negativ ? -v : v;
}

template <class F>
void Ausloesen(Element& e, const std::function<F>& ereignis) {
  if (e.TakesInput() && ereignis) ereignis();
}

}  // namespace

// ---- input mask ---------------------------------------------------------------------------

VWSVarIn* Eingabemaske::Zielfeld() const {
  return dynamic_cast<VWSVarIn*>(Ziel.get());
}

const char* Eingabemaske::Beschriftung(Taste t) {
  static constexpr const char* kTexte[kTasten] = {"0", "1", "2", "3",  "4", "5",  "6",  "7",
                                                  "8", "9", "-", "<-", "C", "OK", "ESC"};
  return kTexte[static_cast<int>(t)];
}

KeyRect Eingabemaske::TastenRechteck(Taste t) const {
  // Rows from the top: 7 8 9 / 4 5 6 / 1 2 3 / - 0 <- / C OK ESC.
  static constexpr Taste kFeld[5][3] = {
      {Taste::Ziffer7, Taste::Ziffer8, Taste::Ziffer9},
      {Taste::Ziffer4, Taste::Ziffer5, Taste::Ziffer6},
      {Taste::Ziffer1, Taste::Ziffer2, Taste::Ziffer3},
      {Taste::Minus, Taste::Ziffer0, Taste::Zurueck},
      {Taste::Loeschen, Taste::OK, Taste::ESC},
  };
  const vb::Single oben = Height * 0.4f, breite = Width / 3, hoehe = Height * 0.6f / 5;
  for (int z = 0; z < 5; ++z)
    for (int s = 0; s < 3; ++s)
      if (kFeld[z][s] == t) return Zelle(s * breite, oben + z * hoehe, breite, hoehe);
  return {};
}

std::optional<Eingabemaske::Taste> Eingabemaske::TasteBei(vb::Single x, vb::Single y) const {
  for (int i = 0; i < kTasten; ++i)
    if (TastenRechteck(TasteNr(i)).Contains(x, y)) return TasteNr(i);
  return std::nullopt;
}

std::optional<Eingabemaske::Taste> Eingabemaske::TasteFuer(std::string_view taste) {
  if (taste.size() == 1 && taste[0] >= '0' && taste[0] <= '9') return TasteNr(taste[0] - '0');
  if (taste == "-") return Taste::Minus;
  if (taste == "Backspace") return Taste::Zurueck;
  if (taste == "Enter") return Taste::OK;
  if (taste == "Escape") return Taste::ESC;
  return std::nullopt;
}

bool Eingabemaske::Druecke(Taste t) {
  if (!Aktiv || !TakesInput()) return false;
  if (Ziel.get() != bearbeitet_) {  // a new target: a new entry
    Eingabe.clear();
    Hinweis.clear();
    bearbeitet_ = Ziel.get();
  }
  // The display changes with every key (the text, a reason, the cleared entry).
  TheServices().RequestRepaint(*this);
  switch (t) {
    case Taste::OK:
      Bestaetige();
      return true;
    case Taste::ESC:
      Fertig(false);
      return true;
    case Taste::Zurueck:
      if (!Eingabe.empty()) Eingabe.pop_back();
      break;
    case Taste::Loeschen:
      Eingabe.clear();
      break;
    default:  // a digit or the minus
      if (Eingabe.size() < kLaengste) Eingabe += Beschriftung(t);
      break;
  }
  Hinweis.clear();
  return true;
}

void Eingabemaske::Bestaetige() {
  VWSVarIn* feld = Zielfeld();
  if (!feld) return Fertig(false);            // nothing to edit
  if (Eingabe.empty()) return Fertig(false);  // the present value, confirmed
  const std::optional<long long> zahl = GanzeZahl(Eingabe);
  if (!zahl) {
    Hinweis = "Not a whole number";
    return;
  }
  // The reason names the range the operator sees on the keypad: the field's limits, and the
  // 16-bit range only where the field sets no bound (or a wider one).
  const std::optional<double> unten = Grenze(feld->LowerLimit), oben = Grenze(feld->UpperLimit);
  const bool untenEng = unten && *unten >= -32768, obenEng = oben && *oben <= 32767;
  if (*zahl < -32768 || *zahl > 32767 || (unten && *zahl < *unten) || (oben && *zahl > *oben)) {
    Hinweis = "Outside " + std::string(untenEng ? OhneRaender(feld->LowerLimit) : "-32768") + ".." +
              std::string(obenEng ? OhneRaender(feld->UpperLimit) : "32767");
    return;
  }
  const auto wert = static_cast<vb::Integer>(*zahl);
  if (wert == feld->Value) return Fertig(false);
  feld->Value = wert;
  Fertig(true);
}

void Eingabemaske::KeineTaste() {
  if (!Aktiv || !TakesInput()) return;
  Hinweis = "Keys: 0-9, -, <-, C, OK, ESC";
  TheServices().RequestRepaint(*this);
}

void Eingabemaske::Fertig(bool geaendert) {
  Eingabe.clear();
  Hinweis.clear();
  bearbeitet_ = nullptr;
  if (geaendert) Ausloesen(*this, EingabeAenderung);
  Ausloesen(*this, Eingabefertig);
}

// ---- limit input ----------------------------------------------------------------------------

const char* IniEingabe::Beschriftung(Taste t) {
  static constexpr const char* kTexte[kTasten] = {"0", "1", "2", "3", "4", "5", "OK", "ESC"};
  return kTexte[static_cast<int>(t)];
}

KeyRect IniEingabe::TastenRechteck(Taste t) const {
  const vb::Single zeile = Height / 4;
  const int i = static_cast<int>(t);
  if (t == Taste::OK || t == Taste::ESC) {
    const vb::Single breite = Width / 2;
    return Zelle(t == Taste::OK ? 0 : breite, 3 * zeile, breite, zeile);
  }
  const vb::Single breite = Width / 6;
  return Zelle(i * breite, 2 * zeile, breite, zeile);
}

std::optional<IniEingabe::Taste> IniEingabe::TasteBei(vb::Single x, vb::Single y) const {
  for (int i = 0; i < kTasten; ++i)
    if (TastenRechteck(TasteNr(i)).Contains(x, y)) return TasteNr(i);
  return std::nullopt;
}

std::optional<IniEingabe::Taste> IniEingabe::TasteFuer(std::string_view taste) {
  if (taste.size() == 1 && taste[0] >= '0' && taste[0] <= '5') return TasteNr(taste[0] - '0');
  if (taste == "Enter") return Taste::OK;
  if (taste == "Escape") return Taste::ESC;
  return std::nullopt;
}

std::optional<IniEingabe::Taste> IniEingabe::StufenTaste(vb::Integer stufe) {
  if (stufe < 0 || stufe > kHoechsteStufe) return std::nullopt;
  return TasteNr(stufe);
}

bool IniEingabe::Druecke(Taste t) {
  if (!Aktiv || !TakesInput()) return false;
  TheServices().RequestRepaint(*this);
  switch (t) {
    case Taste::OK:
      if (Gewaehlt >= 0) Passwortstufe = Gewaehlt;
      Gewaehlt = -1;
      Ausloesen(*this, EingabeFertig);
      break;
    case Taste::ESC:
      Gewaehlt = -1;
      Ausloesen(*this, EingabeFertig);
      break;
    default:
      Gewaehlt = static_cast<vb::Integer>(t);
      break;
  }
  return true;
}

}  // namespace outside
