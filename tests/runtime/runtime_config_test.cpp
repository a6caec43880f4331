/*
 * Feeds small settings texts to RuntimeConfig and checks what comes back: each accepted text must
 * give the expected fields, and each malformed one must raise a vb::Error whose description leads
 * with the file and line. Most tests call Parse on a string in memory; those about files write
 * into a temporary folder and go through Load. Many are table driven, with one row per text and a
 * SCOPED_TRACE that puts the row's name into a failure. The tests share no mutable state, so their
 * order does not matter. A change to a default, a limit or the error wording has to be matched in
 * the tables here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "runtime/RuntimeConfig.h"
#include "xt_test/Files.h"

namespace outside {
namespace {

using vb::Variant;
using vb::VarType;
using namespace std::string_literals;

const char* const kExample = R"(# stand-in runtime of a test line
[runtime]
input_permitted = 0
twips_per_pixel_x = 12
Twips_Per_Pixel_Y = 15.5
language = en
allow_other_twips_per_pixel = true

[variables]
Ch-1.intern<.aktuelle_maschine> = Integer 2
Ch-1.intern<.ocxname>           = String ""
parameter<.maschinenanzahl>     = integer -3
parameter<.zaehler>             = Long 100000
parameter<.faktor>              = Single 2.5
parameter<.genau>               = Double -1.25e-3
parameter<.mano_1_1>            = Boolean True
parameter<.maschinenbez_1>      = String "Presse \"A\" = 1 \\ Standard\OK.wmf"
Ch-1.param_client<.hintergrundgrafik> = Null
parameter<.leer>                = Empty

[texts.de]
Standard.15000 = "Eingabe nicht möglich"
Tavolin.0 = "Voreinstellungen"

[texts.en]
Tavolin.0 = "  Presets  "
)";

// Reads one text that uses every variable type, two languages and a key in mixed case. Lines are
// looked up by position further down, so inserting an entry into kExample means inserting its row
// at the same place in the table.
TEST(RuntimeConfig, TheDocumentedExampleGivesEverySetting) {
  RuntimeConfig c = RuntimeConfig::Parse(kExample);
  EXPECT_EQ(c.inputPermitted, 0);
  EXPECT_EQ(c.twipsPerPixelX, 12.0f);
  EXPECT_EQ(c.twipsPerPixelY, 15.5f);
  EXPECT_TRUE(c.otherTwipsPerPixel) << "the setting after the values takes them";
  EXPECT_EQ(c.language, "en");

  // One row per line of [variables], in file order. Null and Empty both carry VarType::Empty as
  // their type, so the difference between those two rows lies in value alone. The backslashes here
  // are C++ escapes, unlike those in the raw text: "\\OK.wmf" is the single backslash that the
  // parser left in place.
  struct Expected {
    const char* name;
    VarType type;
    Variant value;
  } vars[] = {
      {"Ch-1.intern<.aktuelle_maschine>", VarType::Integer, Variant(vb::Integer{2})},
      {"Ch-1.intern<.ocxname>", VarType::String, Variant("")},
      {"parameter<.maschinenanzahl>", VarType::Integer, Variant(vb::Integer{-3})},
      {"parameter<.zaehler>", VarType::Long, Variant(vb::Long{100000})},
      {"parameter<.faktor>", VarType::Single, Variant(vb::Single{2.5f})},
      {"parameter<.genau>", VarType::Double, Variant(-1.25e-3)},
      {"parameter<.mano_1_1>", VarType::Boolean, Variant(true)},
      {"parameter<.maschinenbez_1>", VarType::String,
       Variant("Presse \"A\" = 1 \\ Standard\\OK.wmf")},
      {"Ch-1.param_client<.hintergrundgrafik>", VarType::Empty, Variant::Null()},
      {"parameter<.leer>", VarType::Empty, Variant()},
  };
  // Fatal on purpose: the loop indexes c.variables by the table's length, and a shorter vector
  // would be read past its end.
  ASSERT_EQ(c.variables.size(), std::size(vars));
  for (std::size_t i = 0; i < std::size(vars); ++i) {
    SCOPED_TRACE(vars[i].name);
    // The name keeps the spelling of the file, although two names that differ only in letter case
    // count as the same variable and are refused as a duplicate.
    EXPECT_EQ(c.variables[i].name, vars[i].name);
    EXPECT_EQ(c.variables[i].type, vars[i].type);
    EXPECT_EQ(c.variables[i].value, vars[i].value);
  }

  // Stops the test before languages[0] and languages[1] are touched. The languages are expected in
  // the order of their sections, de before en.
  ASSERT_EQ(c.languages.size(), 2u);
  EXPECT_EQ(c.languages[0].language, "de");
  ASSERT_EQ(c.languages[0].texts.size(), 2u);
  EXPECT_EQ(c.languages[0].texts[0].first, "Standard.15000");
  EXPECT_EQ(c.languages[0].texts[0].second, "Eingabe nicht möglich");
  // Blanks inside the quotes belong to the text; only those around the quoted value are dropped.
  EXPECT_EQ(c.languages[1].texts.at(0).second, "  Presets  ");
}

// The text begins with a UTF-8 byte order mark and ends its lines with CR LF. The mark has to be
// skipped or the first line would not start with a bracket, and the CR has to go or it would count
// as text after the closing quote. The escape \xBF ends by itself at the bracket, which is no hex
// digit.
TEST(RuntimeConfig, DefaultsAndLineEndings) {
  RuntimeConfig c = RuntimeConfig::Parse(
      "\xEF\xBB\xBF[texts.fr]\r\nTavolin.0 = \"Préréglages\"\r\n[texts.de]\r\n");
  EXPECT_EQ(c.inputPermitted, 1);
  EXPECT_EQ(c.twipsPerPixelX, 15.0f);
  // [texts.fr] comes first in the text, so the fallback follows file order; alphabetical order
  // would have given "de".
  EXPECT_EQ(c.language, "fr") << "without a language the first one is current";
  EXPECT_EQ(c.errorsMaxBytes, 1 << 20);
  EXPECT_EQ(c.languages.at(0).texts.at(0).second, "Préréglages");
  // An empty text is a valid file, which is why other tests use Parse("") to read the defaults.
  EXPECT_TRUE(RuntimeConfig::Parse("").variables.empty());
}

// Zero is a value of its own here and not a size below the minimum: 0 and 4096 are accepted, while
// the table of malformed lines has 4095 and -1 refused. Without the setting the size is 16 * 1024
// * 1024 = 16777216 bytes. The third row also shows that section and key names ignore letter case.
TEST(RuntimeConfig, TheAuditLogIsRotatedAtItsSize) {
  struct Case {
    const char* name;
    const char* text;
    std::uint64_t bytes;
  } cases[] = {
      {"not given", "", 16 * 1024 * 1024},
      {"never", "[audit]\nmax_bytes = 0\n", 0},
      {"the smallest", "[Audit]\nMax_Bytes = 4096\n", 4096},
      {"a gigabyte", "[audit]\nmax_bytes = 1073741824\n", 1073741824},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RuntimeConfig::Parse(c.text).auditLogMaxBytes, c.bytes);
  }
}

// Covers the choice of engine and target together with the connection string that each one needs.
// The conninfo line is split at its first equals sign only, so "host=/run/postgresql dbname=plant"
// stays whole with its own two.
TEST(RuntimeConfig, TheLimitsAndTheAuditTrailGoToAServerWhenTheFileSaysSo) {
  const RuntimeConfig plain = RuntimeConfig::Parse("");
  EXPECT_EQ(plain.limits.engine, LimitsEngine::Sqlite);
  EXPECT_EQ(plain.auditTo, AuditTarget::File);
  const RuntimeConfig server = RuntimeConfig::Parse(
      "[limits]\nEngine = PostgreSQL\nconninfo = host=/run/postgresql dbname=plant\n"
      "[audit]\nto = postgresql\n");
  EXPECT_EQ(server.limits.engine, LimitsEngine::Postgresql);
  EXPECT_EQ(server.limits.conninfo, "host=/run/postgresql dbname=plant");
  EXPECT_EQ(server.auditTo, AuditTarget::Postgresql);
  // [audit] gives no conninfo of its own here and takes the one from [limits]. With neither
  // present the file is refused at the line of the "to" setting, as a row further down expects.
  EXPECT_EQ(server.auditConninfo, server.limits.conninfo) << "the limits' server by default";
  // The value may be quoted as well, and the quotes are not part of the result.
  const RuntimeConfig own = RuntimeConfig::Parse(
      "[audit]\nto = postgresql\nconninfo = \"service=audit sslmode=verify-full\"\n");
  EXPECT_EQ(own.auditConninfo, "service=audit sslmode=verify-full");
  // The two settings are independent in this direction: sending the audit trail to a server leaves
  // the limits on SQLite.
  EXPECT_EQ(own.limits.engine, LimitsEngine::Sqlite);
}

// Pins the value of each sign-in setting when the section is absent, then changes all five so that
// a setting stored in the wrong field would show. The section is copied out of the temporary
// RuntimeConfig, so it stays valid after the statement ends.
TEST(RuntimeConfig, TheSignInSettingsHaveSafeDefaults) {
  const SignInConfig none = RuntimeConfig::Parse("").signIn;
  EXPECT_EQ(none.key, 3);
  EXPECT_EQ(none.signedOutLevel, 0);
  EXPECT_EQ(none.idleSeconds, 300);
  EXPECT_EQ(none.lockFailures, 5);
  EXPECT_EQ(none.lockSeconds, 60);
  const SignInConfig set = RuntimeConfig::Parse(
                               "[SignIn]\nkey = 0\nsigned_out_level = 2\n"
                               "idle_seconds = 0\nlock_failures = 3\n"
                               "lock_seconds = 600\n")
                               .signIn;
  EXPECT_EQ(set.key, 0);
  EXPECT_EQ(set.signedOutLevel, 2);
  // Zero is allowed for the idle time, in contrast to lock_failures, where the malformed table has
  // 0 refused.
  EXPECT_EQ(set.idleSeconds, 0) << "never signed out for idling";
  EXPECT_EQ(set.lockFailures, 3);
  EXPECT_EQ(set.lockSeconds, 600);
}

// Checks the defaults of [panel] and then the opposite of each Boolean, so that a setting which is
// ignored cannot pass by chance.
TEST(RuntimeConfig, ThePanelSettingsDefaultToAPlainPanelThatCloses) {
  const PanelConfig none = RuntimeConfig::Parse("").panel;
  EXPECT_EQ(none.station, "");
  EXPECT_FALSE(none.confirmSave);
  EXPECT_TRUE(none.exitCloses);
  EXPECT_EQ(none.auditKey, 0);
  const PanelConfig set = RuntimeConfig::Parse(
                              "[Panel]\nstation = \"Line 2 \\\"Presses\\\"\"\n"
                              "confirm_save = True\nEXIT = False\naudit_key = 7\n")
                              .panel;
  EXPECT_EQ(set.station, "Line 2 \"Presses\"");
  EXPECT_TRUE(set.confirmSave);
  EXPECT_FALSE(set.exitCloses) << "a kiosk keeps the panel open";
  // A key number within the accepted range; 12 is already refused in the malformed table.
  EXPECT_EQ(set.auditKey, 7);
}

// An empty listen address is the default, and the levels and session count have values even then.
// The second text replaces every one of these settings and adds the two file names.
TEST(RuntimeConfig, TheWebViewIsOffUntilItIsGivenAnAddress) {
  const WebConfig none = RuntimeConfig::Parse("").web;
  EXPECT_EQ(none.listen, "");
  EXPECT_EQ(none.viewLevel, 0);
  EXPECT_EQ(none.controlLevel, 1);
  EXPECT_EQ(none.maxSessions, 8);
  const WebConfig set = RuntimeConfig::Parse(
                            "[Web]\nlisten = \"0.0.0.0:8443\"\nview_level = 1\nCONTROL_LEVEL = 3\n"
                            "max_sessions = 2\ncert = \"tls/c.pem\"\nkey = \"/etc/x/k.pem\"\n")
                            .web;
  EXPECT_EQ(set.listen, "0.0.0.0:8443");
  EXPECT_EQ(set.viewLevel, 1);
  EXPECT_EQ(set.controlLevel, 3);
  EXPECT_EQ(set.maxSessions, 2);
  // The relative name comes back as written; Parse does not join it to a folder here.
  EXPECT_EQ(set.cert, "tls/c.pem");
  EXPECT_EQ(set.key, "/etc/x/k.pem");
}

// Each row holds one fault and the line, counted from 1, that the message must name. For a
// duplicate that is the second occurrence, even when the section was opened again in between:
// "audit log size twice" expects 4, not 2. Range rows sit just past a limit, such as 32768 for
// Integer (largest 32767) and 1099511627777 for the log size (largest 2^40 = 1099511627776).
TEST(RuntimeConfig, AMalformedLineRaisesNamingTheFileAndTheLine) {
  struct Case {
    const char* name;
    // A std::string and not a char pointer, because the "control character" row contains a NUL
    // byte. Its s suffix keeps the full length; a plain pointer would end the text at that byte
    // and test a different fault.
    std::string text;
    // Blank lines and comments count too. Where a fault only shows at the end, as for a language
    // without texts, this is still the line of the setting and not the last line read.
    int line;
  } cases[] = {
      {"entry before any section", "# settings\nlanguage = de\n", 2},
      {"unknown section", "[runtime]\n[varaibles]\n", 2},
      {"unclosed section", "[runtime\n", 1},
      {"no equals sign", "[variables]\n\nparameter<.x> Integer 3\n", 3},
      {"empty name", "[variables]\n = Integer 3\n", 2},
      {"blank in a name", "[variables]\nparameter <.x> = Integer 3\n", 2},
      {"unknown type", "[variables]\nparameter<.x> = Int 3\n", 2},
      {"type without value", "[variables]\nparameter<.x> = Integer\n", 2},
      {"Integer out of range", "[variables]\nparameter<.x> = Integer 32768\n", 2},
      {"Integer not whole", "[variables]\nparameter<.x> = Integer 2.5\n", 2},
      {"Long out of range", "[variables]\nparameter<.x> = Long 2147483648\n", 2},
      {"number with trailing text", "[variables]\np<.x> = Double 1.5 # half\n", 2},
      {"infinite Double", "[variables]\np<.x> = Double inf\n", 2},
      {"Single out of range", "[variables]\np<.x> = Single 1e39\n", 2},
      {"Boolean as number", "[variables]\np<.x> = Boolean -1\n", 2},
      {"unquoted String", "[variables]\np<.x> = String Presse\n", 2},
      {"unterminated String", "[variables]\np<.x> = String \"Presse\n", 2},
      {"text after the String", "[variables]\np<.x> = String \"a\" \"b\"\n", 2},
      {"Null with a value", "[variables]\np<.x> = Null 0\n", 2},
      {"variable twice in other case", "[variables]\np<.x> = Integer 1\nP<.X> = Integer 2\n", 3},
      {"text twice", "[texts.de]\nTavolin.0 = \"a\"\ntavolin.0 = \"b\"\n", 3},
      {"unquoted text", "[texts.de]\nTavolin.0 = Voreinstellungen\n", 2},
      {"unknown setting", "[runtime]\ninput_permited = 1\n", 2},
      {"setting twice", "[runtime]\nlanguage = de\nLANGUAGE = en\n[texts.de]\n[texts.en]\n", 3},
      {"permission no number", "[runtime]\ninput_permitted = yes\n", 2},
      {"zero twips per pixel", "[runtime]\ntwips_per_pixel_x = 0\n", 2},
      {"twips per pixel other than 15", "[runtime]\ntwips_per_pixel_y = 12\n", 2},
      {"twips per pixel other than 15, refused setting",
       "[runtime]\nallow_other_twips_per_pixel = False\n\ntwips_per_pixel_x = 15.5\n", 4},
      {"the setting is no Boolean", "[runtime]\nallow_other_twips_per_pixel = yes\n", 2},
      {"language without texts", "[runtime]\n\nlanguage = it\n[texts.de]\n", 3},
      {"Windows-1252 instead of UTF-8", "[texts.de]\nTavolin.0 = \"m\xF6glich\"\n", 2},
      {"control character", "[variables]\np<.x> = String \"a\0b\"\n"s, 2},
      {"log size with a unit", "[log]\nerrors_max_bytes = 1MiB\n", 2},
      {"log size below 1 KiB", "[log]\n\nerrors_max_bytes = 1023\n", 3},
      {"log size beyond 1 TiB", "[log]\nerrors_max_bytes = 1099511627777\n", 2},
      {"negative log size", "[log]\nerrors_max_bytes = -1\n", 2},
      {"log size twice", "[log]\nerrors_max_bytes = 2048\n[Log]\nERRORS_MAX_BYTES = 4096\n", 4},
      {"unknown log setting", "[log]\nerror_max_bytes = 2048\n", 2},
      {"audit log size no number", "[audit]\nmax_bytes = 16MiB\n", 2},
      {"audit log size too small", "[audit]\nmax_bytes = 4095\n", 2},
      {"audit log size negative", "[audit]\nmax_bytes = -1\n", 2},
      {"audit log size twice", "[audit]\nmax_bytes = 0\n[Audit]\nMAX_BYTES = 0\n", 4},
      {"unknown audit setting", "[audit]\nmax_files = 2\n", 2},
      {"picture cache below 1 MiB", "[pictures]\ncache_max_bytes = 1048575\n", 2},
      {"picture cache with a unit", "[pictures]\ncache_max_bytes = 64MB\n", 2},
      {"unknown picture setting", "[pictures]\nmax_pixels = 1\n", 2},
      {"relative log folder", "[log]\nfolder = \"logs\"\n", 2},
      {"signed-out level above 5", "[signin]\nsigned_out_level = 6\n", 2},
      {"sign-in key beyond the footer", "[signin]\n\nkey = 12\n", 3},
      {"no lock at all", "[signin]\nlock_failures = 0\n", 2},
      {"unknown sign-in setting", "[signin]\npassword = secret\n", 2},
      {"sign-in setting twice", "[signin]\nkey = 3\nKEY = 4\n", 3},
      {"station without quotes", "[panel]\nstation = Line 2\n", 2},
      {"audit key beyond the footer", "[panel]\naudit_key = 12\n", 2},
      {"confirmation neither true nor false", "[panel]\nconfirm_save = 1\n", 2},
      {"unknown panel setting", "[panel]\nclock = 24h\n", 2},
      {"panel setting twice", "[panel]\nexit = True\n[panel]\nEXIT = False\n", 4},
      {"limits engine unknown", "[limits]\nengine = mysql\n", 2},
      {"limits server without conninfo", "[limits]\nengine = postgresql\n", 2},
      {"a password in the conninfo", "[limits]\nconninfo = host=db password=secret\n", 2},
      {"a password in a conninfo URI", "[limits]\nconninfo = postgresql://panel:s@db/plant\n", 2},
      {"unknown limits setting", "[limits]\nfile = x\n", 2},
      {"audit to nowhere known", "[audit]\nto = syslog\n", 2},
      {"audit to a server without conninfo", "\n[audit]\nto = postgresql\n", 3},
      {"a password in the audit conninfo", "[audit]\nconninfo = password=x\n", 2},
      {"web address without quotes", "[web]\nlisten = 0.0.0.0:8443\n", 2},
      {"control level above 5", "[web]\ncontrol_level = 6\n", 2},
      {"no session at all", "[web]\nmax_sessions = 0\n", 2},
      {"unknown web setting", "[web]\nport = 8443\n", 2},
      {"web setting twice", "[web]\nview_level = 1\nVIEW_LEVEL = 2\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // The text comes from the first argument; the second is the name that the message has to
      // start with.
      RuntimeConfig::Parse(c.text, "/inst/runtime.ini");
      // Reached only when Parse returned normally. It does not end the test, so the remaining rows
      // still run.
      ADD_FAILURE() << "accepted";
    } catch (const vb::Error& e) {
      EXPECT_EQ(e.number, vb::kInvalidCall);
      std::string where = "/inst/runtime.ini, line " + std::to_string(c.line) + ":";
      EXPECT_EQ(e.description.rfind(where, 0), 0u) << e.description;
    }
  }
}

// Whichever section a malformed line is in, and whether the line itself or a check of the whole
// file finds the fault, the file says it in one form: "FILE, line N: WHAT; section [S], key K".
TEST(RuntimeConfig, EveryMalformedFileGivesTheOneErrorForm) {
  // Rows cover faults found on the line itself, then those found by checks across sections.
  // Several of the latter are followed by another section header, so that a message naming the
  // last section read, instead of the one at fault, would fail.
  struct Case {
    const char* name;
    const char* text;
    int line;
    // Also empty for a header that is itself refused, even if a valid section was open before it:
    // the row with [Varaibles] must not report [runtime].
    const char* section;  // as the file spells it; "" where the line is in none
    // Empty as well for a line refused before it is split, as in the "not UTF-8" row, although a
    // key can be seen there. An entry outside any section reports no key either.
    const char* key;      // "" where the line has none
  } cases[] = {
      {"entry before any section", "input_permitted = 1\n", 1, "", ""},
      {"unknown section", "[runtime]\n[Varaibles]\n", 2, "", ""},
      {"language name with a blank", "[texts.d e]\n", 1, "", ""},
      {"runtime setting, spelled as the file does", "[RunTime]\ninput_permitted = yes\n", 2,
       "RunTime", "input_permitted"},
      {"no equals sign", "[variables]\np<.x> Integer 3\n", 2, "variables", ""},
      {"not UTF-8", "[texts.de]\nTavolin.0 = \"m\xF6glich\"\n", 2, "texts.de", ""},
      {"variable type", "[variables]\n# start values\np<.x> = Int 3\n", 3, "variables", "p<.x>"},
      {"text unquoted", "[texts.de]\nTavolin.0 = Presets\n", 2, "texts.de", "Tavolin.0"},
      {"poll interval", "[modbus]\npoll_interval_ms = 1\n", 2, "modbus", "poll_interval_ms"},
      {"server address", "[modbus.servers]\nPLC1 = plc\n", 2, "modbus.servers", "PLC1"},
      {"mapped variable", "[modbus.variables]\np<.x> = PLC1 input 1 Integer\n", 2,
       "modbus.variables", "p<.x>"},
      {"log size", "[log]\nerrors_max_bytes = 1\n", 2, "log", "errors_max_bytes"},
      {"audit size", "[audit]\nmax_bytes = 1\n", 2, "audit", "max_bytes"},
      {"picture cache", "[pictures]\ncache_max_bytes = 1\n", 2, "pictures", "cache_max_bytes"},
      {"sign-in level", "[signin]\nsigned_out_level = 9\n", 2, "signin", "signed_out_level"},
      {"panel key", "[panel]\naudit_key = 99\n", 2, "panel", "audit_key"},
      {"limits engine", "[limits]\nengine = mysql\n", 2, "limits", "engine"},
      {"web level", "[web]\nview_level = 9\n", 2, "web", "view_level"},
      // Checks of the whole file: the line they name, with that line's section and key.
      {"whole file: twips", "[runtime]\ntwips_per_pixel_x = 12\n[variables]\n", 2, "runtime",
       "twips_per_pixel_x"},
      {"whole file: language without texts", "[runtime]\nlanguage = it\n[texts.de]\n", 2, "runtime",
       "language"},
      {"whole file: unknown server", "[modbus.variables]\np<.x> = PLC9 holding 1 Integer\n[log]\n",
       2, "modbus.variables", "p<.x>"},
      {"whole file: stale before the next poll", "[modbus]\nstale_after_ms = 100\n[web]\n", 2,
       "modbus", "stale_after_ms"},
      {"whole file: audit server without conninfo", "[audit]\nto = postgresql\n[panel]\n", 2,
       "audit", "to"},
      {"whole file: limits server without conninfo", "[Limits]\nengine = postgresql\n", 2, "Limits",
       "engine"},
  };
  xt_test::TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter gives each row a file of its own: runtime1.ini, runtime2.ini and so on.
    const auto file = dir.Write("runtime" + std::to_string(++n) + ".ini", c.text);
    try {
      RuntimeConfig::Load(file);
      ADD_FAILURE() << "accepted";
      continue;
    } catch (const vb::Error& e) {
      EXPECT_EQ(e.number, vb::kInvalidCall);
      const std::string& d = e.description;
      const std::string where = file.string() + ", line " + std::to_string(c.line) + ": ";
      std::string place;
      // Builds the ending that the message must have, for example "; section [log], key
      // errors_max_bytes". It stays empty for rows without a section, and the checks below then
      // expect no place at all.
      if (*c.section) place = std::string("; section [") + c.section + "]";
      if (*c.key) place += std::string(", key ") + c.key;
      // Fatal because the next line cuts the message at where.size(), which has a meaning only if
      // the message starts with that prefix, and throws if the message is shorter.
      ASSERT_EQ(d.rfind(where, 0), 0u) << d;
      const std::string what = d.substr(where.size());
      // Strictly longer than the place, so some description of the fault must stand between the
      // line number and the section.
      EXPECT_GT(what.size(), place.size()) << "says what is wrong: " << d;
      // The min keeps the unsigned subtraction from wrapping when the message is shorter than the
      // expected ending; the comparison then fails in the normal way instead of substr throwing.
      EXPECT_EQ(what.substr(what.size() - std::min(what.size(), place.size())), place) << d;
      // find gives the first occurrence, so it must be the one at the end. A message that had its
      // place appended twice would still pass the ending check but fails here.
      EXPECT_EQ(what.find("; section ["),
                *c.section ? what.size() - place.size() : std::string::npos)
          << "one place, at the end: " << d;
    }
  }
}

// Every section the file may hold belongs to one reader, and the documentation's table of
// sections says which.
TEST(RuntimeConfig, TheDocumentationNamesTheReaderOfEverySection) {
  // The document is read from the source tree, so the test needs that tree present when it runs.
  const std::string doc = xt_test::ReadAll(xt_test::SourceDir() / "docs" / "runtime-ini.md");
  ASSERT_FALSE(doc.empty());
  // Without this an empty list would skip the loop and the test would pass having compared
  // nothing.
  ASSERT_FALSE(RuntimeConfig::Sections().empty());
  for (const ConfigSection& s : RuntimeConfig::Sections()) {
    SCOPED_TRACE(std::string(s.name));
    // The row must match to the character, blanks and backquotes included. Adding a section or
    // changing its reader therefore means changing the table in the document too.
    const std::string row = "| `[" + std::string(s.name) + "]` | " + std::string(s.reader) + " |";
    EXPECT_NE(doc.find(row), std::string::npos) << "docs/runtime-ini.md lacks the row " << row;
  }
}

// Both ends of the range are accepted: 1024 and 1LL << 40 = 1099511627776. Their neighbours 1023
// and 1099511627777 are refused in the malformed table. A leading plus sign is allowed, and an
// empty [log] section leaves the default of 1 << 20 = 1048576 bytes.
TEST(RuntimeConfig, TheErrorLogsSizeIsAWholeNumberOfBytesBetween1KiBAnd1TiB) {
  struct Case {
    const char* name;
    const char* text;
    long long bytes;
  } cases[] = {
      {"smallest", "[log]\nerrors_max_bytes = 1024\n", 1024},
      {"largest", "[log]\nerrors_max_bytes = 1099511627776\n", 1LL << 40},
      {"letter case and sign", "[LOG]\nErrors_Max_Bytes = +65536\n", 65536},
      {"section without the setting", "[log]\n", 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RuntimeConfig::Parse(c.text).errorsMaxBytes, c.bytes);
  }
}

// Separates two kinds of failure in Load: a file that was read but is malformed raises
// kInvalidCall with a line, while one that cannot be read raises a file error number and names
// just the path.
TEST(RuntimeConfig, LoadReadsTheFileAndNamesItInErrors) {
  xt_test::TempDir dir;
  auto good = dir.Write("runtime.ini", "[runtime]\ninput_permitted = 0\n");
  EXPECT_EQ(RuntimeConfig::Load(good).inputPermitted, 0);

  auto bad = dir.Write("broken.ini", "[runtime]\n\n\nlanguage =\n");
  try {
    RuntimeConfig::Load(bad);
    ADD_FAILURE() << "accepted";
  } catch (const vb::Error& e) {
    EXPECT_EQ(e.number, vb::kInvalidCall);
    EXPECT_NE(e.description.find(bad.string() + ", line 4"), std::string::npos) << e.description;
  }
  // The first path does not exist and the second is the folder itself. They must give different
  // numbers, so opening a folder may not be reported as a missing file or read as an empty, and
  // therefore valid, one.
  struct Unreadable {
    std::filesystem::path file;
    vb::Long number;
  } unreadable[] = {{dir.path() / "none.ini", vb::kFileNotFound},
                    {dir.path(), vb::kPathFileAccess}};
  for (const auto& [file, number] : unreadable) {
    SCOPED_TRACE(file.string());
    try {
      RuntimeConfig::Load(file);
      ADD_FAILURE() << "accepted";
    } catch (const vb::Error& e) {
      EXPECT_EQ(e.number, number);
      EXPECT_NE(e.description.find(file.string()), std::string::npos) << e.description;
    }
  }
}

}  // namespace

// The default cache is 256LL << 20 = 268435456 bytes, and the value set is 2 MiB. The smallest
// size lies at 1 MiB, since 1048575 is refused in the malformed table.
TEST(RuntimeConfig, ThePictureCacheAndTheLogFolderAreSettings) {
  const RuntimeConfig standard = RuntimeConfig::Parse("");
  EXPECT_EQ(standard.pictureCacheBytes, 256LL << 20);
  EXPECT_TRUE(standard.logFolder.empty());
  const RuntimeConfig c = RuntimeConfig::Parse(
      "[pictures]\ncache_max_bytes = 2097152\n[log]\nfolder = \"/var/log/xtavolin/\"\n");
  EXPECT_EQ(c.pictureCacheBytes, 2097152);
  // The comparison of paths includes the trailing slash, as std::filesystem treats "/a/" and "/a"
  // as different; the folder must be kept as it was written.
  EXPECT_EQ(c.logFolder, std::filesystem::path("/var/log/xtavolin/"));
}

}  // namespace outside
