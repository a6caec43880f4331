// The line behind the host variables: where each value came from, which servers answer, the
// banner over the header band, and the screen's recovery when the line answers again. A value
// that nobody read or entered never reaches a machine.

#include <algorithm>
#include <map>
#include <set>

#include "base/Files.h"
#include "presets_control/Tavolin.h"
#include "presets_control/Wertslots.h"

namespace presets {

namespace {

outside::VariableService& Variablen() {
  return outside::TheServices().Variables();
}

std::string Sekunden(std::int64_t ms) {
  // Whole seconds, cut off and not rounded: 1999 ms reads "1 s".
  return std::to_string(ms / 1000) + " s";
}

std::string Liste(const std::vector<std::string>& teile, const char* trenner = ", ") {
  std::string text;
  for (const std::string& t : teile) text += (text.empty() ? "" : trenner) + t;
  return text;
}

// "machines 1, 2", "machine 3", "the line".
std::string Maschinen(const std::set<long>& m) {
  std::vector<std::string> nummern;
  // The set is sorted, so 0 comes first; the flag holds the line back to the end of the text. {0,
  // 1, 2} reads "machines 1, 2 and the line", and an empty set gives an empty text.
  bool linie = false;
  for (long n : m) {
    if (n == 0)
      linie = true;
    else
      nummern.push_back(std::to_string(n));
  }
  std::string text;
  if (!nummern.empty()) text = (nummern.size() == 1 ? "machine " : "machines ") + Liste(nummern);
  if (linie) text += text.empty() ? "the line" : " and the line";
  return text;
}

}  // namespace

// What the operator reads for a slot: "speed factor", "manometer 3".
std::string Tavolin::WertName(long s) {
  if (const long taste = ManoTaste(s); taste != 0) return "manometer " + std::to_string(taste);
  const Wertzeile* z = ZeileVon(s);
  return z ? z->text : "time-changing switch";
}

std::string Tavolin::DesignationUndWert(long s) {
  const long m = MaschineVon(s);
  if (m < 1 || m > 5) return "line " + WertName(s);
  std::string wer = "machine " + std::to_string(m);
  try {
    const Variant b = Variablen().GetVariable(BezeichnungVariable(m));
    if (!b.IsNull() && !b.IsEmpty() && !vb::CStr(b).empty()) wer = vb::CStr(b);
  } catch (const vb::Error&) {  // without its designation the machine goes by its number
  }
  return wer + " " + WertName(s);
}

void Tavolin::SetzeHerkunft(long s, Herkunft h) {
  WertHerkunft(s) = h;
  const bool nichtGelesen = h == Herkunft::NichtGelesen;
  switch (ZeileVon(s)->art) {
    case Zeilenart::Wertfeld:
      Sollwert(s).NotRead = nichtGelesen;
      return;
    case Zeilenart::Manometer:
      Mano(ElementNummer(s)).NotRead = nichtGelesen;
      return;
    case Zeilenart::Schalter:
      Schalter->NotRead = nichtGelesen;
      return;
  }
}

int Tavolin::SlotServer(long s) {
  if (slotServer_.empty()) {
    slotServer_.assign(112, -1);
    for (long t = 11; t <= 111; ++t) {
      if (!IstWertslot(t)) continue;
      const std::string name = HostVariable(t);
      try {
        slotServer_[static_cast<std::size_t>(t)] = Variablen().ServerOf(name);
      } catch (...) {
        slotServer_[static_cast<std::size_t>(t)] = -1;
      }
    }
  }
  return slotServer_[static_cast<std::size_t>(s)];
}

bool Tavolin::VonVorhandenerMaschine(long s) const {
  if (s == kSchalterSlot) return true;
  const long m = MaschineVon(s);
  return m >= 1 && m <= MaschinenAnzahl;
}

std::string Tavolin::WerteText(const std::vector<long>& slots) {
  std::map<long, std::vector<long>> proMaschine;
  for (long s : slots) proMaschine[MaschineVon(s)].push_back(s);
  std::vector<std::string> teile;
  for (auto& [m, liste] : proMaschine) {
    std::vector<std::string> namen, tasten;
    for (long s : liste) {
      if (const long taste = ManoTaste(s); taste != 0)
        tasten.push_back(std::to_string(taste));
      else
        namen.push_back(WertName(s));
    }
    if (tasten.size() == 16)
      namen.push_back("all manometers");
    else if (!tasten.empty())
      namen.push_back((tasten.size() == 1 ? "manometer " : "manometers ") + Liste(tasten));
    teile.push_back((m == 0 ? std::string("line") : "machine " + std::to_string(m)) + ": " +
                    Liste(namen));
  }
  return Liste(teile, "; ");
}

std::set<long> Tavolin::MaschinenVon(int server) {
  std::set<long> vorhanden, alle;
  for (long s = 11; s <= 111; ++s) {
    if (!IstWertslot(s) || SlotServer(s) != server) continue;
    alle.insert(MaschineVon(s));
    if (VonVorhandenerMaschine(s)) vorhanden.insert(MaschineVon(s));
  }
  return vorhanden.empty() ? alle : vorhanden;
}

bool Tavolin::TraegtBild(int server) {
  if (Variablen().ServerOf("parameter<.maschinenanzahl>") == server) return true;
  for (long s = 11; s <= 111; ++s)
    if (ImBild(s) && SlotServer(s) == server) return true;
  return false;
}

std::string Tavolin::SpeichernVerboten() {
  if (!MaschinenAnzahlFehler.empty())
    return "Nothing was saved: the line reports no valid number of machines (" +
           MaschinenAnzahlFehler + "). The screen saves again once it does.";
  if (StartNeuLesen)
    return "Nothing was saved: the number of machines or the machine designations could not be "
           "read from the line. The screen reads them again when the line answers.";
  // Every server that holds a value the screen shows, or the count, must have answered its last
  // poll; one that holds only other values does not stop the save.
  const std::vector<outside::LineServer> server = Variablen().LineServers();
  std::vector<std::string> stumm;
  for (std::size_t i = 0; i < server.size(); ++i) {
    if (server[i].answering || !TraegtBild(static_cast<int>(i))) continue;
    const std::set<long> maschinen = MaschinenVon(static_cast<int>(i));
    stumm.push_back("server " + server[i].name + " (" + server[i].address + ", " +
                    Maschinen(maschinen) + "): " + server[i].reason);
  }
  if (!stumm.empty())
    return "Nothing was saved: the line does not answer. " + Liste(stumm, "; ") + ".";
  // The program file must keep its group, or the next operator account could not save.
  // (A name that does not resolve is the save's own report, as before.)
  std::string programm;
  try {
    programm = outside::TheServices().FileNames().FullPath(kProgrammDatei);
  } catch (const vb::Error&) {
  }
  try {
    if (!programm.empty()) outside::TheServices().Files().CheckKeepsGroup(programm);
  } catch (const vb::Error& e) {
    return "Nothing was saved: " + e.description + ".";
  }
  return {};
}

// Gives back `bisher` when the read or the conversion fails. Only a silent server sets
// StartNeuLesen; a failure on a server that answers is not tried again on this account.
vb::Integer Tavolin::LeseKontext(vb::Procedure& on, const char* name, vb::Integer bisher) {
  vb::Integer wert = bisher;
  bool gelesen = false;
  on([&] {
    wert = vb::CInt(Variablen().GetVariable(name));
    gelesen = true;
  });
  if (!gelesen && ServerStumm(Variablen().ServerOf(name))) StartNeuLesen = true;
  return wert;
}

bool Tavolin::ServerStumm(int server) {
  // No known server is not a silent one, but an index beyond the current list is.
  if (server < 0) return false;
  const std::vector<outside::LineServer> l = Variablen().LineServers();
  return static_cast<std::size_t>(server) >= l.size() ||
         !l[static_cast<std::size_t>(server)].answering;
}

// ---- after a save's batch write ----------------------------------------------------------------

void Tavolin::Geschrieben(vb::Procedure& on, const std::vector<outside::VariableWrite>& schreiben,
                          const std::vector<long>& slots,
                          const std::vector<outside::WriteResult>& ergebnisse) {
  // What the machines took is what they hold now, and no longer pending; what the read-back
  // found is what the field shows at once. A value held otherwise than entered is told.
  std::map<int, SchreibFehler> fehler;  // by server
  std::string anders;
  for (std::size_t i = 0; i < schreiben.size() && i < ergebnisse.size(); ++i) {
    const outside::WriteResult& r = ergebnisse[i];
    const long s = slots[i];
    if (r.fate == outside::WriteFate::Written || (r.readBack && r.confirmed)) {
      if (r.readBack)
        Uebernimm(on, s, r.held);
      else {
        MaschinenWert(s) = schreiben[i].value;
        SetzeHerkunft(s, Herkunft::Gelesen);
      }
      if (r.readBack && !r.confirmed)
        anders += "\n" + DesignationUndWert(s) + ": entered " + vb::CStr(schreiben[i].value) +
                  ", the machine holds " + vb::CStr(r.held);
      continue;
    }
    // Not landed: the entry stays pending for the next save. The machine may hold the old
    // value, the new one, or (fate unknown) either.
    if (r.readBack)
      MaschinenWert(s) = r.held;
    else if (r.fate == outside::WriteFate::Unknown)
      MaschinenWert(s) = Variant::Null();
    SchreibFehler& f = fehler[r.server];
    if (f.nichtGenommen.empty() && f.unbekannt.empty()) f.erster = r.error;
    (r.fate == outside::WriteFate::Unknown ? f.unbekannt : f.nichtGenommen).push_back(s);
  }
  if (fehler.empty()) {
    if (!anders.empty())
      on([&] {
        outside::TheServices().Messages().Show("The machines hold other values than entered:" +
                                               anders);
      });
    return;
  }

  // Once per server in the error report, once in all for the operator; the edits stay pending.
  std::string meldung = "Not every value reached the machines.";
  for (const auto& [server, f] : fehler) {
    const std::size_t anzahl = f.nichtGenommen.size() + f.unbekannt.size();
    const vb::Error& erster = f.erster;  // a lambda takes no structured binding in clang 14
    on([&] {
      vb::Raise(erster.number, erster.description + " (" + std::to_string(anzahl) +
                                   (anzahl == 1 ? " value" : " values") + " of this save)");
    });
    meldung += "\n" + f.erster.description + ".";
    if (!f.nichtGenommen.empty()) meldung += "\nNot written: " + WerteText(f.nichtGenommen) + ".";
    if (!f.unbekannt.empty())
      meldung += "\nUnknown whether written (no answer): " + WerteText(f.unbekannt) + ".";
  }
  if (!anders.empty()) meldung += "\nThe machines hold other values than entered:" + anders;
  on([&] { outside::TheServices().Messages().Show(meldung); });
  on([&] { Eingabemaske_EingabeAenderung(); });
}

// ---- the line watch -----------------------------------------------------------------------------

void Tavolin::LeitungBeobachten() {
  // One watch at most, and none when there is no server to poll. WerteLesen also takes a
  // leitungsUhr_ other than 0 as the sign that the watch runs.
  if (leitungsUhr_ != 0 || Variablen().LineServers().empty()) return;
  leitungsUhr_ = outside::TheServices().TheClock().Start(kLeitungTakt, [this] {
    vb::Procedure on{"LeitungPruefen"};
    on([&] { LeitungPruefen(); });
  });
}

// Silent servers come before the hint to read again, which appears only when all answer. A server
// without values of a save is named too, just without machines. An empty text clears the banner.
std::string Tavolin::BannerText(const std::vector<outside::LineServer>& server) {
  std::vector<std::string> stumm;
  for (std::size_t i = 0; i < server.size(); ++i) {
    const outside::LineServer& l = server[i];
    if (l.answering) continue;
    const std::set<long> maschinen = MaschinenVon(static_cast<int>(i));
    stumm.push_back("No answer from " + (maschinen.empty() ? "" : Maschinen(maschinen) + ", ") +
                    "server " + l.name + " (" + l.address + ") for " + Sekunden(l.downForMs) +
                    (l.reason.empty() ? "" : ": " + l.reason));
  }
  if (!stumm.empty()) return Liste(stumm, " | ");
  if (NeuLesen || StartNeuLesen)
    return "The line answers again: the cancel key reads the values again.";
  return {};
}

void Tavolin::LeitungPruefen() {
  const std::vector<outside::LineServer> server = Variablen().LineServers();
  bool alleAntworten = true;
  for (std::size_t i = 0; i < server.size(); ++i) {
    alleAntworten = alleAntworten && server[i].answering;
    if (server[i].answering || beschaeftigt_ > 0) continue;
    // Not answering: what it holds is no longer known.
    for (long s = 11; s <= 111; ++s)
      if (IstWertslot(s) && SlotServer(s) == static_cast<int>(i) &&
          WertHerkunft(s) == Herkunft::Gelesen)
        SetzeHerkunft(s, Herkunft::NichtGelesen);
    NeuLesen = true;
  }

  const bool offen = WerteGeaendert || Eingabemaske->Aktiv || IniEingabe->Aktiv;
  if (alleAntworten && (NeuLesen || StartNeuLesen) && !offen && beschaeftigt_ == 0) Wiederanlauf();

  std::string banner = BannerText(alleAntworten ? Variablen().LineServers() : server);
  if (banner != Header->Banner) {
    Header->Banner = std::move(banner);
    outside::TheServices().RequestRepaint(*Header);
  }
}

void Tavolin::Wiederanlauf() {
  if (StartNeuLesen) {
    // What start-up could not read, as a new start-up reads it; then a whole show.
    vb::Procedure on{"UserControl_Initialize"};
    // Cleared before the reads, because LeseKontext sets it again if a server is silent. In that
    // case Show is left out and a later tick tries once more.
    StartNeuLesen = false;
    AktMaschine = LeseKontext(on, "Ch-1.intern<.aktuelle_maschine>", AktMaschine);
    LiesMaschinenAnzahl(on);
    Passwort = LeseKontext(on, "Ch-1.intern<.passwort>", Passwort);
    if (!StartNeuLesen) Show();
    return;
  }
  SelbstWerteLesen();
}

}  // namespace presets
