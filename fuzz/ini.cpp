// Arbitrary bytes as an INI file: reading either fails with an error or gives tables whose
// written form reads back as the same sections and entries; every byte survives the code page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "MService/Cp1252.h"
#include "MService/IniFormat.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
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
