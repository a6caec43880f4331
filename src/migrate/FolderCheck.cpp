/*
 * Walks an installation folder and collects a line of text for each INI or picture file that can't
 * be read. INI files are judged by their bytes alone, through a chain of tests from byte order
 * marks down to single bytes, and pictures by a trial decoding. Problems are gathered instead of
 * thrown, so one bad file does not hide the next.
 */
#include "migrate/FolderCheck.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/Text.h"
#include "engines/pictures/Pictures.h"
#include "vb/Error.h"

namespace migrate {

namespace {

namespace fs = std::filesystem;

// The length of the UTF-8 character of two or more bytes at `at`, or 0.
std::size_t Utf8Sequence(std::string_view b, std::size_t at) {
  // The lead byte gives the length. C0 and C1 could only start overlong forms and F5 upwards lies
  // beyond Unicode, so these count as no lead byte. A Windows-1252 "ü" is the single byte FC and
  // gives 0; the UTF-8 "ü", C3 BC, gives 2.
  const auto c = static_cast<unsigned char>(b[at]);
  const std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 0;
  if (n == 0 || at + n > b.size()) return 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(b[at + i]) & 0xC0) != 0x80) return 0;
  return n;
}

// The lambda takes unsigned char because std::tolower is undefined for the negative values a plain
// char can have.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Binary mode keeps line ends as stored, so the offsets reported match the file.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string NotWindows1252(std::string_view b) {
  if (b.starts_with("\xFF\xFE") || b.starts_with("\xFE\xFF")) return "UTF-16 text";
  if (b.starts_with("\xEF\xBB\xBF")) return "UTF-8 text (with a byte order mark)";
  if (b.find('\0') != std::string_view::npos) return "NUL bytes (binary or UTF-16)";
  for (std::size_t i = 0; i < b.size(); ++i) {
    const auto c = static_cast<unsigned char>(b[i]);
    if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D)
      return "byte " + std::to_string(c) + " at offset " + std::to_string(i) +
             ", which Windows-1252 leaves undefined";
    // The lead byte is tested before the loop reaches what follows it: C3 81 is reported as UTF-8
    // at the offset of C3, not as the undefined byte 81.
    if (Utf8Sequence(b, i) != 0) return "UTF-8 text at offset " + std::to_string(i);
  }
  return "";
}

std::vector<std::string> FolderProblems(const fs::path& install) {
  std::vector<std::string> problems;
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(install, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path());
  // Directory order is unspecified; sorting gives the same report on each run.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string ext = Lower(file.extension().string());
    const std::string name = fs::relative(file, install, ec).string();
    // runtime.ini is this system's own settings file, UTF-8 by design.
    if (ext == ".ini" && !(name == "runtime.ini")) {
      const std::string why = NotWindows1252(ReadAll(file));
      if (!why.empty()) problems.push_back("'" + name + "' is no Windows-1252 text: " + why);
    } else if (ext == ".gif" || ext == ".bmp") {
      // The decoded picture is dropped; only whether decoding throws matters here.
      try {
        const std::string bytes = ReadAll(file);
        outside::DecodePicture({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                               file.string(), 15, 15);
      } catch (const vb::Error& e) {
        problems.push_back("picture '" + name + "' can not be loaded: " + e.description);
      }
    }
  }
  return problems;
}

}  // namespace migrate
