// The last changes of the audit log as the panel shows them beside the screen.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "host/AuditView.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Oldest first, as the log grows. The records have no user member, as a log may that was written
// without one. The last line breaks off inside a key and is no valid JSON.
constexpr const char* kLog =
    "{\"time\": \"2026-12-22T18:30:05.123Z\", \"event\": \"value\", \"level\": 5, \"machine\": 2, "
    "\"variable\": \"parameter<.drehfak_2>\", \"old\": 100, \"new\": 120, \"checksum\": "
    "\"sha256:aa\"}\n"
    "{\"time\": \"2026-12-22T18:30:05.123Z\", \"event\": \"value\", \"level\": 5, \"machine\": 2, "
    "\"variable\": \"parameter<.mano_1_5>\", \"old\": false, \"new\": true, \"checksum\": "
    "\"sha256:aa\"}\n"
    "{\"time\": \"2026-12-22T18:31:10.456Z\", \"event\": \"limit\", \"level\": 5, \"machine\": 2, "
    "\"kind\": \"auswurfma\", \"old\": 3, \"new\": 4}\n"
    "{\"time\": \"2026-12-22T19:00:00.000Z\", \"event\": \"changed outside\", \"file\": "
    "\"Parameter\\\\Program.ini\", \"expected\": \"sha256:aa\", \"checksum\": null}\n"
    "{\"time\": \"2026-12-22T19:01:00.000Z\", \"event\": \"value\", \"lev";  // cut off

// The order is that of the lines turned round, so of the two values with the same time the later
// line comes first. The time is cut to whole seconds with a space for the T, and doubled
// backslashes in the JSON become single ones in the view. The record of an outside change has no
// level or machine, so its text ends without the brackets.
TEST(LastChanges, NewestFirstAndOnlyWholeRecords) {
  EXPECT_THAT(
      host::LastChanges(kLog, 10),
      ElementsAre("2026-12-22 19:00:00  Parameter\\Program.ini changed outside the screen",
                  "2026-12-22 18:31:10  limit auswurfma  level 3 -> 4  (level 5, machine 2)",
                  "2026-12-22 18:30:05  parameter<.mano_1_5>  false -> true  (level 5, "
                  "machine 2)",
                  "2026-12-22 18:30:05  parameter<.drehfak_2>  100 -> 120  (level 5, "
                  "machine 2)"));
  // The limit counts the records shown, with four to choose from.
  EXPECT_EQ(host::LastChanges(kLog, 2).size(), 2u);
  EXPECT_THAT(host::LastChanges("", 5), IsEmpty());
}

// A name goes first inside the brackets. A user of null must read the same as a record without
// that member, with no empty place or the word null in front of the level.
TEST(LastChanges, TheSignedInUserIsNamedWhereThereWasOne) {
  const std::string log =
      "{\"time\":\"2026-12-22T18:32:00.000Z\",\"event\":\"value\",\"user\":\"anna\","
      "\"level\":5,\"machine\":2,\"variable\":\"parameter<.drehfak_1>\",\"old\":90,"
      "\"new\":95,\"checksum\":\"sha256:aa\"}\n"
      "{\"time\":\"2026-12-22T18:33:00.000Z\",\"event\":\"limit\",\"user\":null,"
      "\"level\":5,\"machine\":2,\"kind\":\"drehfak\",\"old\":2,\"new\":3}\n";
  EXPECT_THAT(host::LastChanges(log, 10),
              ElementsAre("2026-12-22 18:33:00  limit drehfak  level 2 -> 3  (level 5, machine 2)",
                          "2026-12-22 18:32:00  parameter<.drehfak_1>  90 -> 95  (anna, level 5, "
                          "machine 2)"));
}

