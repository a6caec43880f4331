#pragma once
// The presets screen `Tavolin`: the preset values of every machine of the line (order of
// service, speed factor, second machine, manometers, time-changing switch), its screen
// elements, its member state and its dispatch interface `_Tavolin`.

#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "elements/Control.h"
#include "elements/Elements.h"
#include "interfaces/PresetsQuery.h"
#include "presets_control/Audit.h"
#include "presets_control/FixedArray.h"
#include "presets_control/LimitRecord.h"
#include "vb/Procedure.h"

namespace presets {

using vb::Variant;

// Where the member of a value slot came from: read from the machine by the last WerteLesen,
// entered by the operator since, or not read (its read or conversion failed, or its server
// stopped answering).
enum class Herkunft { NichtGelesen, Gelesen, Eingegeben };

// Per footer key: the file name of the key's picture and whether the key is in use for the
// current machine.
struct TastenInfoSatz {
  std::string Text;
  bool Benutzt = false;
};

// Dispatch ids of `_Tavolin`.
inline constexpr vb::Long kDispFußzeileFreigabe = 0x60030000;
inline constexpr vb::Long kDispRahmen = 0x60030001;
inline constexpr vb::Long kDispIniSchreiben = 0x60030002;
inline constexpr vb::Long kDispEingabeDarstellen = 0x60030003;
inline constexpr vb::Long kDispWerteLesen = 0x60030004;
inline constexpr vb::Long kDispWerteSchreiben = 0x60030005;
inline constexpr vb::Long kDispWertGedrueckt = 0x60030012;

// Program id by which the screen places its machine overview.
inline constexpr const char* kViewProgId = "XTavolin.Tavolin_View";

class Tavolin : public outside::Control, public outside::PresetsQuery {
 public:
  static constexpr const char* kClassName = "Tavolin";

  // Composes the screen: every element at its design place, owned for the control's life.
  // The overview `View` comes from the installed ControlFactory; when that fails, the failure
  // is reported (under "UserControl_Initialize") and the screen works without it. `name` is
  // the element name a container places it under ("" gives the class name).
  explicit Tavolin(std::string name = {});
  ~Tavolin() override;
  // How often the line watch looks at the servers, ms.
  static constexpr int kLeitungTakt = 250;
  Tavolin(const Tavolin&) = delete;
  Tavolin& operator=(const Tavolin&) = delete;

  // Start-up: operator context from the host, library name to the host, manometer section,
  // and the layout of all five machine columns for the screen resolution.
  void Initialize() override;
  // Gives the control back the size of the screen resolution, height first.
  void Resize() override;
  // Closes the error window if a report was made.
  void Terminate() override;
  // Activation, on every show: limits, input limits, footer configuration, values, the line's
  // machine columns, background and footer keys.
  void Show() override;

  // ---- dispatch interface `_Tavolin` --------------------------------------------------------
  static const std::vector<outside::OperationInfo>& Operations();
  const std::vector<outside::OperationInfo>& Interface() const override { return Operations(); }
  // Calls the operation `dispid` with its arguments by reference (converted to the declared
  // types and written back). Raises 438 for an id the interface lacks, 450 for a wrong
  // number of arguments, and the conversion's error for an argument of the wrong type.
  void Invoke(vb::Long dispid, std::span<Variant> args) override;
  using Control::Invoke;

  // The public operations.
  // Enables the footer keys in use with their stored colours (True), or stores the keys'
  // colours and disables and greys every key (False).
  void FußzeileFreigabe(bool& Freigabe);
  // Draws a raised frame on the control's surface: light top and left, dark bottom and right.
  void Rahmen(Variant& x1, Variant& y1, Variant& x2, vb::Integer& y2);
  // Copies the record of each value kind's first slot into the limits table and writes the
  // rows it changed to the limits database, none over another program's change since the
  // read. What was not stored is told to the operator, and the limits are read again.
  void IniSchreiben();
  // Enables every value element whose slot the operator's level opens and that is not locked
  // (Sperrgrund); open fields get black text (green is kept with MitGruen), closed ones grey.
  void EingabeDarstellen(bool& MitGruen);
  // Reads every preset value from the machine into the members and the screen; afterwards
  // nothing counts as edited.
  void WerteLesen();
  // Reads the line afresh (every value the screen shows for the line's machines, the count and
  // the switch) and writes nothing when a value moved since the show, the count changed or is
  // no valid one, or a server of a shown value does not answer: the message says what, by
  // machine designation ("shown -> on the machine now"); the edits stay pending. Otherwise
  // checks the machine-number rows; when they pass, writes to the host variables what the
  // operator entered since the last read (and the clearing of the columns of machines the line
  // does not have) where the machine holds something else, records every value in the program
  // file "Parameter\Program.ini" and gives keys 10 and 11 their normal form. A failed check
  // writes nothing: its message is shown while the field flashes, and the input opens on it.
  void WerteSchreiben();
  // Selects the value of a slot: opens the input mask on a value field, toggles a manometer
  // key or the switch, or in the limit-entry mode opens the limit input on the value's group.
  // A locked value (Sperrgrund) is refused with a message that says why.
  void WertGedrueckt(vb::Integer index);

