#pragma once
// Module MService, the limits database: the rows of table PRESET_DEFS for one machine type in
// the module-wide limits table, the lookup of a variable's row, and the write-back of the rows.
// Every operation runs under the common error handling under its own name; a failure is
// reported through the error report and the operation goes on or ends as its contract says.

#include <array>
#include <string>

#include "vb/Variant.h"

namespace MService {

// One limits row. The presets screen keeps its per-value limit records in this type too, and
// rows are copied whole between the two.
struct INI_Datensatz {
  vb::Variant Bookmark;  // locates the row in the database again (an opaque byte array)
  std::string var_name;
  vb::Integer offset_or_bitno = 0;
  vb::Double abs_min = 0;
  vb::Double abs_max = 0;
  vb::Double Min = 0;
  vb::Double Max = 0;
  vb::Integer Pass = 0;
};

inline constexpr int kINI_DatenGroesse = 1000;

// The limits table: row n of the last read (from 1) at position n - 1. Rows at INI_Anzahl and
// above keep what an earlier read left there and are never looked at.
extern std::array<INI_Datensatz, kINI_DatenGroesse> INI_Daten;
// Number of rows of the last complete read.
extern vb::Integer INI_Anzahl;

// The query the limits are read and written through.
inline constexpr const char* kINI_Abfrage = "SELECT PRESET_DEFS.* FROM PRESET_DEFS";

// Reads the rows whose machine_type equals `maschinenTyp` and whose var_name equals
// `variable` (exact letter case; "alle" selects every variable) from the database `datenbank`
// (a resource name, see MGlobal::HoleDateiNamen) into INI_Daten, in delivery order; returns
// their number, also stored in INI_Anzahl. A value that can't be converted is reported and
// that field keeps its content. When the database or query can't be opened, a row can't be
// read or more than 1000 rows are selected, the failure is reported once and the result is 0,
// with INI_Daten and INI_Anzahl as they were.
vb::Integer INI_Datenbank_Einlesen(const std::string& datenbank, const std::string& maschinenTyp,
                                   const std::string& variable);

// 1-based position of the last of the first INI_Anzahl rows whose var_name equals `variable`
// in any letter case and whose offset_or_bitno is `offset`; -1 when there is none.
vb::Integer INI_Daten_Lesen(const std::string& variable, vb::Integer offset);

// Writes abs_max, abs_min, offset_or_bitno, Max, Min and Pass of each of the first INI_Anzahl
// rows whose var_name equals `variable` in any letter case (every row for "alle") to the
// database row its Bookmark locates; machine_type and var_name are never written. A row of
// the last complete read whose located row no longer has the machine_type and var_name it had
// then (the file was replaced since) is a failure (3159). Each row is stored whole or not at
// all. The first failure is reported and ends the write; rows stored
// before it keep their new values.
void INI_Datenbank_Schreiben(const std::string& datenbank, const std::string& variable);

}  // namespace MService
