#pragma once
// The INI store of module MService: one INI file at a time in memory, shared by every control
// of the library. OpenIni reads the whole file, the lookups and OutputIni work on the tables,
// CloseIni writes the tables back if anything was output. A file opened again with the bytes
// the store last read or wrote, or those of the file before it, takes the tables as they stood,
// without a new reading; a file in its written form is written back from its own bytes with
// only the changed lines replaced.
// Callers call CloseIni after every OpenIni, also when it returned false. Every operation runs
// under the uniform error handling under its own name; only the reading loop of OpenIni and the
// write-back of CloseIni raise to the caller, whose error report receives their failure.

#include <array>
#include <string>

#include "MService/IniFormat.h"
#include "vb/Variant.h"

namespace MService {

// ---- the store (only positions up to the counts are ever read) ----------------------------
extern std::array<IniSektion, kIniSektionenMax + 1> IniSektionen;  // position 0 unused
extern std::array<IniEintrag, kIniEintraegeMax + 1> IniEintraege;  // position 0 unused
extern vb::Integer IniSektionAnzahl;                               // sections in use
extern vb::Integer IniEintragAnzahl;                               // entries in use
extern bool IniOffen;                                              // a file is open
extern bool IniGeaendert;  // OutputIni was called since the file was opened
// An output was refused for want of room since the file was opened: the file is not written
// back (a partial set of the outputs would be worse than none).
extern bool IniVoll;
extern std::string IniDatei;  // full path of the open file

// Reads the file `name` (or, with `mitDateiNamenDienst`, the path FullPath gives for it) into
// the store and opens it; true when the file was read. Refused (false, nothing changed) while a
// file is open. A file that cannot be read gives false and an empty open store, and with
// `meldung` the message "File '<path>' not found". A read that fails part-way (more than 1000
// sections or 10000 entries, a line with "]" only in front of its first "[") raises to the
// caller and leaves the store empty and closed, so that it is never written over the file.
bool OpenIni(std::string name, bool mitDateiNamenDienst, bool meldung);

// Closes the open file; writes the store back atomically first if anything was output. A
// failed write-back raises to the caller, leaves the file as it was and the store closed.
// Nothing happens while no file is open.
void CloseIni();

// The bytes of the open file as CloseIni writes them back when anything was output (exactly
// those), so that a caller can note what the file is about to hold before it is replaced.
// Raises 5 while no file is open, 9 when the tables are out of order.
std::string IniBytes();

// The value of the first entry `eintrag` in the first section `sektion`, letter case ignored;
// "" when there is none, then with `meldung` the message
// "Section [<sektion>] or Entry '<eintrag>' in file '<path>' not found".
std::string FindeIniEintrag(std::string sektion, std::string eintrag, bool meldung);
// The same lookup.
std::string InputIniString(std::string sektion, std::string eintrag, bool meldung);
// The same lookup; true only when the value, upper-cased, is "TRUE".
bool InputIniBoolean(std::string sektion, std::string eintrag, bool meldung);

// Stores the text of `wert`, blanks around it removed, under `eintrag` of `sektion`: replaces
// the first such entry, inserts a new one behind the section's last entry, or appends a new
// section. Numbers as their locale-independent text, Boolean as "true"/"false"; any other
// type shows "Ini Save:  wrong data type " with its type number and stores its text anyway.
// An output that would pass 1000 sections or 10000 entries is refused (error 9 under
// "OutputIni", once per open file: later outputs are not taken and not reported, and CloseIni
// then writes nothing), as is one that would not read back from the file as the same entry (error
// 5: a line end anywhere, "]" in the section name, "=" or "[" in the key, "[" in the value); a
// refused output leaves the store as it was, IniGeaendert included.
void OutputIni(vb::Variant wert, std::string sektion, std::string eintrag);

}  // namespace MService