  // Every member of the state by its name; array entries as "Name(i)", record fields as
  // "Name(i).Field".
  std::vector<std::pair<std::string, Variant>> State() const override;

  // ---- what a host asks at each step (interfaces/PresetsQuery.h; Query.cpp) ----------------
  // A value's key is its slot.
  std::vector<outside::ScreenValue> Values(Which which = Which::All) const override;
  std::optional<outside::ScreenValue> Value(long key) const override;
  std::optional<outside::ScreenValue> ValueShownBy(const outside::Element& e) const override;
  std::vector<outside::ScreenValue> LimitEntryValues() const override;
  std::vector<outside::ScreenMachine> Machines() const override;
  std::optional<outside::ScreenMachine> Machine(int number) const override;
  bool HasPendingChanges() const override;
  std::string FooterKeyReason(int key) const override;

  // A slot's limit record, for tests that need records no screen input gives yet.
  INI_Datensatz& TEST_WertGrenzen(long slot) { return WertGrenzen(slot); }

 private:
  // Appends "Herkunft(slot)" of every slot with a value, as State() lists them.
  void ListHerkunft(std::vector<std::pair<std::string, Variant>>& s) const;
  // The query's answer for one value slot, the element that shows the slot's value (none for
  // no value slot), the value slot an element of this screen shows (0 for none), and the value
  // as the element shows it.
  outside::ScreenValue Wert(long slot) const;
  const outside::Element* WertElement(long slot) const;
  long SlotVon(const outside::Element& e) const;
  std::string WertText(long slot) const;
  void Compose();
  void ComposeValueGrid();
  void ComposeLabels();
  void ComposeManometerBlock();
  void ComposeLines();
  void ComposeCompanions();
  void ComposeView();
  void ConnectEvents();

  // Start-up in its parts, each under the caller's error scope.
  void LiesBedienkontext(vb::Procedure& on);
  void SetzeAufloesung(vb::Procedure& on);
  void OrdneFesteElemente(vb::Procedure& on);
  void OrdneWertgitter(vb::Procedure& on);
  void PruefeManometer(vb::Procedure& on);
  void OrdneManometer(vb::Procedure& on);
  void OrdneZeilennummern(vb::Procedure& on);
  void OrdneLinien(vb::Procedure& on);
  void OrdneUnterenBereich(vb::Procedure& on);

  // Activation, reading and presentation helpers.
  bool Offen(long slot) const;           // the operator's level opens the slot
  vb::Integer& WertMitglied(long slot);  // member of a value-row slot 11..25
  std::string ManoBildName(bool vakuum) const;
  // The control's own operations, called through its dispatch interface as a host would.
  void SelbstEingabeDarstellen(bool mitGruen);
  void SelbstFußzeileFreigabe(bool freigabe);
  void SelbstWerteLesen();
  // The limits of every slot from the limits database, and the input limits of the speed
  // factors (the first part of a show). Returns what the operator must be told of values
  // locked by the read ("" for none).
  std::string GrenzenLesen(vb::Procedure& on);
  // The rows of the limits table (its first `anzahl`) to the slots of their kinds, and the
  // speed factors' input limits.
  void GrenzenVerteilen(vb::Procedure& on, vb::Integer anzahl);
  // Why the slot's value can't be changed: the limits are unknown, or its row gave no level;
  // "" when it is not locked.
  std::string Sperrgrund(long slot) const;
  // The machine count from the host; outside 1..5 it is reported once and counts as 0 (no
  // machine column, no save) until the variable holds a valid one.
  void LiesMaschinenAnzahl(vb::Procedure& on);

