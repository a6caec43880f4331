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

TEST(LastChanges, NewestFirstAndOnlyWholeRecords) {
  EXPECT_THAT(
      host::LastChanges(kLog, 10),
      ElementsAre("2026-12-22 19:00:00  Parameter\\Program.ini changed outside the screen",
                  "2026-12-22 18:31:10  limit auswurfma  level 3 -> 4  (level 5, machine 2)",
                  "2026-12-22 18:30:05  parameter<.mano_1_5>  false -> true  (level 5, "
                  "machine 2)",
                  "2026-12-22 18:30:05  parameter<.drehfak_2>  100 -> 120  (level 5, "
                  "machine 2)"));
  EXPECT_EQ(host::LastChanges(kLog, 2).size(), 2u);
  EXPECT_THAT(host::LastChanges("", 5), IsEmpty());
}

TEST(LastChanges, OfAnInstallationFindTheLogWhateverItsLetterCase) {
  std::string tmpl = (fs::temp_directory_path() / "xt-audit-view-XXXXXX").string();
  const fs::path root = mkdtemp(tmpl.data());
  EXPECT_THAT(host::LastChangesOf(root, 5), IsEmpty()) << "no log yet";
  fs::create_directories(root / "parameter");
  std::ofstream(root / "parameter" / "program.log") << kLog;
  EXPECT_EQ(host::LastChangesOf(root, 1),
            std::vector<std::string>{
                "2026-12-22 19:00:00  Parameter\\Program.ini changed outside the screen"});
  fs::remove_all(root);
}

}  // namespace
