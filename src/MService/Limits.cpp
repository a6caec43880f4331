// Module MService, the limits database: PRESET_DEFS through the database engine. The parts, in
// order:
//   the module's state (INI_Daten, INI_Anzahl, INI_Lesefehler) and the table's names;
//   opening and closing the database under the procedure's handling;
//   reading: each cell converted, its place in the text of a failure; the selected rows into
//     their records;
//   writing: the fields changed since the read, stored row by row while the row still holds
//     what the read found;
//   complete reads kept for the same selection while the database's DataVersion holds;
//   the module's procedures: INI_Datenbank_Einlesen, INI_Daten_Lesen, INI_Datenbank_Schreiben.

#include "MService/Limits.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>

#include "base/Text.h"
#include "interfaces/DatabaseEngine.h"
#include "interfaces/Services.h"
#include "vb/Procedure.h"

namespace MService {

std::array<INI_Datensatz, kINI_DatenGroesse> INI_Daten;
vb::Integer INI_Anzahl = 0;
std::string INI_Lesefehler;

namespace {

constexpr const char* kAlle = "alle";
constexpr const char* kTabelle = "PRESET_DEFS";
using outside::dao::kCouldNotFindFile;
using outside::dao::kNotValidBookmark;
constexpr vb::Integer kHoechsteStufe = 5;

// Positions in kINI_Zellen.
enum Zelle { kTyp, kName, kAbsMax, kAbsMin, kOffset, kMax, kMin, kPass };

// The same stored value: of the same type and, for texts and byte arrays, byte for byte.
bool Gleich(const vb::Variant& a, const vb::Variant& b) {
  if (a.Type() != b.Type()) return false;
  if (a.IsNull() || a.IsEmpty()) return true;
  if (const auto* x = a.Get<vb::ByteArray>()) return *x == *b.Get<vb::ByteArray>();
  if (const auto* x = a.Get<std::string>()) return *x == *b.Get<std::string>();
  return vb::VariantEquals(a, b);
}

// Runs one step under the procedure's handling; false when it failed (and was reported), with
// the description of the failure in *fehler.
template <class F>
bool Gelingt(vb::Procedure& on, std::string* fehler, F&& schritt) {
  bool gelungen = false;
  on([&] {
    try {
      schritt();
      gelungen = true;
    } catch (...) {
      if (fehler) *fehler = vb::CurrentError().description;
      throw;  // the procedure reports it
    }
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

// Opens the database `datenbank`. A failure is reported once, its description goes to
// `fehler`; the result is then false and nothing stays open.
bool OeffneDatenbank(vb::Procedure& on, const std::string& datenbank, Verbindung& v,
                     std::string& fehler) {
  return Gelingt(on, &fehler, [&] {
    outside::Workspace& ws = outside::TheServices().Database().Workspaces(0);
    v.pfad = outside::TheServices().FileNames().FullPath(datenbank);
    if (v.pfad.empty())
      vb::Raise(kCouldNotFindFile, "Could not find file '" + datenbank + "'.", "Database");
    v.db = ws.OpenDatabase(v.pfad);
  });
}

// Releases the recordset, closes the database (which discards an open transaction) and
// releases it.
void Schliessen(vb::Procedure& on, Verbindung& v) {
  v.rs.reset();
  if (v.db) on([&] { v.db->Close(); });
  v.db.reset();
}

// The bookmark and the cells of kINI_Zellen of a selected row, as the database gives them, into
// the row's record.
void LiesWerte(const outside::Recordset& rs, INI_Datensatz& satz) {
  satz.Bookmark = rs.Bookmark();
  rs.Fields(kINI_Zellen, satz.Zellen);
}

// The place of the row being read among the rows of the query, for the texts of conversion
// failures: as the engine tells it (it may have left rows out), else as counted.
struct Zeile {
  const outside::Recordset* rs = nullptr;
  int gezaehlt = 0;
  long Nummer() const {
    long n = 0;
    try {
      if (rs) n = rs->RowNumber();
    } catch (const vb::Error&) {
      n = 0;
    }
    return n > 0 ? n : gezaehlt;
  }
};

// Where a value came from, for the texts of conversion failures.
std::string Herkunft(const char* spalte, const Zeile& zeile, const std::string& pfad) {
  return "column '" + std::string(spalte) + "' of " + kTabelle + " row " +
         vb::Digits(zeile.Nummer()) + " in '" + pfad + "'";
}

vb::Double Zahl(const vb::Variant& wert, const char* spalte, const Zeile& zeile,
                const std::string& pfad) {
  if (wert.IsNull())
    vb::Raise(vb::kInvalidNull, "Invalid use of Null: " + Herkunft(spalte, zeile, pfad) + ".");
  if (!vb::IsNumber(wert))
    vb::Raise(vb::kTypeMismatch, "Type mismatch: " + Herkunft(spalte, zeile, pfad) + " holds " +
                                     vb::Describe(wert) + ".");
  return vb::CDbl(wert);
}

// Half to even, as CInt converts.
vb::Integer Ganzzahl(const vb::Variant& wert, const char* spalte, const Zeile& zeile,
                     const std::string& pfad) {
  const vb::Double d = Zahl(wert, spalte, zeile, pfad);
  if (!(d >= -32768.5 && d < 32767.5))
    vb::Raise(vb::kOverflow,
              "Overflow: " + Herkunft(spalte, zeile, pfad) + " holds " + vb::Describe(wert) + ".");
  return vb::CInt(wert);
}

// A password level: a whole number 0..5 after rounding.
vb::Integer Stufe(const vb::Variant& wert, const Zeile& zeile, const std::string& pfad) {
  const vb::Integer stufe = Ganzzahl(wert, "Pass", zeile, pfad);
  if (stufe < 0 || stufe > kHoechsteStufe)
    vb::Raise(vb::kInvalidCall,
              "Invalid procedure call or argument: " + Herkunft("Pass", zeile, pfad) + " holds " +
                  vb::Describe(wert) + "; a password level is 0 to 5.");
  return stufe;
}

std::string Text(const vb::Variant& wert, const char* spalte, const Zeile& zeile,
                 const std::string& pfad) {
  if (wert.IsNull())
    vb::Raise(vb::kInvalidNull, "Invalid use of Null: " + Herkunft(spalte, zeile, pfad) + ".");
  return vb::CStr(wert);
}

INI_Grenzwerte Grenzwerte(const INI_Datensatz& s) {
  return {s.offset_or_bitno, s.abs_min, s.abs_max, s.Min, s.Max, s.Pass};
}

// The stored fields of a selected row from the cells read into its record, in their order; a
// field whose value fails keeps what `satz` held. The record then keeps the fields as read.
// True when every field was taken without a report.
bool Uebernehmen(vb::Procedure& on, const Zeile& zeile, const std::string& pfad,
                 INI_Datensatz& satz) {
  const std::array<vb::Variant, 8>& z = satz.Zellen;
  bool alle =
      Gelingt(on, nullptr, [&] { satz.abs_max = Zahl(z[kAbsMax], "abs_max", zeile, pfad); });
  alle &= Gelingt(on, nullptr, [&] { satz.abs_min = Zahl(z[kAbsMin], "abs_min", zeile, pfad); });
  alle &= Gelingt(on, nullptr, [&] {
    satz.offset_or_bitno = Ganzzahl(z[kOffset], "offset_or_bitno", zeile, pfad);
  });
  alle &= Gelingt(on, nullptr, [&] { satz.Max = Zahl(z[kMax], "Max", zeile, pfad); });
  alle &= Gelingt(on, nullptr, [&] { satz.Min = Zahl(z[kMin], "Min", zeile, pfad); });
  satz.PassFehler.clear();
  alle &= Gelingt(on, &satz.PassFehler, [&] { satz.Pass = Stufe(z[kPass], zeile, pfad); });
  alle &= Gelingt(on, nullptr, [&] { satz.var_name = Text(z[kName], "var_name", zeile, pfad); });
  satz.Gelesen = Grenzwerte(satz);
  return alle;
}

// What a field of the record at a position holds before a read gives it: a field whose value
// fails keeps it. The cells and the bookmark the read always gives are left out.
INI_Datensatz Vorher(const INI_Datensatz& alt) {
  INI_Datensatz satz;
  satz.var_name = alt.var_name;
  satz.offset_or_bitno = alt.offset_or_bitno;
  satz.abs_min = alt.abs_min;
  satz.abs_max = alt.abs_max;
  satz.Min = alt.Min;
  satz.Max = alt.Max;
  satz.Pass = alt.Pass;
  return satz;
}

// Reads the selected rows. False when walking failed (reported, its description in `fehler`);
// `gelesen` then holds what was read so far. `ohneBericht` stays true while no field of a row
// was reported.
bool LiesZeilen(vb::Procedure& on, outside::Recordset& rs, const std::string& pfad,
                const std::string& maschinenTyp, const std::string& variable,
                std::vector<INI_Datensatz>& gelesen, std::string& fehler, bool& ohneBericht) {
  const vb::Variant typ(maschinenTyp), name(variable);
  for (int zeile = 1;; ++zeile) {
    bool ende = false, gewaehlt = false;
    if (!Gelingt(on, &fehler, [&] { ende = rs.Eof(); })) return false;
    if (ende) return true;
    if (!Gelingt(on, &fehler, [&] {
          gewaehlt = vb::VariantEquals(rs.Field("machine_type"), typ) &&
                     (variable == kAlle || vb::VariantEquals(rs.Field("var_name"), name));
        }))
      return false;
    if (gewaehlt) {
      if (gelesen.size() == INI_Daten.size()) {
        Gelingt(on, &fehler, [&] {
          vb::Raise(vb::kSubscript,
                    "Subscript out of range: more than " + vb::Digits(kINI_DatenGroesse) +
                        " rows of machine type '" + maschinenTyp + "' in " + kTabelle + " of '" +
                        pfad + "'; the limits table holds " + vb::Digits(kINI_DatenGroesse) + ".");
        });
        return false;
      }
      INI_Datensatz& satz = gelesen.emplace_back(Vorher(INI_Daten[gelesen.size()]));
      if (!Gelingt(on, &fehler, [&] { LiesWerte(rs, satz); })) return false;
      ohneBericht &= Uebernehmen(on, Zeile{&rs, zeile}, pfad, satz);
    }
    if (!Gelingt(on, &fehler, [&] { rs.MoveNext(); })) return false;
  }
}

bool GleicheZahl(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

// The fields of `satz` that differ from those the read left, with their new values, in the
// order the columns are written.
std::vector<std::pair<const char*, vb::Variant>> Geaendert(const INI_Datensatz& satz) {
  const INI_Grenzwerte& g = satz.Gelesen;
  std::vector<std::pair<const char*, vb::Variant>> felder;
  auto zahl = [&](const char* spalte, vb::Double jetzt, vb::Double vorher) {
    if (!GleicheZahl(jetzt, vorher)) felder.emplace_back(spalte, vb::Variant(jetzt));
  };
  auto ganz = [&](const char* spalte, vb::Integer jetzt, vb::Integer vorher) {
    if (jetzt != vorher) felder.emplace_back(spalte, vb::Variant(jetzt));
  };
  zahl("abs_max", satz.abs_max, g.abs_max);
  zahl("abs_min", satz.abs_min, g.abs_min);
  ganz("offset_or_bitno", satz.offset_or_bitno, g.offset_or_bitno);
  zahl("Max", satz.Max, g.Max);
  zahl("Min", satz.Min, g.Min);
  ganz("Pass", satz.Pass, g.Pass);
  return felder;
}

bool NieGelesen(const INI_Datensatz& satz) {
  return satz.Bookmark.IsEmpty() || satz.Bookmark.IsNull() || satz.Zellen[kTyp].IsEmpty();
}

// The bookmarks of every row of the recordset, which is left after its last row.
std::set<vb::ByteArray> Lesezeichen(outside::Recordset& rs) {
  std::set<vb::ByteArray> da;
  for (; !rs.Eof(); rs.MoveNext())
    if (const vb::Variant b = rs.Bookmark(); const vb::ByteArray* bytes = b.Get<vb::ByteArray>())
      da.insert(*bytes);
  return da;
}

// Stores the changed fields of `satz` (position p) in its row with one Update, while the row
// holds every cell the read found; `neu` then takes the cells as stored. False, storing
// nothing, when the row is gone or holds other cells. A record never read is refused: it
// locates no row, or one it was not read from.
bool SchreibeZeile(outside::Recordset& rs, const std::set<vb::ByteArray>& da,
                   const INI_Datensatz& satz, int p, const std::string& pfad,
                   std::array<vb::Variant, 8>& neu) {
  if (NieGelesen(satz))
    vb::Raise(kNotValidBookmark, "Not a valid bookmark: row " + vb::Digits(p) + " ('" +
                                     satz.var_name + "') of the limits table was not read from '" +
                                     pfad + "'.");
  const vb::ByteArray* b = satz.Bookmark.Get<vb::ByteArray>();
  if (!b || da.count(*b) == 0) return false;
  rs.Move(0, satz.Bookmark);
  for (std::size_t i = 0; i < kINI_Zellen.size(); ++i)
    if (!Gleich(rs.Field(kINI_Zellen[i]), satz.Zellen[i])) return false;
  rs.Edit();
  for (const auto& [spalte, wert] : Geaendert(satz)) rs.SetField(spalte, wert);
  rs.Update();
  for (std::size_t i = 0; i < kINI_Zellen.size(); ++i) neu[i] = rs.Field(kINI_Zellen[i]);
  return true;
}

// The recordset the rows at `positionen` are written through: the rows of their machine type
// when they were all read as one whole number or text (a row whose type changed since is
// then not in it, and is reported as changed elsewhere), else every row.
std::unique_ptr<outside::Recordset> OeffneZuSchreibende(outside::Database& db,
                                                        const std::vector<int>& positionen) {
  const vb::Variant& typ = INI_Daten[positionen.front() - 1].Zellen[kTyp];
  const bool einer = std::all_of(positionen.begin(), positionen.end(),
                                 [&](int p) { return Gleich(INI_Daten[p - 1].Zellen[kTyp], typ); });
  const vb::Long* zahl = typ.Get<vb::Long>();
  const std::string* text = typ.Get<std::string>();
  if (!einer || (!zahl && !text)) return db.OpenRecordset(kINI_Abfrage);
  return db.OpenRecordsetWhereEqual(kINI_Abfrage, "machine_type",
                                    vb::Variant(text ? *text : vb::Digits(*zahl)));
}

// A stored row: its record now compares with what is stored.
void Gespeichert(INI_Datensatz& satz, const std::array<vb::Variant, 8>& zellen) {
  if (satz.Pass != satz.Gelesen.Pass && satz.Pass >= 0 && satz.Pass <= kHoechsteStufe)
    satz.PassFehler.clear();
  satz.Zellen = zellen;
  satz.Gelesen = Grenzwerte(satz);
}

// Complete reads without a report, kept for the next read of the same selection while the
// database holds the same data (its DataVersion): the rows are then what a read gives,
// whatever the table held before it.
struct Gemerkt {
  std::string pfad, maschinenTyp, variable, version;
  std::vector<INI_Datensatz> zeilen;
};
constexpr std::size_t kGemerkte = 8;
std::vector<Gemerkt> gemerkt;

const Gemerkt* Gemerkte(const std::string& pfad, const std::string& maschinenTyp,
                        const std::string& variable, const std::string& version) {
  if (version.empty()) return nullptr;
  for (const Gemerkt& g : gemerkt)
    if (g.version == version && g.pfad == pfad && g.maschinenTyp == maschinenTyp &&
        g.variable == variable)
      return &g;
  return nullptr;
}

void Merken(const std::string& pfad, const std::string& maschinenTyp, const std::string& variable,
            const std::string& version, const std::vector<INI_Datensatz>& zeilen) {
  if (version.empty()) return;
  std::erase_if(gemerkt, [&](const Gemerkt& g) {
    return g.version != version ||
           (g.pfad == pfad && g.maschinenTyp == maschinenTyp && g.variable == variable);
  });
  if (gemerkt.size() >= kGemerkte) gemerkt.erase(gemerkt.begin());
  gemerkt.push_back({pfad, maschinenTyp, variable, version, zeilen});
}

}  // namespace

vb::Integer INI_Datenbank_Einlesen(const std::string& datenbank, const std::string& maschinenTyp,
                                   const std::string& variable) {
  vb::Procedure on{"INI_Datenbank_Einlesen"};
  Verbindung v;
  std::string fehler;
  if (!OeffneDatenbank(on, datenbank, v, fehler)) {
    INI_Lesefehler = fehler;
    return 0;
  }
  const std::string version = v.db->DataVersion();
  if (const Gemerkt* g = Gemerkte(v.pfad, maschinenTyp, variable, version)) {
    std::copy(g->zeilen.begin(), g->zeilen.end(), INI_Daten.begin());
    INI_Anzahl = static_cast<vb::Integer>(g->zeilen.size());
    INI_Lesefehler.clear();
    Schliessen(on, v);
    return INI_Anzahl;
  }
  const bool offen = Gelingt(on, &fehler, [&] {
    v.rs = v.db->OpenRecordsetWhereEqual(kINI_Abfrage, "machine_type", vb::Variant(maschinenTyp));
  });
  std::vector<INI_Datensatz> gelesen;
  gelesen.reserve(64);
  bool ohneBericht = true;
  const bool vollstaendig =
      offen && LiesZeilen(on, *v.rs, v.pfad, maschinenTyp, variable, gelesen, fehler, ohneBericht);
  vb::Integer anzahl = 0;
  if (vollstaendig) {
    if (ohneBericht) Merken(v.pfad, maschinenTyp, variable, version, gelesen);
    std::move(gelesen.begin(), gelesen.end(), INI_Daten.begin());
    anzahl = static_cast<vb::Integer>(gelesen.size());
    INI_Anzahl = anzahl;
    INI_Lesefehler.clear();
  } else {
    INI_Lesefehler = fehler;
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

INI_Schreibergebnis INI_Datenbank_Schreiben(const std::string& datenbank,
                                            const std::string& variable) {
  vb::Procedure on{"INI_Datenbank_Schreiben"};
  INI_Schreibergebnis ergebnis;
  const std::string gesucht = outside::UpperCase(variable);
  std::vector<int> positionen;
  for (int p = 1; p <= Gueltige(); ++p) {
    const INI_Datensatz& satz = INI_Daten[p - 1];
    if ((variable == kAlle || outside::UpperCase(satz.var_name) == gesucht) &&
        !Geaendert(satz).empty())
      positionen.push_back(p);
  }
  if (positionen.empty()) return ergebnis;  // nothing changed: the database is not opened
  gemerkt.clear();                          // whatever the write stores, the next read reads

  Verbindung v;
  std::string fehler;
  std::set<vb::ByteArray> da;
  bool gelungen = OeffneDatenbank(on, datenbank, v, fehler) &&
                  Gelingt(on, &fehler, [&] { v.db->BeginTrans(); }) &&
                  Gelingt(on, &fehler, [&] { v.rs = OeffneZuSchreibende(*v.db, positionen); }) &&
                  Gelingt(on, &fehler, [&] { da = Lesezeichen(*v.rs); });
  std::vector<std::pair<int, std::array<vb::Variant, 8>>> gespeichert;
  for (std::size_t i = 0; gelungen && i < positionen.size(); ++i) {
    const int p = positionen[i];
    const INI_Datensatz& satz = INI_Daten[p - 1];
    std::array<vb::Variant, 8> neu;
    bool geschrieben = false;
    gelungen =
        Gelingt(on, &fehler, [&] { geschrieben = SchreibeZeile(*v.rs, da, satz, p, v.pfad, neu); });
    if (gelungen && geschrieben) gespeichert.emplace_back(p, neu);
    if (gelungen && !geschrieben) ergebnis.anderswoGeaendert.push_back(satz.var_name);
  }
  if (gelungen && !gespeichert.empty())
    gelungen = Gelingt(on, &fehler, [&] { v.db->CommitTrans(); });
  Schliessen(on, v);

  if (!gelungen) {
    ergebnis = {};
    ergebnis.gescheitert = true;
    ergebnis.fehler = fehler;
    return ergebnis;
  }
  for (const auto& [p, zellen] : gespeichert) {
    Gespeichert(INI_Daten[p - 1], zellen);
    ergebnis.geschrieben.push_back(INI_Daten[p - 1].var_name);
  }
  return ergebnis;
}

}  // namespace MService
