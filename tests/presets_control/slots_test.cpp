// The screen's one table of value slots: where each value lives on the line and in the program
// file, which machine and element it belongs to, and which slots hold no value.

#include <gtest/gtest.h>

#include "presets_control/Wertslots.h"

namespace presets {
namespace {

TEST(Wertslots, EachRowNamesItsValuesOnTheLineAndInTheProgramFile) {
  struct Case {
    const char* name;
    long slot;
    const char* variable;
    const char* section;
    const char* key;
    long machine, manoKey;
    int element;  // number in its element array, -1 for the switch
  };
  const Case cases[] = {
      {"order of service, first machine", 11, "parameter<.auswurfma_1>", "Project",
       "OrderOfServiceCounter1", 1, 0, 11},
      {"order of service, last machine", 15, "parameter<.auswurfma_5>", "Project",
       "OrderOfServiceCounter5", 5, 0, 15},
      {"speed factor of machine 2", 17, "parameter<.drehfak_2>", "Machine2", "SpeedFactor", 2, 0,
       17},
      {"second machine of machine 5", 25, "parameter<.dreh2te_5>", "Machine5", "Speed2ndMachineNr",
       5, 0, 25},
      {"first manometer", 31, "parameter<.mano_1_1>", "Machine1", "ManometerVakuum1", 1, 1, 1},
      {"last manometer of machine 1", 46, "parameter<.mano_1_16>", "Machine1", "ManometerVakuum16",
       1, 16, 16},
      {"third manometer of machine 2", 49, "parameter<.mano_2_3>", "Machine2", "ManometerVakuum3",
       2, 3, 19},
      {"last manometer", 110, "parameter<.mano_5_16>", "Machine5", "ManometerVakuum16", 5, 16, 80},
      {"the switch", 111, "parameter<.uhrzeiteingabe>", "Project", "TimeChanging", 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(IstWertslot(c.slot));
    EXPECT_EQ(HostVariable(c.slot), c.variable);
    EXPECT_EQ(ProgrammSektion(c.slot), c.section);
    EXPECT_EQ(ProgrammSchluessel(c.slot), c.key);
    EXPECT_EQ(MaschineVon(c.slot), c.machine);
    EXPECT_EQ(ManoTaste(c.slot), c.manoKey);
    EXPECT_EQ(ElementNummer(c.slot), c.element);
    if (c.manoKey != 0) {
      EXPECT_EQ(ManoSlot(c.element), c.slot);
    }
  }
}

TEST(Wertslots, TheGapHoldsNoValueButTakesTheSecondMachinesLimits) {
  long values = 0;
  for (long s = 0; s <= 120; ++s) values += IstWertslot(s) ? 1 : 0;
  EXPECT_EQ(values, 96) << "15 fields, 80 manometer keys, the switch";
  for (long s = 26; s <= 30; ++s) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(IstWertslot(s));
    EXPECT_EQ(MaschineVon(s), 0);
    ASSERT_NE(ArtVon(s), nullptr);
    EXPECT_STREQ(ArtVon(s)->name, "dreh2te");
  }
  EXPECT_EQ(ArtVon(10), nullptr);
  EXPECT_EQ(ArtVon(112), nullptr);
  // Each row's limits start at its first slot.
  for (const Wertzeile& z : kWertzeilen) EXPECT_EQ(ArtAb(z.ersterSlot), &z) << z.name;
  EXPECT_EQ(ArtAb(17), nullptr);
}

}  // namespace
}  // namespace presets