// A save by the lines the log gives it: its start, end and the line that continues a rotated
// log are the log's own bookkeeping, no changes.
TEST(LastChanges, ValuesThatDidNotArriveAreSaidSoAndTheBookkeepingIsPassedOver) {
  const std::string log =
      "{\"time\":\"2026-12-22T18:00:00.000Z\",\"event\":\"log continued\",\"file\":"
      "\"Parameter\\\\Program.log.1\",\"checksum\":\"sha256:aa\"}\n"
      "{\"time\":\"2026-12-22T18:30:05.123Z\",\"event\":\"save begins\",\"level\":5,"
      "\"machine\":2,\"file\":\"Parameter\\\\Program.ini\",\"checksum\":\"sha256:aa\","
      "\"next\":\"sha256:bb\"}\n"
      "{\"time\":\"2026-12-22T18:30:05.200Z\",\"event\":\"value\",\"level\":5,\"machine\":2,"
      "\"variable\":\"parameter<.drehfak_1>\",\"old\":null,\"new\":90,\"checksum\":\"sha256:bb\"}\n"
      "{\"time\":\"2026-12-22T18:30:05.200Z\",\"event\":\"value failed\",\"level\":5,"
      "\"machine\":2,\"variable\":\"parameter<.drehfak_2>\",\"old\":100,\"new\":120,"
      "\"error\":\"refused by press\",\"checksum\":\"sha256:bb\"}\n"
      "{\"time\":\"2026-12-22T18:30:05.200Z\",\"event\":\"value unknown\",\"level\":5,"
      "\"machine\":2,\"variable\":\"parameter<.mano_1_5>\",\"old\":false,\"new\":true,"
      "\"error\":\"no answer from press\",\"checksum\":\"sha256:bb\"}\n"
      "{\"time\":\"2026-12-22T18:30:05.200Z\",\"event\":\"save ended\",\"level\":5,"
      "\"machine\":2,\"checksum\":\"sha256:bb\"}\n"
      "{\"time\":\"2026-12-22T19:00:00.000Z\",\"event\":\"save cut short\",\"file\":"
      "\"Parameter\\\\Program.ini\",\"expected\":\"sha256:bb\",\"next\":\"sha256:cc\","
      "\"checksum\":\"sha256:bb\"}\n";
  // Seven lines go in and four come out: the continued log, the start of the save and its end are
  // passed over. A save cut short is shown all the same, because the operator has to know of it.
  // The text of the error follows the word failed or unknown. The one value with an old null
  // stands alone and so gets no count of further values.
  EXPECT_THAT(
      host::LastChanges(log, 10),
      ElementsAre("2026-12-22 19:00:00  the save of Parameter\\Program.ini was cut short",
                  "2026-12-22 18:30:05  parameter<.mano_1_5>  false -> true unknown: no answer "
                  "from press  (level 5, machine 2)",
                  "2026-12-22 18:30:05  parameter<.drehfak_2>  100 -> 120 failed: refused by "
                  "press  (level 5, machine 2)",
                  "2026-12-22 18:30:05  parameter<.drehfak_1>  null -> 90  (level 5, machine 2)"));
}

// A save writes the manometers of machines the line does not have, which nobody read: they fold
// into one record, so that the operator's own changes stay in view.
TEST(LastChanges, ValuesNobodyHadReadFoldIntoOneRecord) {
  std::string log =
      "{\"time\":\"2026-12-22T18:30:05.200Z\",\"event\":\"value\",\"level\":5,\"machine\":2,"
      "\"variable\":\"parameter<.drehfak_2>\",\"old\":100,\"new\":150,\"checksum\":\"sha256:bb\"}"
      "\n";
  // Sixteen values with an old null, written after the one real change and therefore newer than
  // it. Shown one by one, numbers 16 down to 7 would fill the limit of ten and push the operator's
  // change out of view.
  for (int k = 1; k <= 16; ++k)
    log +=
        "{\"time\":\"2026-12-22T18:30:05.200Z\",\"event\":\"value\",\"level\":5,"
        "\"machine\":2,\"variable\":\"parameter<.mano_4_" +
        std::to_string(k) + ">\",\"old\":null,\"new\":false,\"checksum\":\"sha256:bb\"}\n";
  // The newest of the folded values, number 16, stands for the group, and the other 15 are only
  // counted. The whole group takes one place in the limit, so seventeen lines give two records.
  EXPECT_THAT(host::LastChanges(log, 10),
              ElementsAre("2026-12-22 18:30:05  parameter<.mano_4_16>  null -> false  (level 5, "
                          "machine 2)  and 15 more values that had not been read",
                          "2026-12-22 18:30:05  parameter<.drehfak_2>  100 -> 150  (level 5, "
                          "machine 2)"));
}

// The folder and the log are created in small letters, while the records themselves speak of
// Parameter. On a file system that tells the cases apart, the log is only found by a search that
// ignores them.
TEST(LastChanges, OfAnInstallationFindTheLogWhateverItsLetterCase) {
  std::string tmpl = (fs::temp_directory_path() / "xt-audit-view-XXXXXX").string();
  const fs::path root = mkdtemp(tmpl.data());
  // An installation without the folder or the log is an ordinary state before the first save. The
  // view has to come back empty and not raise an error.
  EXPECT_THAT(host::LastChangesOf(root, 5), IsEmpty()) << "no log yet";
  fs::create_directories(root / "parameter");
  // The unnamed stream closes at the end of the statement, so the whole text is on the disk before
  // the view reads it.
  std::ofstream(root / "parameter" / "program.log") << kLog;
  // With a limit of one, the broken last line must not use up the only place. The record before it
  // is the answer.
  EXPECT_EQ(host::LastChangesOf(root, 1),
            std::vector<std::string>{
                "2026-12-22 19:00:00  Parameter\\Program.ini changed outside the screen"});
  fs::remove_all(root);
}

}  // namespace
