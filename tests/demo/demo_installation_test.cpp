// The demo installation holds every file that the two screens ask for, under the names they
// build, in the form they read: pictures that decode and fit their place on the screen at
// each resolution, the footer configuration, the program file, the footer metafiles and the
// manometer folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#include <stb_image.h>

namespace {

namespace fs = std::filesystem;

fs::path SourceDir() {
  const char* dir = std::getenv("XT_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::path(".");
}

fs::path Demo() {
  return SourceDir() / "demo";
}

bool SameLetters(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A resource name ("standard\machinesymbol_PressA_800.gif") to the file below root, each
// component matched without regard to letter case, as the installation's file-name service
// does; nullopt when a component is missing.
std::optional<fs::path> Resolve(const fs::path& root, const std::string& name) {
  fs::path at = root;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('\\', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    std::optional<fs::path> found;
    if (fs::is_directory(at))
      for (const auto& entry : fs::directory_iterator(at))
        if (SameLetters(entry.path().filename().string(), part)) found = entry.path();
    if (!found) return std::nullopt;
    at = *found;
    start = end + 1;
  }
  return at;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An INI file as the system reads it: CR LF lines; a line with "[" and "]" starts a section,
// a line with "=" is an entry; everything else is ignored. Sections keep their file order.
using Section = std::vector<std::pair<std::string, std::string>>;
using IniFile = std::vector<std::pair<std::string, Section>>;

IniFile ParseIni(const std::string& text) {
  IniFile ini;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    const auto open = line.find('[');
    if (open != std::string::npos) {
      const auto close = line.find(']', open);
      if (close != std::string::npos) ini.push_back({line.substr(open + 1, close - open - 1), {}});
      continue;
    }
    const auto eq = line.find('=');
    if (eq != std::string::npos && !ini.empty())
      ini.back().second.push_back({line.substr(0, eq), line.substr(eq + 1)});
  }
  return ini;
}

const Section* Find(const IniFile& ini, const std::string& name) {
  for (const auto& [section, entries] : ini)
    if (SameLetters(section, name)) return &entries;
  return nullptr;
}

std::optional<std::string> Find(const Section& section, const std::string& key) {
  for (const auto& [k, v] : section)
    if (SameLetters(k, key)) return v;
  return std::nullopt;
}

// Every line ends with CR LF: no lone LF (the system would read the file as one line) and no
// lone CR.
void ExpectCrLfLines(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "lone LF at byte " << i;
    }
    if (bytes[i] == '\r') {
      EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "lone CR at byte " << i;
    }
  }
  EXPECT_TRUE(bytes.size() >= 2 && bytes.substr(bytes.size() - 2) == "\r\n");
}

// Bytes that Windows-1252 leaves undefined; anything else is a valid character there.
void ExpectWindows1252(const std::string& bytes) {
  for (unsigned char c : bytes)
    EXPECT_TRUE(c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D)
        << "byte " << int(c) << " is not a Windows-1252 character";
}

// --- pictures ---------------------------------------------------------------------------

struct Scale {
  int res;
  double fx, fy;
  int screenW, screenH;
};
const Scale kScales[] = {{800, 0.625, 600.0 / 1024, 800, 600},
                         {1024, 0.8, 0.75, 1024, 768},
                         {1280, 1.0, 1.0, 1280, 1024}};

struct Px {
  int w, h;
};
// A design rectangle (twips at 1280 x 1024, 15 twips per pixel) at another resolution.
Px Fit(double twipsW, double twipsH, const Scale& s) {
  return {static_cast<int>(twipsW / 15 * s.fx), static_cast<int>(twipsH / 15 * s.fy)};
}

const char* const kDesignations[] = {"PressA", "PressB", "Wrapper", "Labeler", "Stacker"};

struct Wanted {
  std::string name;
  Px box;              // the picture must fit into it
  bool exact = false;  // the picture must have exactly this size
};

IniFile FooterIni() {
  return ParseIni(ReadBytes(Demo() / "Tavolin" / "Tavolin.ini"));
}

// The picture names the screens build at one resolution, with the place each must fit:
// machine symbols (image of 2100 x 1500), the manometer keys (half-width key of 1020 x 480,
// as with 16 keys per machine), the preview key (1500 x 480), the footer keys (the footer
// is 19200 x 1620 with eleven keys) and the full-screen background.
std::vector<Wanted> PicturesAt(const Scale& s, const IniFile& ini) {
  const std::string res = std::to_string(s.res);
  const Px footerKey = Fit(19200.0 / 11, 1620, s);
  std::vector<Wanted> wanted;
  for (const char* d : kDesignations)
    wanted.push_back(
        {std::string("standard\\machinesymbol_") + d + "_" + res + ".gif", Fit(2100, 1500, s)});
  for (const char* kind : {"_Vacuum_", "_Pressure_"})
    wanted.push_back({std::string("Tavolin\\Tavolin") + kind + res + ".gif", Fit(1020, 480, s)});
  wanted.push_back({"Tavolin\\Tavolin_Vorschau_" + res + ".gif", Fit(1500, 480, s)});
  for (const char* key : {"empty_", "F_engine_", "F_Exit_"})
    wanted.push_back({std::string("Standard\\") + key + res + ".gif", footerKey});
  const Section* footer = Find(ini, "Footer");
  const std::string stem = footer ? Find(*footer, "F3").value_or("") : "";
  for (int level = 0; level <= 5; ++level)
    wanted.push_back({stem + std::to_string(level) + "_" + res + ".gif", footerKey});
  wanted.push_back({"Standard\\service_" + res + ".bmp", {s.screenW, s.screenH}, true});
  return wanted;
}

TEST(DemoPictures, EveryPictureTheScreensAskForDecodesAndFitsItsPlace) {
  const IniFile ini = FooterIni();
  for (const Scale& s : kScales) {
    for (const Wanted& w : PicturesAt(s, ini)) {
      SCOPED_TRACE(w.name);
      const auto path = Resolve(Demo(), w.name);
      ASSERT_TRUE(path.has_value()) << "missing";
      int width = 0, height = 0, channels = 0;
      stbi_uc* pixels = stbi_load(path->c_str(), &width, &height, &channels, 4);
      ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
      stbi_image_free(pixels);
      if (w.exact) {
        EXPECT_EQ(width, w.box.w);
        EXPECT_EQ(height, w.box.h);
      } else {
        EXPECT_LE(width, w.box.w);
        EXPECT_LE(height, w.box.h);
        EXPECT_GE(width, w.box.w * 3 / 4) << "much smaller than its place";
        EXPECT_GE(height, w.box.h * 3 / 4) << "much smaller than its place";
      }
    }
  }
}

// The footer names of the keys other than F3 stand for every resolution, so each picture
// must fit the smallest footer key.
TEST(DemoPictures, FooterPicturesOfKeysInUseExistAndFitTheSmallestFooter) {
  const IniFile ini = FooterIni();
  const Section* footer = Find(ini, "Footer");
  ASSERT_NE(footer, nullptr);
  const Px smallest = Fit(19200.0 / 11, 1620, kScales[0]);
  for (int m = 1; m <= 5; ++m) {
    const Section* machine = Find(ini, "Machine" + std::to_string(m));
    ASSERT_NE(machine, nullptr) << "Machine" << m;
    for (int k = 1; k <= 10; ++k) {
      const std::string key = "F" + std::to_string(k);
      if (k == 3 || Find(*machine, key).value_or("") != "true") continue;
      const std::string name = Find(*footer, key).value_or("");
      SCOPED_TRACE("Machine" + std::to_string(m) + " " + key + " = " + name);
      const auto path = Resolve(Demo(), name);
      ASSERT_TRUE(path.has_value()) << "missing";
      int width = 0, height = 0, channels = 0;
      stbi_uc* pixels = stbi_load(path->c_str(), &width, &height, &channels, 4);
      ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
      stbi_image_free(pixels);
      EXPECT_LE(width, smallest.w);
      EXPECT_LE(height, smallest.h);
    }
  }
}

// --- INI files --------------------------------------------------------------------------

TEST(DemoFooterConfiguration, IsInTheSystemsFormatAndConfiguresEveryMachine) {
  const std::string bytes = ReadBytes(Demo() / "Tavolin" / "Tavolin.ini");
  ExpectCrLfLines(bytes);
  ExpectWindows1252(bytes);
  const IniFile ini = ParseIni(bytes);
  const Section* footer = Find(ini, "Footer");
  ASSERT_NE(footer, nullptr);
  for (int k = 1; k <= 10; ++k)
    EXPECT_NE(Find(*footer, "F" + std::to_string(k)).value_or(""), "") << "Footer F" << k;
  for (int m = 1; m <= 5; ++m) {
    const Section* machine = Find(ini, "Machine" + std::to_string(m));
    ASSERT_NE(machine, nullptr) << "Machine" << m;
    for (int k = 1; k <= 10; ++k) {
      const auto flag = Find(*machine, "F" + std::to_string(k));
      ASSERT_TRUE(flag.has_value()) << "Machine" << m << " F" << k;
      EXPECT_TRUE(*flag == "true" || *flag == "false") << "Machine" << m << " F" << k;
    }
    // Key 4 is the limit-entry key, which only password level 5 enables.
    EXPECT_EQ(Find(*machine, "F4"), "false") << "Machine" << m;
  }
}

// The start content is what the presets screen itself writes for a line of three machines
// (sections and entries in the written order), and passes the screen's checks: no machine
// follows itself, and the machines that take part have the order numbers 1..k once each.
TEST(DemoProgramFile, IsTheWrittenFormForALineOfThreeMachines) {
  const std::string bytes = ReadBytes(Demo() / "Parameter" / "Program.ini");
  ExpectCrLfLines(bytes);
  const IniFile ini = ParseIni(bytes);
  std::vector<std::string> sections;
  for (const auto& [name, entries] : ini) sections.push_back(name);
  EXPECT_EQ(sections, (std::vector<std::string>{"Project", "Machine1", "Machine2", "Machine3",
                                                "Machine4", "Machine5"}));
  ASSERT_EQ(ini.size(), 6u);

  std::vector<std::string> projectKeys;
  for (const auto& [k, v] : ini[0].second) projectKeys.push_back(k);
  EXPECT_EQ(projectKeys,
            (std::vector<std::string>{"OrderOfServiceCounter1", "OrderOfServiceCounter2",
                                      "OrderOfServiceCounter3", "OrderOfServiceCounter4",
                                      "OrderOfServiceCounter5", "TimeChanging"}));
  std::vector<int> order;
  for (int m = 1; m <= 5; ++m)
    order.push_back(
        std::stoi(Find(ini[0].second, "OrderOfServiceCounter" + std::to_string(m)).value_or("-1")));
  std::vector<int> taking;
  for (int m = 1; m <= 3; ++m)
    if (order[m - 1] > 0) taking.push_back(order[m - 1]);
  std::sort(taking.begin(), taking.end());
  for (std::size_t i = 0; i < taking.size(); ++i) EXPECT_EQ(taking[i], int(i) + 1);
  EXPECT_EQ(order[3], 0);
  EXPECT_EQ(order[4], 0);
  const auto timeChanging = Find(ini[0].second, "TimeChanging");
  EXPECT_TRUE(timeChanging == "true" || timeChanging == "false");

  for (int m = 1; m <= 5; ++m) {
    SCOPED_TRACE("Machine" + std::to_string(m));
    const Section& s = ini[m].second;
    std::vector<std::string> keys;
    for (const auto& [k, v] : s) keys.push_back(k);
    std::vector<std::string> expected{"SpeedFactor", "Speed2ndMachineNr"};
    for (int k = 1; k <= 16; ++k) expected.push_back("ManometerVakuum" + std::to_string(k));
    EXPECT_EQ(keys, expected);
    const int second = std::stoi(Find(s, "Speed2ndMachineNr").value_or("-1"));
    EXPECT_NE(second, m) << "a machine does not follow itself";
    EXPECT_GE(second, 0);
    EXPECT_LE(second, 3);
    EXPECT_GT(std::stoi(Find(s, "SpeedFactor").value_or("0")), 0);
    for (int k = 1; k <= 16; ++k) {
      const auto v = Find(s, "ManometerVakuum" + std::to_string(k));
      EXPECT_TRUE(v == "true" || v == "false") << "ManometerVakuum" << k;
    }
  }
}

// --- footer metafiles -------------------------------------------------------------------

std::uint16_t Word(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}
std::uint32_t DWord(const std::string& b, std::size_t at) {
  return Word(b, at) | (static_cast<std::uint32_t>(Word(b, at + 2)) << 16);
}

// A placeable metafile: the 22-byte placeable header with its checksum, the 18-byte metafile
// header whose sizes agree with the records, records that end exactly with the EOF record,
// and at least one drawn polygon.
TEST(DemoMetafiles, TheConfirmAndCancelPicturesAreWellFormedPlaceableMetafiles) {
  for (const char* name : {"Standard\\OK.wmf", "Standard\\ESC.wmf"}) {
    SCOPED_TRACE(name);
    const auto path = Resolve(Demo(), name);
    ASSERT_TRUE(path.has_value()) << "missing";
    const std::string b = ReadBytes(*path);
    ASSERT_GE(b.size(), 22u + 18u + 6u);
    ASSERT_EQ(b.size() % 2, 0u);
    EXPECT_EQ(DWord(b, 0), 0x9AC6CDD7u);
    std::uint16_t checksum = 0;
    for (std::size_t i = 0; i < 20; i += 2) checksum ^= Word(b, i);
    EXPECT_EQ(Word(b, 20), checksum);
    EXPECT_GT(static_cast<std::int16_t>(Word(b, 10)), static_cast<std::int16_t>(Word(b, 6)));
    EXPECT_GT(static_cast<std::int16_t>(Word(b, 12)), static_cast<std::int16_t>(Word(b, 8)));
    EXPECT_NE(Word(b, 14), 0) << "units per inch";

    const std::size_t header = 22;
    EXPECT_EQ(Word(b, header), 1);           // in memory
    EXPECT_EQ(Word(b, header + 2), 9);       // header words
    EXPECT_EQ(Word(b, header + 4), 0x0300);  // version
    EXPECT_EQ(DWord(b, header + 6), (b.size() - header) / 2);
    std::uint32_t largest = 0;
    bool polygon = false, eof = false;
    std::size_t at = header + 18;
    while (at + 6 <= b.size() && !eof) {
      const std::uint32_t words = DWord(b, at);
      ASSERT_GE(words, 3u);
      ASSERT_LE(at + words * 2, b.size());
      const std::uint16_t function = Word(b, at + 4);
      polygon = polygon || function == 0x0324;
      eof = function == 0x0000;
      largest = std::max(largest, words);
      at += words * 2;
    }
    EXPECT_TRUE(eof);
    EXPECT_EQ(at, b.size()) << "bytes after the EOF record";
    EXPECT_EQ(DWord(b, header + 12), largest);
    EXPECT_TRUE(polygon);
  }
}

// --- manometer folders ------------------------------------------------------------------

bool HoldsOrdinaryFile(const fs::path& folder) {
  if (!fs::is_directory(folder)) return false;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().filename().string().front() != '.') return true;
  return false;
}

TEST(DemoManometerFolders, TheDemoShowsEightKeysAndTheVariantSixteen) {
  const auto manometer = Resolve(Demo(), "Manometer");
  ASSERT_TRUE(manometer.has_value());
  EXPECT_TRUE(HoldsOrdinaryFile(*manometer));
  EXPECT_FALSE(Resolve(Demo(), "ManometerExt").has_value())
      << "the demo itself has eight keys per machine";
  const auto ext = Resolve(SourceDir() / "demo-variants" / "manometer16", "ManometerExt");
  ASSERT_TRUE(ext.has_value());
  EXPECT_TRUE(HoldsOrdinaryFile(*ext));
}

}  // namespace
