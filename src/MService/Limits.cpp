// Module MService, the limits database: PRESET_DEFS through the database engine.

#include "MService/Limits.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "MGlobal/MGlobal.h"
#include "base/Text.h"
#include "interfaces/DatabaseEngine.h"
#include "interfaces/Services.h"
#include "vb/Procedure.h"

namespace MService {

std::array<INI_Datensatz, kINI_DatenGroesse> INI_Daten;
vb::Integer INI_Anzahl = 0;

namespace {

constexpr const char* kAlle = "alle";
constexpr const char* kTabelle = "PRESET_DEFS";
constexpr int kCouldNotFindFile = 3024;
constexpr int kNotValidBookmark = 3159;

// The machine type and variable name each row of the last complete read had in the database,
// by its bookmark: a write checks that the row it locates still has them, so that a database
// file replaced since the read gets no limits of other rows.
std::map<vb::ByteArray, std::pair<vb::Variant, vb::Variant>> gelesenVon;

// The same stored value: of the same type and, for texts and byte arrays, byte for byte.
bool Gleich(const vb::Variant& a, const vb::Variant& b) {
  if (a.Type() != b.Type()) return false;
  if (a.IsNull() || a.IsEmpty()) return true;
  if (const auto* x = a.Get<vb::ByteArray>()) return *x == *b.Get<vb::ByteArray>();
  if (const auto* x = a.Get<std::string>()) return *x == *b.Get<std::string>();
  return vb::VariantEquals(a, b);
}

// Runs one step under the procedure's handling; false when it failed (and was reported).
template <class F>
bool Gelingt(vb::Procedure& on, F&& schritt) {
  bool gelungen = false;
  on([&] {
    schritt();
    gelungen = true;
  });
  return gelungen;
}

// The rows of the last read that may be looked at: never more than the table holds.
int Gueltige() {
  return std::clamp<int>(INI_Anzahl, 0, kINI_DatenGroesse);
}

// The database and the recordset of one operation.
struct Verbindung {
  std::string pfad;
  std::unique_ptr<outside::Database> db;
  std::unique_ptr<outside::Recordset> rs;
};

// Opens the database `datenbank` and a recordset on the query. A failure is reported once; the
// result is then false and nothing stays open.
bool Oeffnen(vb::Procedure& on, const std::string& datenbank, Verbindung& v) {
  const bool offen = Gelingt(on, [&] {
    outside::Workspace& ws = outside::TheServices().Database().Workspaces(0);
    v.pfad = MGlobal::HoleDateiNamen(datenbank);
    // HoleDateiNamen has told the operator; the report names the resource that is missing.
    if (v.pfad.empty())
      vb::Raise(kCouldNotFindFile, "Could not find file '" + datenbank + "'.", "Database");
    v.db = ws.OpenDatabase(v.pfad);
    v.rs = v.db->OpenRecordset(kINI_Abfrage);
  });
  if (!offen && v.db) on([&] { v.db->Close(); });
  if (!offen) v.db.reset();
  return offen;
}

// Releases the recordset, closes the database and releases it.
void Schliessen(vb::Procedure& on, Verbindung& v) {
  v.rs.reset();
  on([&] { v.db->Close(); });
  v.db.reset();
}

// The columns of a selected row as the database gives them.
struct Werte {
  vb::Variant Bookmark, abs_max, abs_min, offset_or_bitno, Max, Min, Pass, var_name, machine_type;
};

Werte LiesWerte(const outside::Recordset& rs) {
  return {rs.Bookmark(),           rs.Field("abs_max"),
          rs.Field("abs_min"),     rs.Field("offset_or_bitno"),
          rs.Field("Max"),         rs.Field("Min"),
          rs.Field("Pass"),        rs.Field("var_name"),
          rs.Field("machine_type")};
}

// Where a value came from, for the texts of conversion failures.
std::string Herkunft(const char* spalte, int zeile, const std::string& pfad) {
  return "column '" + std::string(spalte) + "' of " + kTabelle + " row " + vb::Digits(zeile) +
         " in '" + pfad + "'";
}

vb::Double Zahl(const vb::Variant& wert, const char* spalte, int zeile, const std::string& pfad) {
  if (wert.IsNull())
    vb::Raise(vb::kInvalidNull, "Invalid use of Null: " + Herkunft(spalte, zeile, pfad) + ".");
  if (!vb::IsNumber(wert))
    vb::Raise(vb::kTypeMismatch, "Type mismatch: " + Herkunft(spalte, zeile, pfad) + " holds " +
                                     vb::Describe(wert) + ".");
  return vb::CDbl(wert);
}

// Half to even, as CInt converts.
vb::Integer Ganzzahl(const vb::Variant& wert, const char* spalte, int zeile,
                     const std::string& pfad) {
  const vb::Double d = Zahl(wert, spalte, zeile, pfad);
  if (!(d >= -32768.5 && d < 32767.5))
    vb::Raise(vb::kOverflow,
              "Overflow: " + Herkunft(spalte, zeile, pfad) + " holds " + vb::Describe(wert) + ".");
  return vb::CInt(wert);
}

std::string Text(const vb::Variant& wert, const char* spalte, int zeile, const std::string& pfad) {
  if (wert.IsNull())
    vb::Raise(vb::kInvalidNull, "Invalid use of Null: " + Herkunft(spalte, zeile, pfad) + ".");
  return vb::CStr(wert);
}

// The stored fields of a selected row, in their order; a field whose value fails keeps what
// `satz` held.
void Uebernehmen(vb::Procedure& on, const Werte& w, int zeile, const std::string& pfad,
                 INI_Datensatz& satz) {
  on([&] { satz.Bookmark = w.Bookmark; });
  on([&] { satz.abs_max = Zahl(w.abs_max, "abs_max", zeile, pfad); });
  on([&] { satz.abs_min = Zahl(w.abs_min, "abs_min", zeile, pfad); });
  on([&] { satz.offset_or_bitno = Ganzzahl(w.offset_or_bitno, "offset_or_bitno", zeile, pfad); });
  on([&] { satz.Max = Zahl(w.Max, "Max", zeile, pfad); });
  on([&] { satz.Min = Zahl(w.Min, "Min", zeile, pfad); });
  on([&] { satz.Pass = Ganzzahl(w.Pass, "Pass", zeile, pfad); });
  on([&] { satz.var_name = Text(w.var_name, "var_name", zeile, pfad); });
}

// Reads the selected rows. False when walking failed (reported); `gelesen` then holds what
// was read so far.
bool LiesZeilen(vb::Procedure& on, outside::Recordset& rs, const std::string& pfad,
                const std::string& maschinenTyp, const std::string& variable,
                std::vector<INI_Datensatz>& gelesen, decltype(gelesenVon)& herkunft) {
  const vb::Variant typ(maschinenTyp), name(variable);
  for (int zeile = 1;; ++zeile) {
    bool ende = false, gewaehlt = false;
    if (!Gelingt(on, [&] { ende = rs.Eof(); })) return false;
    if (ende) return true;
    if (!Gelingt(on, [&] {
          gewaehlt = vb::VariantEquals(rs.Field("machine_type"), typ) &&
                     (variable == kAlle || vb::VariantEquals(rs.Field("var_name"), name));
        }))
      return false;
    if (gewaehlt) {
      if (gelesen.size() == INI_Daten.size()) {
        on([&] {
          vb::Raise(vb::kSubscript,
                    "Subscript out of range: more than " + vb::Digits(kINI_DatenGroesse) +
                        " rows of machine type '" + maschinenTyp + "' in " + kTabelle + " of '" +
                        pfad + "'; the limits table holds " + vb::Digits(kINI_DatenGroesse) + ".");
        });
        return false;
      }
      Werte w;
      if (!Gelingt(on, [&] { w = LiesWerte(rs); })) return false;
      INI_Datensatz satz = INI_Daten[gelesen.size()];
      Uebernehmen(on, w, zeile, pfad, satz);
      if (const vb::ByteArray* b = w.Bookmark.Get<vb::ByteArray>())
        herkunft[*b] = {w.machine_type, w.var_name};
      gelesen.push_back(std::move(satz));
    }
    if (!Gelingt(on, [&] { rs.MoveNext(); })) return false;
  }
}

// Makes the row of `satz` (position p) current and stores its six columns with one Update. A
// row without a bookmark is refused: a move from none would stay on the row written before.
void SchreibeZeile(outside::Recordset& rs, const INI_Datensatz& satz, int p,
                   const std::string& pfad) {
  if (satz.Bookmark.IsEmpty() || satz.Bookmark.IsNull())
    vb::Raise(kNotValidBookmark, "Not a valid bookmark: row " + vb::Digits(p) + " ('" +
                                     satz.var_name + "') of the limits table was not read from '" +
                                     pfad + "'.");
  rs.Move(0, satz.Bookmark);
  const vb::ByteArray* b = satz.Bookmark.Get<vb::ByteArray>();
  if (auto h = b ? gelesenVon.find(*b) : gelesenVon.end(); h != gelesenVon.end()) {
    if (!Gleich(rs.Field("machine_type"), h->second.first) ||
        !Gleich(rs.Field("var_name"), h->second.second))
      vb::Raise(kNotValidBookmark, "Not a valid bookmark: row " + vb::Digits(p) + " ('" +
                                       satz.var_name + "') of the limits table is no longer in '" +
                                       pfad + "'; the file has changed since it was read.");
  }
  rs.Edit();
  rs.SetField("abs_max", vb::Variant(satz.abs_max));
  rs.SetField("abs_min", vb::Variant(satz.abs_min));
  rs.SetField("offset_or_bitno", vb::Variant(satz.offset_or_bitno));
  rs.SetField("Max", vb::Variant(satz.Max));
  rs.SetField("Min", vb::Variant(satz.Min));
  rs.SetField("Pass", vb::Variant(satz.Pass));
  rs.Update();
}

}  // namespace

vb::Integer INI_Datenbank_Einlesen(const std::string& datenbank, const std::string& maschinenTyp,
                                   const std::string& variable) {
  vb::Procedure on{"INI_Datenbank_Einlesen"};
  Verbindung v;
  if (!Oeffnen(on, datenbank, v)) return 0;
  std::vector<INI_Datensatz> gelesen;
  decltype(gelesenVon) herkunft;
  const bool vollstaendig =
      LiesZeilen(on, *v.rs, v.pfad, maschinenTyp, variable, gelesen, herkunft);
  vb::Integer anzahl = 0;
  if (vollstaendig) {
    std::copy(gelesen.begin(), gelesen.end(), INI_Daten.begin());
    gelesenVon = std::move(herkunft);
    anzahl = static_cast<vb::Integer>(gelesen.size());
    INI_Anzahl = anzahl;
  }
  Schliessen(on, v);
  return anzahl;
}

vb::Integer INI_Daten_Lesen(const std::string& variable, vb::Integer offset) {
  vb::Procedure on{"INI_Daten_Lesen"};
  vb::Integer ergebnis = -1;
  const std::string gesucht = outside::UpperCase(variable);
  for (int p = 1; p <= Gueltige(); ++p) {
    const INI_Datensatz& satz = INI_Daten[p - 1];
    on([&] {
      if (outside::UpperCase(satz.var_name) == gesucht && satz.offset_or_bitno == offset)
        ergebnis = static_cast<vb::Integer>(p);
    });
  }
  return ergebnis;
}

void INI_Datenbank_Schreiben(const std::string& datenbank, const std::string& variable) {
  vb::Procedure on{"INI_Datenbank_Schreiben"};
  Verbindung v;
  if (!Oeffnen(on, datenbank, v)) return;
  bool ende = false;
  bool gelungen = true;
  while (gelungen && !ende)
    gelungen = Gelingt(on, [&] {
      ende = v.rs->Eof();
      if (!ende) v.rs->MoveNext();
    });
  const std::string gesucht = outside::UpperCase(variable);
  for (int p = 1; gelungen && p <= Gueltige(); ++p) {
    const INI_Datensatz& satz = INI_Daten[p - 1];
    if (variable == kAlle || outside::UpperCase(satz.var_name) == gesucht)
      gelungen = Gelingt(on, [&] { SchreibeZeile(*v.rs, satz, p, v.pfad); });
  }
  Schliessen(on, v);
}

}  // namespace MService
