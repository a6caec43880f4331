#pragma once
// The value slots of the presets screen, in one table: each row of the screen (a value row, the
// manometer keys, the switch) with its slots, how a slot finds its machine, the element that
// shows it, how the operator changes it, its host variable and its place in the program file.
// Everything that needs a slot's meaning reads it here.
//
// The numbering: the value fields Sollwert(11)..Sollwert(25) five to a row, one per machine
// column; the manometer keys Mano(1)..Mano(80) as slots 31..110, sixteen to a machine; the
// switch as slot 111. A row's limits belong to the slots from its first slot up to the slot in
// front of the next row's first slot (so 26..30 take the second machine's).

#include <array>
#include <string>
#include <string_view>

#include "MService/Limits.h"
#include "vb/Error.h"
#include "vb/Variant.h"

namespace presets {

// How a row shows its values, and so how the operator changes one.
enum class Zeilenart {
  Wertfeld,   // a value field per machine; a touch opens the input mask (keypad)
  Manometer,  // sixteen keys per machine; a touch toggles vacuum and pressure
  Schalter,   // the line's one switch; a touch toggles it
};

struct Wertzeile {
  const char* name;  // var_name of the row in the limits table
  long ersterSlot;
  long letzterSlot;  // the row's last value slot
  long grenzenBis;   // the last slot that takes this row's limits
  Zeilenart art;
  const char* text;  // the row as the operator reads it
  // Program-file section and key, and the host variable; "{m}" stands for the machine, "{k}" for
  // the manometer key.
  const char* sektion;
  const char* schluessel;
  const char* variable;
};

inline constexpr std::array<Wertzeile, 5> kWertzeilen = {{
    {"auswurfma", 11, 15, 15, Zeilenart::Wertfeld, "order of service", "Project",
     "OrderOfServiceCounter{m}", "parameter<.auswurfma_{m}>"},
    {"drehfak", 16, 20, 20, Zeilenart::Wertfeld, "speed factor", "Machine{m}", "SpeedFactor",
     "parameter<.drehfak_{m}>"},
    {"dreh2te", 21, 25, 30, Zeilenart::Wertfeld, "second machine", "Machine{m}",
     "Speed2ndMachineNr", "parameter<.dreh2te_{m}>"},
    {"mano", 31, 110, 110, Zeilenart::Manometer, "manometers", "Machine{m}", "ManometerVakuum{k}",
     "parameter<.mano_{m}_{k}>"},
    {"uhrzeiteingabe", 111, 111, 111, Zeilenart::Schalter, "time-changing switch", "Project",
     "TimeChanging", "parameter<.uhrzeiteingabe>"},
}};

// The first and the last slot that hold a value.
inline constexpr long kErsterWertslot = kWertzeilen.front().ersterSlot;
inline constexpr long kLetzterWertslot = kWertzeilen.back().letzterSlot;
// Machine columns of the screen, and manometer keys per machine column.
inline constexpr long kMaschinen = 5;
inline constexpr long kManoProMaschine = 16;

// The host variable of a machine's designation ("PressA").
inline std::string BezeichnungVariable(long maschine) {
  return "parameter<.maschinenbez_" + vb::Digits(maschine) + ">";
}

// The row whose value slots hold `slot`, or none (the gap 26..30 holds no value).
inline const Wertzeile* ZeileVon(long slot) {
  for (const auto& z : kWertzeilen)
    if (z.ersterSlot <= slot && slot <= z.letzterSlot) return &z;
  return nullptr;
}

// Whether `slot` holds a value (a save writes it).
inline bool IstWertslot(long slot) {
  return ZeileVon(slot) != nullptr;
}

// The row whose first slot is `slot`, or none.
inline const Wertzeile* ArtAb(long slot) {
  for (const auto& z : kWertzeilen)
    if (z.ersterSlot == slot) return &z;
  return nullptr;
}

// The row whose limits `slot` takes, or none.
inline const Wertzeile* ArtVon(long slot) {
  for (const auto& z : kWertzeilen)
    if (z.ersterSlot <= slot && slot <= z.grenzenBis) return &z;
  return nullptr;
}

// The machine column (1..5) of a value slot; 0 for the line's switch and for no value.
inline long MaschineVon(long slot) {
  const Wertzeile* z = ZeileVon(slot);
  if (!z || z->art == Zeilenart::Schalter) return 0;
  const long i = slot - z->ersterSlot;
  return z->art == Zeilenart::Manometer ? i / kManoProMaschine + 1 : i + 1;
}

// The manometer key (1..16) of its machine for a manometer slot; 0 for any other slot.
inline long ManoTaste(long slot) {
  const Wertzeile* z = ZeileVon(slot);
  return z && z->art == Zeilenart::Manometer ? (slot - z->ersterSlot) % kManoProMaschine + 1 : 0;
}

// The element number that shows a slot's value in its element array: Sollwert(slot), Mano(key
// over all machines); -1 for the switch, a single element.
inline int ElementNummer(long slot) {
  const Wertzeile* z = ZeileVon(slot);
  if (!z || z->art == Zeilenart::Schalter) return -1;
  return static_cast<int>(z->art == Zeilenart::Manometer ? slot - z->ersterSlot + 1 : slot);
}

// The row of the kind `art` (each kind has one row but the value fields' three).
inline constexpr const Wertzeile& ZeileDerArt(Zeilenart art) {
  for (const auto& z : kWertzeilen)
    if (z.art == art) return z;
  return kWertzeilen.front();
}

// The slot of manometer key `taste` (1..80 over all machines), and the switch's slot.
inline constexpr long ManoSlot(long taste) {
  return ZeileDerArt(Zeilenart::Manometer).ersterSlot + taste - 1;
}
inline constexpr long kSchalterSlot = ZeileDerArt(Zeilenart::Schalter).ersterSlot;

// A template of the table with the slot's machine and manometer key filled in.
inline std::string Eingesetzt(std::string_view vorlage, long slot) {
  std::string text;
  for (std::size_t i = 0; i < vorlage.size(); ++i) {
    if (vorlage.compare(i, 3, "{m}") == 0) {
      text += vb::Digits(MaschineVon(slot));
      i += 2;
    } else if (vorlage.compare(i, 3, "{k}") == 0) {
      text += vb::Digits(ManoTaste(slot));
      i += 2;
    } else {
      text += vorlage[i];
    }
  }
  return text;
}

// The host variable, the program-file section and key of a value slot.
inline std::string HostVariable(long slot) {
  return Eingesetzt(ZeileVon(slot)->variable, slot);
}
inline std::string ProgrammSektion(long slot) {
  return Eingesetzt(ZeileVon(slot)->sektion, slot);
}
inline std::string ProgrammSchluessel(long slot) {
  return Eingesetzt(ZeileVon(slot)->schluessel, slot);
}

// The limits-table row at the 1-based position `p` (as INI_Daten_Lesen gives it); raises 9
// "Subscript out of range" outside the table.
inline MService::INI_Datensatz& LimitsZeile(long p) {
  if (p < 1 || p > static_cast<long>(MService::INI_Daten.size())) vb::Raise(vb::kSubscript);
  return MService::INI_Daten[static_cast<std::size_t>(p - 1)];
}

}  // namespace presets