  // ---- the line: origins of the values, its servers, recovery (Leitung.cpp) -----------------
  static std::string WertName(long slot);
  // The slot as a machine's designation and the value: "PressB speed factor" ("machine 2 ..."
  // when the designation cannot be read; "line ..." for the switch).
  std::string DesignationUndWert(long slot);
  // The slot's origin, shown on its element (NotRead) as well.
  void SetzeHerkunft(long slot, Herkunft h);
  // The slot's server (index into LineServers()), -1 for a variable in the runtime's memory.
  int SlotServer(long slot);
  // Slots of existing machines (1..MaschinenAnzahl) and the switch: what a save must know.
  bool VonVorhandenerMaschine(long slot) const;
  // The values of `slots` as the operator reads them, by machine: "machine 1: speed factor,
  // all manometers; line: time-changing switch".
  static std::string WerteText(const std::vector<long>& slots);
  // The machines (0: the line) whose values the server holds: of the existing machines where
  // it holds any, else all.
  std::set<long> MaschinenVon(int server);
  // Whether the server holds the count or a value the screen shows.
  bool TraegtBild(int server);
  // Why a save must write nothing, as the operator reads it; "" when it may write.
  std::string SpeichernVerboten();
  // The line watch: every tick compares the servers' state with the last one, marks the values
  // of a server that stopped answering as not read, keeps the banner, and reads again once the
  // line answers and nothing is pending.
  void LeitungBeobachten();
  void LeitungPruefen();
  void Wiederanlauf();
  std::string BannerText(const std::vector<outside::LineServer>& server);
  // Whether the server (an index into LineServers()) is not answering; false for -1.
  bool ServerStumm(int server);
  // A read of a host variable under `on` that notes a failure of a variable on the line.
  vb::Integer LeseKontext(vb::Procedure& on, const char* name, vb::Integer bisher);
  // Marks an operation that may show a message box, for its lifetime.
  struct Beschaeftigt {
    explicit Beschaeftigt(int& tiefe) : tiefe_(tiefe) { ++tiefe_; }
    ~Beschaeftigt() { --tiefe_; }
    Beschaeftigt(const Beschaeftigt&) = delete;
    Beschaeftigt& operator=(const Beschaeftigt&) = delete;
    int& tiefe_;
  };
  // What a failed save tells the operator, per server.
  struct SchreibFehler {
    std::vector<long> nichtGenommen, unbekannt;  // slots
    vb::Error erster;
  };

  // For the audit log: each value of the save with what the machine was known to hold before
  // and what became of it.
  std::vector<GespeicherterWert> Angekommen(
      const std::vector<outside::VariableWrite>& schreiben, const std::vector<long>& slots,
      const std::vector<outside::WriteResult>& ergebnisse) const;
  // After the save's batch write: the slots the machines took count as read; the others are
  // reported once per server and told to the operator, and the edits stay pending.
  void Geschrieben(vb::Procedure& on, const std::vector<outside::VariableWrite>& schreiben,
                   const std::vector<long>& slots,
                   const std::vector<outside::WriteResult>& ergebnisse);

