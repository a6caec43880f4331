/*
 * Checks that the members of screen elements can be reached by name, by numeric id and as typed
 * C++ members, and that all three ways lead to the same value. The first test runs a table of
 * element kinds through writes by name and by id and compares the typed member each time. The
 * others check the error numbers for members, array elements and footer keys that do not exist,
 * which RaisedBy catches and hands back. Each test builds its own elements, so the tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "outside/Elements.h"
#include "xt_test/Raised.h"

namespace outside {
namespace {

using xt_test::RaisedBy;

struct MemberCase {
  const char* name;
  // Makes a new element on each call, so that a value written by name cannot make the later check
  // by id pass.
  std::function<std::shared_ptr<Element>()> make;
  const char* member;  // spelled in another letter case than the kind declares it
  vb::Long dispid;     // 0: reached by name only
  Variant value;
  // Casts without a check, so the type named here must be the one that make creates.
  std::function<Variant(const Element&)> typed;  // the typed member behind it
};

TEST(ElementModel, MembersByNameIgnoreLetterCaseAndByIdReachTheSameTypedMember) {
  const MemberCase cases[] = {
      {"value field Value", [] { return std::make_shared<VWSVarIn>("Sollwert", 17); }, "vALUE", 8,
       Variant(vb::Integer{42}),
       [](const Element& e) { return Variant(static_cast<const VWSVarIn&>(e).Value); }},
      {"value field UpperLimit", [] { return std::make_shared<VWSVarIn>("Sollwert", 11); },
       "upperlimit", 21, Variant("99"),
       [](const Element& e) { return Variant(static_cast<const VWSVarIn&>(e).UpperLimit); }},
      {"standard Left", [] { return std::make_shared<Label>("Text"); }, "LEFT", 0,
       Variant(vb::Single{120}), [](const Element& e) { return Variant(e.Left); }},
      {"input mask Aktiv", [] { return std::make_shared<Eingabemaske>(); }, "aktiv", 0x68030000,
       Variant(true),
       [](const Element& e) { return Variant(static_cast<const Eingabemaske&>(e).Aktiv); }},
      {"limit input Passwortstufe", [] { return std::make_shared<IniEingabe>(); }, "PASSWORTSTUFE",
       0x68030004, Variant(vb::Integer{3}),
       [](const Element& e) { return Variant(static_cast<const IniEingabe&>(e).Passwortstufe); }},
      {"switch SchalterFarbe", [] { return std::make_shared<Schalter>(); }, "schalterfarbe",
       0x68030002, Variant(vb::Long{0x00FF00}),
       [](const Element& e) { return Variant(static_cast<const Schalter&>(e).SchalterFarbe); }},
      {"language text FontClass", [] { return std::make_shared<VWSIndex>("Überschrift"); },
       "fontclass", 0, Variant("18LSU"),
       [](const Element& e) { return Variant(static_cast<const VWSIndex&>(e).FontClass); }},
  };
  for (const MemberCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto byName = c.make();
    byName->Let(c.member, c.value);
    // The typed member is compared as well as Get, because Let and Get could agree with each other
    // and still both use the wrong member.
    EXPECT_EQ(c.typed(*byName), c.value);
    EXPECT_EQ(byName->Get(c.member), c.value);
    // Rows with id 0 skip this part.
    if (c.dispid != 0) {
      auto byId = c.make();
      byId->LetId(c.dispid, c.value);
      EXPECT_EQ(c.typed(*byId), c.value);
      EXPECT_EQ(byId->GetId(c.dispid), c.value);
    }
  }
}

TEST(ElementModel, AMissingMemberRaises438ByNameAndById) {
  VWSVarIn field("Sollwert", 11);
  Fußzeile footer;
  EXPECT_EQ(RaisedBy([&] { field.Get("Caption"); }).number, vb::kNoMember);
  EXPECT_EQ(RaisedBy([&] { field.Let("KeyPicture", Variant()); }).number, vb::kNoMember);
  EXPECT_EQ(RaisedBy([&] { field.GetId(40); }).number, vb::kNoMember);
  EXPECT_EQ(RaisedBy([&] { footer.Call("Blinken"); }).number, vb::kNoMember);
  // A read-only member cannot be written.
  Variant key(vb::Integer{1});
  // Key 1 is a valid key, so the error can only come from writing the member and not from the
  // subscript check.
  EXPECT_EQ(RaisedBy([&] {
              footer.Let("TasteFarbeAktuell", Variant(vb::Long{0}), std::span(&key, 1));
            }).number,
            vb::kNoMember);
}

TEST(ElementModel, AMissingArrayElementRaises340NamingItsNumber) {
  ElementArray<VWSVarIn> sollwert("Sollwert");
  sollwert.Add(11, std::make_shared<VWSVarIn>("Sollwert", 11));
  sollwert.Add(13, std::make_shared<VWSVarIn>("Sollwert", 13));
  EXPECT_EQ(sollwert(13).Index(), 13);
  // Only 11 and 13 exist: 12 is a gap between them, 0 and -1 lie below and 26 above. The array
  // must go by the numbers given to Add and not by position or count.
  for (long missing : {12L, 0L, -1L, 26L}) {
    vb::Error e = RaisedBy([&] { sollwert(missing); });
    EXPECT_EQ(e.number, vb::kNoArrayElement);
    EXPECT_EQ(e.description,
              "Control array element '" + std::to_string(missing) + "' doesn't exist");
    EXPECT_EQ(RaisedBy([&] { sollwert.Ref(missing); }).number, vb::kNoArrayElement);
  }
}

TEST(ElementModel, FooterKeysOutside1To11Raise9TypedAndByName) {
  Fußzeile footer;
  // Key 11 is the last valid one. It is set through the typed member and read by name, with the
  // key number passed as the argument.
  footer.Taste(11).aktiv = true;
  Variant eleven(vb::Integer{11});
  EXPECT_EQ(footer.Get("tasteaktiv", std::span(&eleven, 1)), Variant(true));
  // 0 and 12 are the nearest numbers outside the range. The typed call, the write by name and the
  // read by id must all refuse them with the same error.
  for (long key : {0L, 12L}) {
    SCOPED_TRACE(key);
    Variant k(static_cast<vb::Integer>(key));
    EXPECT_EQ(RaisedBy([&] { footer.Taste(key); }).number, vb::kSubscript);
    EXPECT_EQ(RaisedBy([&] { footer.Let("TasteAktiv", Variant(true), std::span(&k, 1)); }).number,
              vb::kSubscript);
    EXPECT_EQ(RaisedBy([&] { footer.GetId(0x68030005, std::span(&k, 1)); }).number, vb::kSubscript);
  }
}

}  // namespace
}  // namespace outside
