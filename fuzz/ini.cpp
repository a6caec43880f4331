// Arbitrary bytes as an INI file: reading either fails with an error or gives tables whose
// written form reads back as the same sections and entries; every byte survives the code page.
// Then through the INI store, with the bytes after the first 0xFF as outputs (section, entry
// and value separated by 0xFD, outputs by 0xFE): without an output CloseIni leaves the file
// untouched; after outputs, CloseIni writes what the tables give, and a new OpenIni (which may
// take the tables as they stand) holds what reading the file gives and finds every output
// value as the store held it before the close.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "MService/Cp1252.h"
#include "MService/IniFormat.h"
#include "MService/IniStore.h"
#include "base/Files.h"
#include "interfaces/Services.h"
#include "vb/Procedure.h"

namespace {

// The sections of a read in order, each with its own entries.
bool SameSections(const MService::IniInhalt& a, const MService::IniInhalt& b) {
  if (a.sektionen.size() != b.sektionen.size()) return false;
  for (std::size_t s = 1; s < a.sektionen.size(); ++s) {
    const auto& x = a.sektionen[s];
    const auto& y = b.sektionen[s];
    if (x.Name != y.Name || x.NameGross != y.NameGross) return false;
    const int nx = x.LetzterEintrag < x.ErsterEintrag ? 0 : x.LetzterEintrag - x.ErsterEintrag + 1;
    const int ny = y.LetzterEintrag < y.ErsterEintrag ? 0 : y.LetzterEintrag - y.ErsterEintrag + 1;
    if (nx != ny) return false;
    for (int i = 0; i < nx; ++i) {
      const auto& e = a.eintraege[x.ErsterEintrag + i];
      const auto& f = b.eintraege[y.ErsterEintrag + i];
      if (e.Schluessel != f.Schluessel || e.SchluesselGross != f.SchluesselGross ||
          e.Wert != f.Wert)
        return false;
    }
  }
  return true;
}

// One file in memory, counting its writes.
class MemoryFile : public outside::FileSystem {
 public:
  outside::FileContent ReadAll(const std::string&) override {
    outside::FileContent c;
    c.read = true;
    c.bytes = bytes;
    return c;
  }
  void WriteAtomically(const std::string&, std::string_view b) override {
    ++writes;
    bytes = std::string(b);
  }
  std::string bytes;
  int writes = 0;
};

std::vector<std::string_view> Split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// The written form of the store's tables, made from them alone.
std::string StoreBytes() {
  return MService::IniDateiBytes(MService::IniSektionen, MService::IniSektionAnzahl,
                                 MService::IniEintraege);
}

// Opens the store on the file; false when the read failed part-way (then it is closed).
bool Open() {
  bool opened = false;
  vb::Procedure on{"Fuzz"};
  on([&] {
    MService::OpenIni("fuzz.ini", false, false);
    opened = true;
  });
  return opened;
}

void ThroughTheStore(std::string_view file, std::string_view outputs, bool withOutputs) {
  static MemoryFile memory;
  static bool once = [] {
    outside::TheServices().files = &memory;
    vb::SetReporter([](double, const std::string&, const std::string&, const std::string&) {});
    return true;
  }();
  (void)once;
  memory.bytes = std::string(file);
  memory.writes = 0;
  MService::IniOffen = false;
  if (!Open()) {
    if (MService::IniOffen) std::abort();
    return;
  }
  if (!withOutputs) {
    MService::CloseIni();
    if (memory.writes != 0 || memory.bytes != file) std::abort();
    return;
  }
  std::vector<std::pair<std::string, std::string>> names;
  for (std::string_view output : Split(outputs, '\xFE')) {
    const auto f = Split(output, '\xFD');
    if (f.size() != 3) continue;
    // The store holds UTF-8; the fields come as Windows-1252 bytes, as a file would give them.
    const std::string sektion = MService::Cp1252ZuUtf8(f[0]),
                      eintrag = MService::Cp1252ZuUtf8(f[1]);
    MService::OutputIni(vb::Variant(MService::Cp1252ZuUtf8(f[2])), sektion, eintrag);
    names.emplace_back(sektion, eintrag);
  }
  std::map<std::pair<std::string, std::string>, std::string> held;
  for (const auto& [sektion, eintrag] : names)
    held[{sektion, eintrag}] = MService::InputIniString(sektion, eintrag, false);
  const bool changed = MService::IniGeaendert;
  if (changed && !MService::IniVoll && MService::IniBytes() != StoreBytes()) std::abort();
  MService::CloseIni();
  if (memory.writes != (changed ? 1 : 0)) std::abort();
  if (!Open() || !MService::IniOffen) std::abort();
  const MService::IniInhalt read = MService::IniZerlegen(memory.bytes);
  if (MService::IniEintragAnzahl != static_cast<vb::Integer>(read.eintraege.size() - 1) ||
      StoreBytes() != MService::IniDateiBytes(read.sektionen,
                                              static_cast<vb::Integer>(read.sektionen.size() - 1),
                                              read.eintraege))
    std::abort();
  for (const auto& [name, value] : held)
    if (MService::InputIniString(name.first, name.second, false) != value) std::abort();
  MService::CloseIni();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = all.find('\xFF');
  ThroughTheStore(all.substr(0, cut), cut == std::string_view::npos ? "" : all.substr(cut + 1),
                  cut != std::string_view::npos);
  const std::string_view bytes = all;
  if (MService::Utf8ZuCp1252(MService::Cp1252ZuUtf8(bytes)) != bytes) std::abort();
  MService::IniInhalt erste;
  try {
    erste = MService::IniZerlegen(bytes);
  } catch (const vb::Error&) {
    return 0;  // too many sections or entries, or a malformed section line
  }
  const auto anzahl = static_cast<vb::Integer>(erste.sektionen.size() - 1);
  const std::string geschrieben = MService::IniDateiBytes(erste.sektionen, anzahl, erste.eintraege);
  if (!SameSections(erste, MService::IniZerlegen(geschrieben))) std::abort();
  return 0;
}
