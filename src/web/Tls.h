#pragma once
// The server's certificate and key: PEM files of the installation, or a self-signed pair made
// at the first start (an EC P-256 key, readable by the owner only). No Qt, no Beast.

#include <filesystem>
#include <string>

namespace web {

struct TlsFiles {
  std::filesystem::path cert, key;
};

struct TlsReady {
  bool ok = false;
  bool made = false;        // the pair was made now
  std::string fingerprint;  // SHA-256 of the certificate (DER), "AB:CD:..."
  std::string problem;      // why not ok
};

// Uses the pair when both files are there: refused when the key is readable by group or
// others, or either does not parse. Makes both when neither is there (the key written with
// mode 0600 before any byte of it, each file replaced atomically); when either cannot be
// written, neither is left, so the next start makes them again. One without the other is
// refused.
TlsReady PrepareTls(const TlsFiles& files);

}  // namespace web
