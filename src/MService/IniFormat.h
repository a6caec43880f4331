#pragma once
// The INI file format: the tables of the store, and the file bytes (Windows-1252, lines ending
// in CR LF) read into them and written from them.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vb/Variant.h"

namespace MService {

inline constexpr vb::Integer kIniSektionenMax = 1000;   // sections per file
inline constexpr vb::Integer kIniEintraegeMax = 10000;  // entries per file
// No place in the text read: a section or entry output after the read.
inline constexpr std::size_t kIniNeu = static_cast<std::size_t>(-1);

struct IniSektion {
  std::string Name;                // as read or first output
  std::string NameGross;           // upper-case copy of Name
  vb::Integer ErsterEintrag = 0;   // position of the first entry
  vb::Integer LetzterEintrag = 0;  // position of the last entry; below ErsterEintrag: empty
  // In the text read: behind the line of its name.
  std::size_t ZeilenEnde = kIniNeu;
};

struct IniEintrag {
  std::string Schluessel;       // the key as written
  std::string SchluesselGross;  // upper-case copy of Schluessel
  std::string Wert;             // the value text
  // In the text read: where the value read stands and where its line ends (at the CR LF).
  std::size_t WertAnfang = kIniNeu, ZeilenEnde = kIniNeu;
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
  // The text is exactly the written form of what was read (IniDateiBytes, before the code
  // page): every line a section line "[" Name "]" or, behind the first, an entry line without
  // "[", each ending in CR LF. Then IniGeaenderteBytes can make the written form from it.
  bool geschriebeneForm = false;
};
IniAnzahlen IniZerlegenIn(std::string_view dateiBytes, std::span<IniSektion> sektionen,
                          std::span<IniEintrag> eintraege);

// Whether `bytes` are all below 0x80: then they are the same in Windows-1252 and UTF-8.
bool IniNurAscii(std::string_view bytes);

// The same reading from `text` (UTF-8: the file's bytes through Cp1252ZuUtf8, or the bytes
// themselves when IniNurAscii), which the tables then point into (ZeilenEnde, WertAnfang).
IniAnzahlen IniTextZerlegenIn(std::string_view text, std::span<IniSektion> sektionen,
                              std::span<IniEintrag> eintraege);

// `text` in upper case into `gross`, whose storage is used again.
void GrossSchreibenIn(std::string_view text, std::string& gross);

// The bytes of the written form of sections 1..sektionAnzahl: each "[" Name "]" followed by
// its entries as Schluessel "=" Wert, every line ending in CR LF, in Windows-1252. Both tables
// are indexed by position (position 0 included). Raises 9 for a position outside the tables.
std::string IniDateiBytes(std::span<const IniSektion> sektionen, vb::Integer sektionAnzahl,
                          std::span<const IniEintrag> eintraege);

// The same bytes, made from `text`, which IniTextZerlegenIn read in its written form into the
// tables (changed since only by new values, new entries and new sections at the end): the
// lines that stayed are copied from it as they are. Raises 9 as IniDateiBytes does, and 5 when
// the tables do not match `text`.
// Points the tables into their written form, as IniTextZerlegenIn reading it would (ZeilenEnde,
// WertAnfang), for a written form that IniNurAscii holds true of.
void IniStellenImGeschriebenen(std::span<IniSektion> sektionen, vb::Integer sektionAnzahl,
                               std::span<IniEintrag> eintraege);

std::string IniGeaenderteBytes(std::string_view text, std::span<const IniSektion> sektionen,
                               vb::Integer sektionAnzahl, std::span<const IniEintrag> eintraege);

}  // namespace MService
