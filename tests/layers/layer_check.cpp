// layer_check TABLE ROOT: checks every #include of the source tree ROOT against the layer table
// TABLE (cmake/Layers.txt). Prints each breach as "FILE:LINE: WHY" and exits 1 when there is
// one (or the table is malformed); prints what it read and exits 0 otherwise.

#include <fstream>
#include <iostream>
#include <sstream>

#include "LayerRules.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: layer_check TABLE ROOT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "layer_check: cannot read " << argv[1] << '\n';
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<std::string> errors;
  const std::vector<layers::Layer> table = layers::ParseTable(text.str(), &errors);
  for (const std::string& e : errors) std::cerr << argv[1] << ": " << e << '\n';
  const layers::Check check = layers::CheckIncludes(table, argv[2]);
  for (const std::string& b : check.breaches) std::cerr << b << '\n';
  if (!errors.empty() || !check.breaches.empty()) {
    std::cerr << "layer_check: " << check.breaches.size() << " include(s) against the layers, "
              << errors.size() << " error(s) in the table\n";
    return 1;
  }
  std::cout << "layer_check: " << check.files << " files, " << check.includes
            << " includes of the tree's headers, every one allowed by " << table.size()
            << " layers\n";
  return 0;
}
