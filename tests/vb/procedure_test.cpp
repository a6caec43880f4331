/*
 * Checks that a Procedure carries on after a failing statement. What a lambda throws reaches the
 * reporter set through SetReporter, and the next lambda still runs. The fixture's reporter
 * collects into `reports`, which the tests compare by number and text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vb/Procedure.h"
#include "vb/Variant.h"

namespace vb {
namespace {

struct Reported {
  double number;
  std::string description, source, procedure;
};

class ProcedureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetReporter([this](double n, const std::string& d, const std::string& s, const std::string& p) {
      reports.push_back({n, d, s, p});
    });
  }
  // The reporter captures `this`, so it must be gone before the fixture is destroyed.
  void TearDown() override { SetReporter(nullptr); }
  std::vector<Reported> reports;
};

TEST_F(ProcedureTest, AFailingStatementIsReportedAndTheNextOneRuns) {
  Integer target = 7;
  bool nextRan = false;
  {
    Procedure on{"WerteLesen"};
    // CInt raises 94 before the assignment happens, so `target` stays 7.
    on([&] { target = CInt(Variant::Null()); });
    on([&] { nextRan = true; });
  }
  EXPECT_EQ(target, 7) << "the target of a failed statement keeps its value";
  EXPECT_TRUE(nextRan);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].number, 94);
  EXPECT_EQ(reports[0].description, "Invalid use of Null");
  EXPECT_EQ(reports[0].source, "XTavolin");
  EXPECT_EQ(reports[0].procedure, "WerteLesen");
}

TEST_F(ProcedureTest, AFailingConditionTakesTheTrueBranch) {
  Procedure on{"HoleDateiNamen"};
  // The body only raises and returns nothing, so the bool result type has to be spelled out.
  bool branch = on.test([]() -> bool { Raise(kFileNotFound); });
  EXPECT_TRUE(branch);
  EXPECT_FALSE(on.test([] { return false; }));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].number, 53);
  EXPECT_EQ(reports[0].procedure, "HoleDateiNamen");
}

TEST_F(ProcedureTest, ForeignExceptionsBecomeErrorsAndAThrowingReporterIsSurvived) {
  Procedure on{"X"};
  on([] { throw std::runtime_error("disk on fire"); });
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].number, 5);
  EXPECT_EQ(reports[0].description, "disk on fire");
  // Replaces the fixture's reporter, so the overflow below adds nothing to `reports`; its report
  // throws instead.
  SetReporter([](double, const std::string&, const std::string&, const std::string&) {
    throw std::runtime_error("window gone");
  });
  bool ran = false;
  on([] { Raise(kOverflow); });
  on([&] { ran = true; });
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace vb
