// A panel as a process of its own for the server tests: runs the host's script parts on the
// installation one after the other; after each part but the last it creates OUT.readyN and
// waits until OUT.goN exists (N from 1), so that the test can act between them. What the host
// prints goes to OUT (msgbox, error and get lines).
//   xt_pg_panel INSTALL LIBRARY OUT PART...

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "host/Host.h"
#include "host/Script.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Run(host::Host& h, const std::string& file) {
  const host::ParsedScript script = host::ParseScript(ReadAll(file));
  if (script.error) {
    std::cerr << file << ", line " << script.error->line << ": " << script.error->message << '\n';
    return false;
  }
  h.Run(script);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: xt_pg_panel INSTALL LIBRARY OUT PART...\n";
    return 2;
  }
  const std::string outFile = argv[3];
  std::ofstream out(outFile);
  host::HostOptions options;
  options.installation = argv[1];
  options.library = argv[2];
  host::Host h(options, out, std::cerr);
  for (int part = 4; part < argc; ++part) {
    if (!Run(h, argv[part])) return 2;
    out.flush();
    if (part + 1 == argc) break;
    const std::string n = std::to_string(part - 3);
    std::ofstream(outFile + ".ready" + n) << "ready\n";
    while (!std::filesystem::exists(outFile + ".go" + n)) usleep(2000);
  }
  return h.Failure() == host::HostFailure::None ? 0 : 3;
}
