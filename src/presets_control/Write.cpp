// Writing the edited values to the machine and to the program file "Parameter\Program.ini",
// after the machine-number rows have passed their checks.

#include "MGlobal/MGlobal.h"
#include "MService/IniStore.h"
#include "base/FolderWatch.h"
#include "presets_control/Tavolin.h"
#include "presets_control/Wertslots.h"

namespace presets {

using MGlobal::AufloesungText;
using outside::kSilber;

namespace {

outside::VariableService& Variablen() {
  return outside::TheServices().Variables();
}

}  // namespace

void Tavolin::WerteSchreiben() {
  vb::Procedure on{"WerteSchreiben"};
  Beschaeftigt speichern(beschaeftigt_);
  // The names of one save are checked against the disk's changes once: its own writes to the
  // program file's folder do not make it look them up again on the way.
  outside::FolderWatch::OneLook einBlick;
  const vb::Integer n = MaschinenAnzahl;
  bool fehler = false;
  auto v = [&](long i) { return Sollwert(i).Value; };

  // Nothing reaches a machine that nobody read or entered, nor a line that does not answer:
  // then nothing is written at all, and the edits stay.
  std::string verboten;
  on([&] { verboten = SpeichernVerboten(); });
  if (!verboten.empty()) {
    on([&] { outside::TheServices().Messages().Show(verboten); });
    return;
  }

  // The columns of machines that do not exist take no part and name no second machine.
  for (long m = n + 1; m <= 5; ++m) {
    on([&] { Sollwert(20 + m).Value = 0; });
    on([&] { Sollwert(10 + m).Value = 0; });
  }

  // No machine is its own second machine.
  for (long m = 1; m <= n; ++m)
    if (on.test([&] { return v(20 + m) == m && !fehler; }))
      Pruefungsfehler(on, fehler, ".100", 20 + m);
  if (fehler) return;

  // The machines that take part, in ascending order; their numbers must be 1..k, each once.
  vb::Integer k = 0;
  FixedArray<vb::Integer, 1, 5> liste;
  for (long m = 1; m <= n; ++m)
    if (on.test([&] { return v(10 + m) > 0; })) {
      on([&] { k = vb::IAdd(k, 1); });
      on([&] { liste(k) = static_cast<vb::Integer>(m); });
    }
  for (long m = 1; m <= n; ++m)
    if (on.test([&] { return v(10 + m) > k && !fehler; }))
      Pruefungsfehler(on, fehler, ".101", 10 + m);
  for (long j = 1; j <= k - 1; ++j)
    for (long i = j + 1; i <= k; ++i)
      if (on.test([&] { return v(10 + liste(j)) == v(10 + liste(i)) && !fehler; })) {
        long f1 = 0, f2 = 0;
        on([&] { f1 = 10 + liste(j); });
        on([&] { f2 = 10 + liste(i); });
        Pruefungsfehler(on, fehler, ".102", f1, f2);
      }
  if (fehler) return;

  // Keys 10 and 11 in their normal form again.
  on([&] { WerteGeaendert = false; });
  on([&] { Fußzeile->Taste(10).farbe = kSilber; });
  on([&] { Fußzeile->Taste(10).aktiv = false; });
  on([&] { Fußzeile->Taste(10).bild = TastenInfo(10).Text; });
  on([&] { Fußzeile->Taste(11).bild = "Standard\\F_Exit_" + AufloesungText + ".gif"; });
  on([&] { Fußzeile->Taste(10).textNr = vb::IAdd(vb::IMul(AktMaschine, 100), 1010); });
  on([&] { Fußzeile->Taste(11).textNr = vb::IAdd(vb::IMul(AktMaschine, 100), 1011); });

  on([&] { MService::OpenIni("Parameter\\Program.ini", true, true); });
  // The values go to the program file one by one and to the machines in one batch, which gives
  // each server at most one response timeout and stops at its first failure.
  std::vector<outside::VariableWrite> schreiben;
  std::vector<long> slots;
  auto merke = [&](long s, std::string name, Variant wert) {
    if (UngelesenOhneMaschine(s)) return;
    schreiben.push_back({std::move(name), std::move(wert)});
    slots.push_back(s);
  };
  for (long s = 1; s <= 111; ++s) {
    if (s >= 11 && s <= 25) {
      // A field that can't be read leaves its member, which is written all the same.
      on([&] { WertMitglied(s) = v(s); });
      merke(s, HostVariable(s), Variant(WertMitglied(s)));
      on([&] {
        MService::OutputIni(Variant(WertMitglied(s)), ProgrammSektion(s), ProgrammSchluessel(s));
      });
    } else if (s >= 31 && s <= 110) {
      merke(s, HostVariable(s), Variant(ManoVakuum(s - 30)));
      on([&] {
        MService::OutputIni(Variant(ManoVakuum(s - 30)), ProgrammSektion(s), ProgrammSchluessel(s));
      });
    } else if (s == 111) {
      on([&] { Uhrzeiteingabe = Schalter->Eingeschaltet; });
      merke(s, HostVariable(s), Variant(Uhrzeiteingabe));
      on([&] {
        MService::OutputIni(Variant(Uhrzeiteingabe), ProgrammSektion(s), ProgrammSchluessel(s));
      });
    }
  }
  // The intent of the save on the disk before anything changes; a log that fails is reported.
  const Bedienung wer{Passwort, AktMaschine};
  on([&] { Protokoll.SaveBegins(wer, MService::IniBytes()); });
  std::vector<outside::WriteResult> ergebnisse;
  on([&] { ergebnisse = Variablen().SetVariables(schreiben); });
  // CloseIni writes the bytes the intent announced, when anything was output; the end of the
  // save then takes their checksum instead of reading the file again.
  bool dateiGeschrieben = false;
  on([&] {
    const bool schreibt = MService::IniOffen && MService::IniGeaendert && !MService::IniVoll;
    MService::CloseIni();
    dateiGeschrieben = schreibt;
  });
  // What became of each value, against what the machine was known to hold; then the end.
  on([&] { Protokoll.SaveEnded(Angekommen(schreiben, slots, ergebnisse), wer, dateiGeschrieben); });

  on([&] { SelbstEingabeDarstellen(false); });
  on([&] { SelbstFußzeileFreigabe(true); });
  Geschrieben(on, schreiben, slots, ergebnisse);
}

std::vector<GespeicherterWert> Tavolin::Angekommen(
    const std::vector<outside::VariableWrite>& schreiben, const std::vector<long>& slots,
    const std::vector<outside::WriteResult>& ergebnisse) const {
  std::vector<GespeicherterWert> werte;
  for (std::size_t i = 0; i < schreiben.size(); ++i) {
    GespeicherterWert w;
    w.variable = schreiben[i].name;
    const Variant& bekannt = MaschinenWert(slots[i]);
    w.alt = bekannt.IsEmpty() ? Variant::Null() : bekannt;
    w.neu = schreiben[i].value;
    if (i >= ergebnisse.size()) {
      w.ankunft = Ankunft::Fehlgeschlagen;
      w.fehler = "not written: the save stopped before it";
    } else if (ergebnisse[i].fate == outside::WriteFate::Unknown) {
      w.ankunft = Ankunft::Unbekannt;
      w.fehler = ergebnisse[i].error.description;
    } else if (ergebnisse[i].fate != outside::WriteFate::Written) {
      w.ankunft = Ankunft::Fehlgeschlagen;
      w.fehler = ergebnisse[i].error.description;
    }
    werte.push_back(std::move(w));
  }
  return werte;
}

void Tavolin::Pruefungsfehler(vb::Procedure& on, bool& fehler, const char* textSchluessel, long f1,
                              long f2) {
  const bool zwei = f2 != 0;
  on([&] { fehler = true; });
  on([&] { Timer(1).SetEnabled(true); });
  if (zwei) on([&] { Timer(2).SetEnabled(true); });
  on([&] { BlinkFeld(1) = vb::ICheck(f1); });
  if (zwei) on([&] { BlinkFeld(2) = vb::ICheck(f2); });
  on([&] { Fußzeile->Taste(10).aktiv = false; });
  on([&] { Fußzeile->Taste(11).aktiv = false; });
  // The timers flash the fields while the message is open.
  on([&] {
    outside::TheServices().Messages().Show(VWLanguage->LanguageText(OcxName + textSchluessel));
  });
  on([&] { Timer(1).SetEnabled(false); });
  if (zwei) on([&] { Timer(2).SetEnabled(false); });
  on([&] { Sollwert(f1).BackColor = kSilber; });
  if (zwei) on([&] { Sollwert(f2).BackColor = kSilber; });
  // The first offending field is opened for correcting.
  on([&] { SelbstWertGedrueckt(static_cast<vb::Integer>(f1)); });
}

// ---- the control's own operations, called through its dispatch interface as a host would ----

void Tavolin::SelbstWertGedrueckt(vb::Integer index) {
  Variant args[] = {Variant(index)};
  Invoke(kDispWertGedrueckt, args);
}

void Tavolin::SelbstWerteSchreiben() {
  Invoke(kDispWerteSchreiben, {});
}

void Tavolin::SelbstIniSchreiben() {
  Invoke(kDispIniSchreiben, {});
}

}  // namespace presets