  // ---- a save against what the machines hold now (Abgleich.cpp) ----------------------------
  // The save's fresh read: per slot the machine's value now, converted as the save converts
  // (16-bit integer, Boolean = non-zero), Empty where it was not read; the machine count now
  // (none when it could not be read, then `anzahlText` says why); why nothing may be written
  // (`stumm`: a value the screen shows could not be read, "" when all were); and the slots
  // outside the screen's machines that could not be read (reported once, never written).
  struct Frisch {
    FixedArray<Variant, 11, 111> wert;
    std::optional<vb::Integer> anzahl;
    std::string anzahlText;
    std::string stumm;
    std::vector<long> ungelesen;
  };
  Frisch FrischLesen(vb::Procedure& on);
  // A manometer key the screen does not show (beyond the keys per column, or no manometers).
  bool Verborgen(long s) const;
  // A value the screen shows for a machine of the line, or the switch.
  bool ImBild(long s) const;
  // An order of service or second machine of a column the line does not have: the save clears it.
  bool VomSpeichernGeraeumt(long s) const;
  // The value as the save writes it to the slot's variable, and equality after that conversion.
  static Variant Umgewandelt(long s, const Variant& v);
  static bool Gleich(long s, const Variant& a, const Variant& b);
  // What the screen holds for the slot now, and a value of the slot as the operator reads it.
  Variant Bildwert(long s) const;
  static std::string Anzeige(long s, const Variant& v);
  // The member and its element take the machine's value, which counts as read.
  void Uebernimm(vb::Procedure& on, long s, const Variant& wert);
  // The refusal for a count outside 1..5 or unreadable; "" for a valid one.
  std::string KeineGueltigeAnzahl(const Frisch& f) const;
  // Compares the fresh read with what the screen showed. True when the save must write nothing;
  // its message has then been shown: a line that did not answer, no valid count, a changed
  // count (every edit withdrawn, the screen shown again), or the values that moved (unedited
  // ones take the machine's value, edited ones stay pending with the machine's value as shown).
  bool Abgewichen(vb::Procedure& on, const Frisch& f);
  // The values the screen does not show (hidden keys, columns of machines the line does not
  // have) take what the machines hold, so that the program file records that.
  void Angleichen(vb::Procedure& on, const Frisch& f);
  // Whether the save writes the slot: entered since the last read, or cleared by the save, and
  // different from what the machine holds now.
  bool Schreibt(long s, const Frisch& f) const;
  // After the writes: every slot read afresh that was not written holds what the machine holds.
  void Abgeglichen(const Frisch& f, const std::vector<long>& geschrieben);

  // The overview; raises 91 when it could not be created.
  outside::Control& view() const;

  // Value selection in its two modes, and what a toggled manometer key or switch does next;
  // each step under the caller's error scope.
  void WaehleWert(vb::Procedure& on, vb::Integer index);
  void WaehleGruppe(vb::Procedure& on, vb::Integer index);
  void Umgeschaltet(vb::Procedure& on);
  // A failed check of the values to write: flashes the field(s) while the message `.100`,
  // `.101` or `.102` is shown, then opens the input on the first one; f2 = 0 for one field.
  void Pruefungsfehler(vb::Procedure& on, bool& fehler, const char* textSchluessel, long f1,
                       long f2 = 0);
  void SelbstWertGedrueckt(vb::Integer index);
  void SelbstWerteSchreiben();
  void SelbstIniSchreiben();
  // The value kind of a slot, as the audit log names it.
  static std::string ProtokollArt(long slot);

  // ---- who works at the screen (Bediener.cpp) ------------------------------------------------
  // Follows the sign-ins and sign-outs from start-up on; the header names the user and level.
  void BedienerBeobachten(vb::Procedure& on);
  std::string BedienerText() const;
  // After a sign-in or sign-out: an open input is closed without its value, pending edits are
  // withdrawn as key 11 does, the limit-entry mode ends, and the level is read again and taken
  // as a show does. A level that cannot be read counts as 0.
  void Bedienerwechsel();
  // Why the operator cannot change the value of `slot` now: it is locked (Sperrgrund) or needs
  // a higher level than the one signed in; "" when it is open.
  std::string Verschlossen(long slot) const;
  // Why footer key `taste` takes no touch now; "" when it is active.
  std::string Tastengrund(long taste) const;

  // ---- element events ---------------------------------------------------------------------
  void Sollwert_MouseDown(vb::Integer Index, vb::Integer Button, vb::Integer Shift, vb::Single X,
                          vb::Single Y);
  void Mano_Click(vb::Integer Index);
  void Schalter_MouseDown();
  void Schalter_SchalterGedrückt();
  void Eingabemaske_EingabeAenderung();
  void Eingabemaske_Eingabefertig();
  void IniEingabe_EingabeFertig();
  void IniEingabe_LostFocus();
  void Fußzeile_TasteClick(vb::Integer Taste);
  void Vorschau_MouseDown(vb::Integer Button, vb::Integer Shift, vb::Single X, vb::Single Y);
  void Vorschau_MouseUp(vb::Integer Button, vb::Integer Shift, vb::Single X, vb::Single Y);
  void Timer_Timer(vb::Integer Index);

