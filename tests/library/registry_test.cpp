// The registry file read and written as text: sections of others and lines not understood are
// kept; ids in their text form.

#include <gtest/gtest.h>

#include "library/Library.h"
#include "library/Registry.h"

namespace {

using library::RegistryFile;
using xtavolin::Guid;

// Braces are optional as a pair: the bare form gives the same id, while the list below expects an
// opening brace without its closing one to be refused. Letter case is free on reading; ToString
// writes capitals within braces.
TEST(Guid, ReadsAndWritesTheTextForm) {
  auto g = Guid::Parse("{c7a8b3b5-3b06-11d4-8afa-0020cb081f7a}");
  ASSERT_TRUE(g);
  EXPECT_EQ(*g, xtavolin::kCLSID_Tavolin_View);
  EXPECT_EQ(g->ToString(), "{C7A8B3B5-3B06-11D4-8AFA-0020CB081F7A}");
  EXPECT_EQ(Guid::Parse("C7A8B3B5-3B06-11D4-8AFA-0020CB081F7A"), g);
  for (const char* bad :
       {"", "{}", "{C7A8B3B5-3B06-11D4-8AFA-0020CB081F7}", "{C7A8B3B5-3B06-11D4-8AFA-0020CB081F7A",
        "C7A8B3B5_3B06-11D4-8AFA-0020CB081F7A", "{C7A8B3B5-3B06-11D4-8AFA-0020CB081F7AX}",
        "{G7A8B3B5-3B06-11D4-8AFA-0020CB081F7A}"})
    EXPECT_FALSE(Guid::Parse(bad)) << bad;
}

TEST(RegistryFile, PutReplacesRemoveDeletesAndTheRestStaysAsWritten) {
  const std::string text = "# comment before\n[A]\nx = 1\n  ; note\n[b]\ny=2\n\n[C]\nz=3\n";
  RegistryFile r = RegistryFile::Parse(text);
  EXPECT_EQ(r.Text(), text);
  // Section and key are found in any letter case, and the blanks around "=" are no part of the
  // value.
  EXPECT_EQ(r.Value("a", "X"), "1");
  // Put replaces the section as a whole: the header takes the new spelling, and the blank line
  // after y=2 goes too.
  r.Put("B", {{"y", "9"}, {"w", "v"}});
  EXPECT_EQ(r.Text(), "# comment before\n[A]\nx = 1\n  ; note\n[B]\ny=9\nw=v\n[C]\nz=3\n");
  EXPECT_TRUE(r.Remove("c"));
  EXPECT_FALSE(r.Remove("c"));
  // A section not yet there is added at the end.
  r.Put("D", {{"k", "v"}});
  EXPECT_EQ(r.Text(), "# comment before\n[A]\nx = 1\n  ; note\n[B]\ny=9\nw=v\n[D]\nk=v\n");
  EXPECT_FALSE(r.Value("A", "missing"));
}

TEST(RegistryFile, AProgramIdLeadsToItsClassAndLibrary) {
  RegistryFile r = RegistryFile::Parse(
      "[ProgID\\X.Good]\nCLSID={C7A8B3B5-3B06-11D4-8AFA-0020CB081F7A}\n"
      "[CLSID\\{C7A8B3B5-3B06-11D4-8AFA-0020CB081F7A}]\nLibrary=/opt/Tavolin.so\n"
      "[ProgID\\X.BadId]\nCLSID=nonsense\n"
      "[ProgID\\X.NoClass]\nCLSID={00000000-0000-0000-0000-000000000001}\n");
  // Two steps: the ProgID section gives the CLSID, whose own section gives the library.
  auto good = library::FindProgId(r, "x.good");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->library, "/opt/Tavolin.so");
  EXPECT_FALSE(library::FindProgId(r, "X.BadId"));
  EXPECT_FALSE(library::FindProgId(r, "X.NoClass"));
  EXPECT_FALSE(library::FindProgId(r, "X.Missing"));
}

}  // namespace
