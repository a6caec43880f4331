#pragma once
// The layer table (cmake/Layers.txt) and the check of a source tree's includes against it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace layers {

struct Layer {
  std::string folder;                   // below the source root: "elements", "engines/sqlite"
  std::vector<std::string> mayInclude;  // the folders whose headers it may include
};

// The rows lowest first. A row is a folder and the folders it may include; a line that starts
// with a blank continues the row above; `#` starts a comment. A row that names itself, a folder
// on no row, or a folder on its own line or below, and a folder on two rows, are errors: each
// is added to *errors as "line N: WHY", and the row is left out.
std::vector<Layer> ParseTable(std::string_view text, std::vector<std::string>* errors);

struct Check {
  std::vector<std::string> breaches;  // "src/DIR/FILE:LINE: WHY", in file and line order
  int files = 0;                      // source files read
  int includes = 0;                   // includes of headers below the source root
};

// Reads every source file (.h, .hpp, .cpp, .cc, .c) below `root` and each `#include "PATH"` or
// `#include <PATH>` in it. PATH names a header of the tree when it lies below `root` or, in
// quotes, beside the including file; any other include (<vector>, an outside header in quotes)
// is not the table's business. A breach
// is a source file whose folder has no row, or a header of a folder that the file's row does not
// name (its own folder is always allowed). Files are named as `root`'s last part and the path
// below it.
Check CheckIncludes(const std::vector<Layer>& table, const std::filesystem::path& root);

}  // namespace layers
