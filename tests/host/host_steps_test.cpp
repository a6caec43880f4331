// The host's C++ steps as the panel drives it: each failure comes back typed, with the message
// a script would print, and the presets screen created this way answers its typed query.

#include <gtest/gtest.h>

#include <sstream>

#include "host/Host.h"
#include "xt_test/Installation.h"

namespace {

namespace fs = std::filesystem;
using host::HostFailure;
using xt_test::Installation;

fs::path Library() {
  return xt_test::BuildDir() / "bin" / "Tavolin.so";
}

TEST(HostSteps, EachFailureOfOpeningAndCreatingComesBackTypedWithItsMessage) {
  struct Case {
    const char* name;
    bool runtimeIni;  // the installation has its runtime.ini
    bool library;     // the control library is there
    const char* className;
    HostFailure failure;
    const char* message;
  };
  const Case cases[] = {
      {"no control library", true, false, "Tavolin", HostFailure::Library,
       "cannot load the control library"},
      {"an installation without runtime.ini", false, true, "Tavolin", HostFailure::Installation,
       "cannot be used"},
      {"no such class", true, true, "Nichts", HostFailure::Control,
       "create: the control library has no class with the program id 'XTavolin.Nichts'"},
      {"the presets screen", true, true, "Tavolin", HostFailure::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation install;
    if (!c.runtimeIni) fs::remove(install.root() / "runtime.ini");
    host::HostOptions options;
    options.installation = install.root();
    options.library = c.library ? Library() : install.root() / "nowhere.so";
    std::ostringstream out, diag;
    host::Host h(options, out, diag);
    host::StepResult r = h.CreateControl(c.className);
    EXPECT_EQ(r.failure, c.failure);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    EXPECT_EQ(r.Ok(), c.failure == HostFailure::None) << r.message;
    EXPECT_EQ(h.Failure(), c.failure);
    EXPECT_EQ(diag.str(), "") << "a C++ step prints no diagnostics";
    // A library that could not be opened stays so, with the same reason.
    if (c.failure == HostFailure::Library || c.failure == HostFailure::Installation) {
      const host::StepResult again = h.Open();
      EXPECT_EQ(again.failure, c.failure);
      EXPECT_EQ(again.message, r.message);
    }
  }
}

TEST(HostSteps, ASecondCreateIsRefusedWithoutCountingAsAFailureAndTheScreenAnswersItsQuery) {
  Installation install;
  host::HostOptions options;
  options.installation = install.root();
  options.library = Library();
  std::ostringstream out, diag;
  host::Host h(options, out, diag);
  ASSERT_TRUE(h.DefineVariable("parameter<.aufloesung>", vb::Variant::FromInt(1024)).Ok());
  ASSERT_TRUE(h.CreateControl("Tavolin").Ok());
  h.ShowControl();
  const host::StepResult twice = h.CreateControl("Tavolin");
  EXPECT_FALSE(twice.Ok());
  EXPECT_EQ(twice.failure, HostFailure::None);
  EXPECT_NE(twice.message.find("lives already"), std::string::npos) << twice.message;
  EXPECT_EQ(h.Failure(), HostFailure::None);

  const outside::PresetsQuery* screen = h.TheScreen();
  ASSERT_NE(screen, nullptr);
  const std::vector<outside::ScreenMachine> machines = screen->Machines();
  ASSERT_EQ(machines.size(), 5u);
  EXPECT_EQ(machines[1].designation, "PressB");
  // The size of the variable's resolution (1024 x 768 pixels at 15 twips).
  EXPECT_EQ(h.TheControl()->Width, 15360);
  h.ResizeControl(1000, 1000);
  EXPECT_EQ(h.TheControl()->Width, 15360) << "the control takes its size back";
  EXPECT_EQ(diag.str(), "");
}

}  // namespace
