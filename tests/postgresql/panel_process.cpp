// A panel as a process of its own for the server tests: runs the host's script FIRST on the
// installation, says so by creating READY, waits until GO exists, then runs SECOND. What the
// host prints goes to OUT (standard output: msgbox, error and get lines).
//   xt_pg_panel INSTALL LIBRARY FIRST READY GO SECOND OUT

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
  if (argc != 8) {
    std::cerr << "usage: xt_pg_panel INSTALL LIBRARY FIRST READY GO SECOND OUT\n";
    return 2;
  }
  std::ofstream out(argv[7]);
  host::HostOptions options;
  options.installation = argv[1];
  options.library = argv[2];
  host::Host h(options, out, std::cerr);
  if (!Run(h, argv[3])) return 2;
  out.flush();
  std::ofstream(argv[4]) << "ready\n";
  while (!std::filesystem::exists(argv[5])) usleep(2000);
  if (!Run(h, argv[6])) return 2;
  return h.Failure() == host::HostFailure::None ? 0 : 3;
}