  // ---- member state -----------------------------------------------------------------------
  std::string OcxName;
  vb::Integer AktMaschine = 0;
  vb::Integer MaschinenAnzahl = 0;
  vb::Integer Passwort = 0;
  vb::Integer EingabeErlaubt = 0;  // 0: value input is not permitted
  bool WerteGeaendert = false;
  bool GrenzenModus = false;
  bool EingabeGeaendert = false;
  vb::Integer AktWert = 0;  // value slot selected for input
  FixedArray<outside::Colour, 1, 11> TastenFarbe;
  FixedArray<TastenInfoSatz, 1, 10> TastenInfo;
  FixedArray<INI_Datensatz, 1, 120> WertGrenzen;
  FixedArray<vb::Integer, 1, 5> Auswurf;
  FixedArray<vb::Integer, 1, 5> Drehfaktor;
  FixedArray<vb::Integer, 1, 5> Dreh2te;
  FixedArray<bool, 1, 80> ManoVakuum;  // True: vacuum, False: pressure
  bool Uhrzeiteingabe = false;
  FixedArray<vb::Integer, 1, 2> BlinkFeld;
  bool ManometerVorhanden = false;
  vb::Integer ManometerAnzahl = 0;  // 0, 8 or 16 keys per machine column

  FixedArray<Herkunft, 11, 111> WertHerkunft;
  // What the machine is known to hold for each slot (Null: never read), for the audit log.
  FixedArray<Variant, 11, 111> MaschinenWert;
  // Start-up or show could not read from the line (machine count, designations): the line's
  // recovery runs them again.
  bool StartNeuLesen = false;
  // A server stopped answering (or a read failed on a silent server) since the last read:
  // the line's recovery reads again.
  bool NeuLesen = false;

  // Gap between neighbouring value fields, rows and keys (twips), found at start-up.
  vb::Integer Abstand = 0;
  // The changes of values and limits, and the program file's checksum (Audit.h).
  AuditLog Protokoll;
  // The line watch's timer (0: none, the line keeps every variable in memory), the servers'
  // the slots' servers once known, and the depth of the operations
  // that may show a message box (the watch waits while one runs).
  outside::Clock::TimerId leitungsUhr_ = 0;
  std::vector<int> slotServer_;
  int beschaeftigt_ = 0;
  // The watch of the sign-ins (0: none), and whether the screen has been shown.
  int bedienerWache_ = 0;
  bool gezeigt_ = false;

  // Why the last read of the limits database failed as a whole (naming the database), ""
  // when the limits are known: while it is set, no value can be changed and the limit-entry
  // mode is refused. A disabled field raises no event, so the reason is kept here for the
  // host's dump and the panel.
  std::string GrenzenUnbekannt;
  // Why the machine count from the host is not used ("" when it is valid), and the invalid
  // value last reported.
  std::string MaschinenAnzahlFehler;
  std::optional<vb::Long> gemeldeteAnzahl_;
  // The last IniSchreiben stored every change it had (or had none).
  bool grenzenGespeichert_ = true;

  // ---- screen elements (stacking order in Compose) ----------------------------------------
  std::shared_ptr<outside::VWSVarIn> Pseudo;
  std::shared_ptr<outside::Header> Header;
  std::shared_ptr<outside::VWSIndex> Überschrift;
  outside::ElementArray<outside::Image> Maschine{"Maschine"};
  outside::ElementArray<outside::VWSVarIn> Sollwert{"Sollwert"};
  outside::ElementArray<outside::VWSIndex> Beschriftung{"Beschriftung"};
  std::shared_ptr<outside::VWSKey> Vorschau;
  outside::ElementArray<outside::VWSKey> Mano{"Mano"};
  outside::ElementArray<outside::Label> BeschDruck{"BeschDruck"};
  outside::ElementArray<outside::Line> HoLinie{"HoLinie"};
  outside::ElementArray<outside::Line> VeLinie{"VeLinie"};
  outside::ElementArray<outside::Feld> Feld{"Feld"};
  std::shared_ptr<outside::Schalter> Schalter;
  std::shared_ptr<outside::Fußzeile> Fußzeile;
  std::shared_ptr<outside::Eingabemaske> Eingabemaske;
  std::shared_ptr<outside::IniEingabe> IniEingabe;
  std::shared_ptr<outside::Control> View;  // none when the factory could not create it
  std::shared_ptr<outside::VWSLangSelect> VWLanguage;
  outside::ElementArray<outside::Timer> Timer{"Timer"};
};

}  // namespace presets
