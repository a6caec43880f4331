#pragma once
// The INI file format: the tables of the store, and the file bytes (Windows-1252, lines ending
// in CR LF) read into them and written from them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vb/Variant.h"

namespace MService {

inline constexpr vb::Integer kIniSektionenMax = 1000;   // sections per file
inline constexpr vb::Integer kIniEintraegeMax = 10000;  // entries per file

struct IniSektion {
  std::string Name;                // as read or first output
  std::string NameGross;           // upper-case copy of Name
  vb::Integer ErsterEintrag = 0;   // position of the first entry
  vb::Integer LetzterEintrag = 0;  // position of the last entry; below ErsterEintrag: empty
};

struct IniEintrag {
  std::string Schluessel;       // the key as written
  std::string SchluesselGross;  // upper-case copy of Schluessel
  std::string Wert;             // the value text
};

// Sections and entries of one file at positions 1..size()-1; position 0 holds nothing.
struct IniInhalt {
  std::vector<IniSektion> sektionen = std::vector<IniSektion>(1);
  std::vector<IniEintrag> eintraege = std::vector<IniEintrag>(1);
};

// Reads the bytes of an INI file. CR LF, a lone CR and a lone LF end a line. A line with "["
// is a section line if it also holds "]" (else it is ignored), a line with "=" an entry line;
// entry lines in front of the first section belong to none. Text is UTF-8 afterwards.
// Raises 9 when the file holds more than kIniSektionenMax sections or kIniEintraegeMax
// entries, 5 for a line whose "]" all stand in front of its first "[".
IniInhalt IniZerlegen(std::string_view dateiBytes);

// The same reading into tables of kIniSektionenMax + 1 sections and kIniEintraegeMax + 1
// entries, at positions 1..; returns the numbers of sections and entries read. The strings the
// tables hold are written over in place (their storage is used again). Raises as IniZerlegen;
// the tables then hold a part of the file.
struct IniAnzahlen {
  vb::Integer sektionen = 0, eintraege = 0;
};
IniAnzahlen IniZerlegenIn(std::string_view dateiBytes, std::span<IniSektion> sektionen,
                          std::span<IniEintrag> eintraege);

// `text` in upper case into `gross`, whose storage is used again.
void GrossSchreibenIn(std::string_view text, std::string& gross);

// The bytes of the written form of sections 1..sektionAnzahl: each "[" Name "]" followed by
// its entries as Schluessel "=" Wert, every line ending in CR LF, in Windows-1252. Both tables
// are indexed by position (position 0 included). Raises 9 for a position outside the tables.
std::string IniDateiBytes(std::span<const IniSektion> sektionen, vb::Integer sektionAnzahl,
                          std::span<const IniEintrag> eintraege);

}  // namespace MService
