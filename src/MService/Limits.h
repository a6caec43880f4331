#pragma once
// Module MService, the limits database: the rows of table PRESET_DEFS for one machine type in
// the module-wide limits table, the lookup of a variable's row, and the write-back of the rows
// the screen changed, never over another program's change.
// Every operation runs under the common error handling under its own name; a failure is
// reported through the error report and the operation goes on or ends as its contract says.

#include <array>
#include <string>
#include <vector>

#include "vb/Variant.h"

namespace MService {

// The six limit fields of a limits row.
struct INI_Grenzwerte {
  vb::Integer offset_or_bitno = 0;
  vb::Double abs_min = 0;
  vb::Double abs_max = 0;
  vb::Double Min = 0;
  vb::Double Max = 0;
  vb::Integer Pass = 0;
};

// The cells of a row that a write compares with what the read found, in this order.
inline constexpr std::array<const char*, 8> kINI_Zellen = {
    "machine_type", "var_name", "abs_max", "abs_min", "offset_or_bitno", "Max", "Min", "Pass"};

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
  // Why the last read of the row gave no password level 0..5 (the description of its report,
  // naming the cell), "" when it gave one: the row's value is then locked.
  std::string PassFehler;
  // The row as the last read found it: its cells as stored, in the order of kINI_Zellen (all
  // Empty for a record never read), and the limit fields the read left in the record. A write
  // stores the fields that differ from `Gelesen`, and only while the row holds `Zellen`.
  std::array<vb::Variant, 8> Zellen;
  INI_Grenzwerte Gelesen;
};

inline constexpr int kINI_DatenGroesse = 1000;

// The limits table: row n of the last read (from 1) at position n - 1. Rows at INI_Anzahl and
// above keep what an earlier read left there and are never looked at.
extern std::array<INI_Datensatz, kINI_DatenGroesse> INI_Daten;
// Number of rows of the last complete read.
extern vb::Integer INI_Anzahl;
// Why the last read failed as a whole (the description of its report, which names the
// database), or "" when it was complete. The limits are then unknown.
extern std::string INI_Lesefehler;

// The query the limits are read and written through.
inline constexpr const char* kINI_Abfrage = "SELECT PRESET_DEFS.* FROM PRESET_DEFS";

// Reads the rows whose machine_type equals `maschinenTyp` and whose var_name equals
// `variable` (exact letter case; "alle" selects every variable) from the database `datenbank`
// (a resource name of the file-name service) into INI_Daten, in delivery order; returns their
// number, also stored in INI_Anzahl, and clears INI_Lesefehler. A value that can't be
// converted is reported and that field keeps its content; a Pass that gives no level 0..5
// (Null, no number, outside 0..5 after rounding half to even) is reported too and named in the
// row's PassFehler. When the database or query can't be opened (missing, no database, locked
// past the engine's wait), a row or a column can't be read or more than 1000 rows are
// selected, the failure is reported once, INI_Lesefehler takes its description and the
// result is 0, with INI_Daten and INI_Anzahl as they were. Nothing is shown to the operator:
// that is the caller's. A complete read without a report is kept: the next read of the same
// selection gives its rows without reading them while the database's DataVersion is the same
// (a write of INI_Datenbank_Schreiben drops them).
vb::Integer INI_Datenbank_Einlesen(const std::string& datenbank, const std::string& maschinenTyp,
                                   const std::string& variable);

// 1-based position of the last of the first INI_Anzahl rows whose var_name equals `variable`
// in any letter case and whose offset_or_bitno is `offset`; -1 when there is none.
vb::Integer INI_Daten_Lesen(const std::string& variable, vb::Integer offset);

// What a write did: the var_name of every row it stored, of every row that another program
// changed or deleted since the read (not written), and the failure that stored nothing.
struct INI_Schreibergebnis {
  std::vector<std::string> geschrieben;
  std::vector<std::string> anderswoGeaendert;
  bool gescheitert = false;
  std::string fehler;  // the description of the failure's report
};

// Writes back the rows among the first INI_Anzahl whose var_name equals `variable` in any
// letter case (every row for "alle") and whose limit fields differ from those the read left:
// to the database row its Bookmark locates, only the fields that differ (machine_type and
// var_name never), and only while that row still holds every cell the read found
// (kINI_Zellen, compared as stored: Null, texts and fractions included). One transaction
// holds every row. A row changed or deleted since the read is not written and is named in
// the result; the others are stored, and each then keeps the stored cells as read. A failure
// (the database can't be opened or is locked past the engine's wait, a record that was never
// read, a failing step) is reported once and stores nothing.
INI_Schreibergebnis INI_Datenbank_Schreiben(const std::string& datenbank,
                                            const std::string& variable);

}  // namespace MService
