/*
 * Checks that an element's members can be reached by name, by numeric id and through typed C++
 * access, and that all these ways meet in the same value. The first two tests walk tables whose
 * rows carry a factory, so each row works on elements of its own; the footer, whose members take a
 * key number as an extra argument, is checked apart on one shared object. The remaining tests
 * provoke failures: RaisedBy runs a lambda and hands back the error it raised, whose number, and
 * for control arrays also its text, is compared.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "elements/Elements.h"
#include "xt_test/Raised.h"

namespace outside {
namespace {

using xt_test::RaisedBy;

// One row of the first table: how to make the element, which member to write, and how to read the
// result without going through the name or id lookup.
struct MemberCase {
  const char* name;
  std::function<std::shared_ptr<Element>()> make;
  const char* member;  // spelled in another letter case than the kind declares it
  vb::Long dispid;     // 0: reached by name only
  Variant value;
  // The rows cast with static_cast, which checks nothing at run time, so the kind named here must
  // be the kind that make creates.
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
    // The typed read comes first because Get alone would also succeed if names were kept in a
    // store of their own, apart from the real member.
    EXPECT_EQ(c.typed(*byName), c.value);
    EXPECT_EQ(byName->Get(c.member), c.value);
    // Rows with id 0, such as Left and FontClass, end here.
    if (c.dispid != 0) {
      // A second, fresh element is needed: on the first one the value written by name would still
      // be there, and a LetId that did nothing would pass.
      auto byId = c.make();
      byId->LetId(c.dispid, c.value);
      EXPECT_EQ(c.typed(*byId), c.value);
      EXPECT_EQ(byId->GetId(c.dispid), c.value);
    }
  }
}

// The members the screens reach by dispatch id, with the ids the outside controls give them.
struct IdCase {
  const char* name;
  std::function<std::shared_ptr<Element>()> make;
  const char* member;
  vb::Long dispid;
  Variant value;
};

TEST(ElementModel, EveryMemberWithADispatchIdIsReachedByThatId) {
  // These two objects are made once, before the table, so that the rows for Ziel and KeyPicture
  // can hold references to them.
  auto ziel = std::make_shared<VWSVarIn>("Sollwert", 17);
  auto bild = std::make_shared<Picture>();
  // An id has a meaning only within its kind: 0x68030000 is Aktiv on the input mask, Merker on the
  // limit input and Eingeschaltet on the switch. A new row must therefore pair the id with the
  // right factory.
  const IdCase cases[] = {
      {"value field Value", [] { return std::make_shared<VWSVarIn>("Sollwert", 11); }, "Value", 8,
       Variant(vb::Integer{-7})},
      {"value field UpperLimit", [] { return std::make_shared<VWSVarIn>("Sollwert", 11); },
       "UpperLimit", 21, Variant("250")},
      {"value field LowerLimit", [] { return std::make_shared<VWSVarIn>("Sollwert", 11); },
       "LowerLimit", 22, Variant("-5")},
      {"key KeyPicture", [] { return std::make_shared<VWSKey>("Mano", 1); }, "KeyPicture", 40,
       Variant(vb::ObjectRef(bild))},
      {"input mask Aktiv", [] { return std::make_shared<Eingabemaske>(); }, "Aktiv", 0x68030000,
       Variant(true)},
      {"input mask Ziel", [] { return std::make_shared<Eingabemaske>(); }, "Ziel", 0x68030001,
       Variant(vb::ObjectRef(ziel))},
      {"limit input Merker", [] { return std::make_shared<IniEingabe>(); }, "Merker", 0x68030000,
       Variant(true)},
      {"limit input Parameter1", [] { return std::make_shared<IniEingabe>(); }, "Parameter1",
       0x68030002, Variant("param_i1")},
      {"limit input Parameter2", [] { return std::make_shared<IniEingabe>(); }, "Parameter2",
       0x68030003, Variant("param_i2")},
      {"limit input Passwortstufe", [] { return std::make_shared<IniEingabe>(); }, "Passwortstufe",
       0x68030004, Variant(vb::Integer{4})},
      {"limit input Maximum", [] { return std::make_shared<IniEingabe>(); }, "Maximum", 0x68030005,
       Variant(vb::Double{12.5})},
      {"limit input Minimum", [] { return std::make_shared<IniEingabe>(); }, "Minimum", 0x68030006,
       Variant(vb::Double{-1.5})},
      {"limit input AbsMaximum", [] { return std::make_shared<IniEingabe>(); }, "AbsMaximum",
       0x68030007, Variant(vb::Double{300})},
      {"limit input AbsMinimum", [] { return std::make_shared<IniEingabe>(); }, "AbsMinimum",
       0x68030008, Variant(vb::Double{-300})},
      {"limit input Aktiv", [] { return std::make_shared<IniEingabe>(); }, "Aktiv", 0x68030009,
       Variant(true)},
      {"limit input Ziel", [] { return std::make_shared<IniEingabe>(); }, "Ziel", 0x6803000A,
       Variant(vb::ObjectRef(ziel))},
      {"switch Eingeschaltet", [] { return std::make_shared<Schalter>(); }, "Eingeschaltet",
       0x68030000, Variant(true)},
      {"switch Bedienbar", [] { return std::make_shared<Schalter>(); }, "Bedienbar", 0x68030001,
       Variant(false)},
      {"switch SchalterFarbe", [] { return std::make_shared<Schalter>(); }, "SchalterFarbe",
       0x68030002, Variant(vb::Long{0x00FF00})},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = c.make();
    e->LetId(c.dispid, c.value);
    // Writing by id and reading by name ties the id to this member. Reading back by id alone would
    // also pass if the id led to a wrong member.
    EXPECT_EQ(e->Get(c.member), c.value);
    EXPECT_EQ(e->GetId(c.dispid), c.value);
  }

  // The footer's per-key members: the key is written as a byte and read as an Integer.
  struct KeyCase {
    const char* member;
    vb::Long dispid;
    Variant value;
  };
  const KeyCase keys[] = {
      {"TasteAktiv", 0x68030004, Variant(true)},
      {"TasteTextNr", 0x68030005, Variant(vb::Integer{10000})},
      {"TasteFarbe", 0x68030006, Variant(vb::Long{0x00FF00})},
      {"TasteBild", 0x68030007, Variant("Standard\\OK.wmf")},
  };
  // One footer serves all the rows, and the colour check after the loop relies on what the
  // TasteFarbe row leaves behind in key 10.
  Fußzeile footer;
  // The same key number as a Byte and as an Integer; both must select the same key.
  const Variant byte10(vb::Byte{10}), integer10(vb::Integer{10}), integer9(vb::Integer{9});
  for (const KeyCase& k : keys) {
    SCOPED_TRACE(k.member);
    footer.LetId(k.dispid, k.value, std::span(&byte10, 1));
    EXPECT_EQ(footer.Get(k.member, std::span(&integer10, 1)), k.value);
    // The neighbouring key 9 must stay as it was, which would fail if a write ignored its key
    // argument. This needs row values that differ from a key's starting value.
    EXPECT_NE(footer.Get(k.member, std::span(&integer9, 1)), k.value);
  }
  // TasteFarbeAktuell (id 8) reads the key's present background.
  EXPECT_EQ(footer.GetId(0x68030008, std::span(&integer10, 1)), Variant(vb::Long{0x00FF00}));
  // Key 9 was given no colour in the loop, so it reads kSilber, while key 10 reads the 0x00FF00
  // written through TasteFarbe.
  EXPECT_EQ(footer.GetId(0x68030008, std::span(&integer9, 1)), Variant(kSilber));

  // LanguageText is a method with a result, id 34.
  struct Table : LanguageTable {
    // Only one key has a text, so the expected answer also shows that the key argument arrived
    // unchanged.
    std::string LanguageText(std::string_view key) override {
      return key == "Standard.15000" ? "Input not permitted" : "";
    }
  } table;
  // The element gets the table's address; the table is declared first and so is destroyed after
  // it.
  VWSLangSelect language("VWLanguage", &table);
  Variant key("Standard.15000");
  EXPECT_EQ(language.GetId(34, std::span(&key, 1)), Variant("Input not permitted"));
  EXPECT_EQ(language.Get("LanguageText", std::span(&key, 1)), Variant("Input not permitted"));
}

// A member that exists on another kind counts as missing too, and so does an attempt to write a
// read-only one.
TEST(ElementModel, AMissingMemberRaises438ByNameAndById) {
  VWSVarIn field("Sollwert", 11);
  Fußzeile footer;
  EXPECT_EQ(RaisedBy([&] { field.Get("Caption"); }).number, vb::kNoMember);
  EXPECT_EQ(RaisedBy([&] { field.Let("KeyPicture", Variant()); }).number, vb::kNoMember);
  // Id 40 is KeyPicture on a VWSKey, but the value field does not have it.
  EXPECT_EQ(RaisedBy([&] { field.GetId(40); }).number, vb::kNoMember);
  EXPECT_EQ(RaisedBy([&] { footer.Call("Blinken"); }).number, vb::kNoMember);
  // A read-only member cannot be written.
  Variant key(vb::Integer{1});
  EXPECT_EQ(RaisedBy([&] {
              footer.Let("TasteFarbeAktuell", Variant(vb::Long{0}), std::span(&key, 1));
            }).number,
            vb::kNoMember);
}

TEST(ElementModel, AMissingArrayElementRaises340NamingItsNumber) {
  ElementArray<VWSVarIn> sollwert("Sollwert");
  // Adding 11 and 13 leaves a gap at 12, so a check against the lowest and highest number alone
  // would not be enough. The loop also tries numbers below and above the two.
  sollwert.Add(11, std::make_shared<VWSVarIn>("Sollwert", 11));
  sollwert.Add(13, std::make_shared<VWSVarIn>("Sollwert", 13));
  EXPECT_EQ(sollwert(13).Index(), 13);
  for (long missing : {12L, 0L, -1L, 26L}) {
    vb::Error e = RaisedBy([&] { sollwert(missing); });
    EXPECT_EQ(e.number, vb::kNoArrayElement);
    // The text carries the number asked for, as in "Control array element '12' doesn't exist".
    EXPECT_EQ(e.description,
              "Control array element '" + std::to_string(missing) + "' doesn't exist");
    EXPECT_EQ(RaisedBy([&] { sollwert.Ref(missing); }).number, vb::kNoArrayElement);
  }
}

TEST(ElementModel, FooterKeysOutside1To11Raise9TypedAndByName) {
  Fußzeile footer;
  // Key 11 is the highest one allowed; it is set through the typed way and read back by a
  // lower-case name.
  footer.Taste(11).aktiv = true;
  Variant eleven(vb::Integer{11});
  EXPECT_EQ(footer.Get("tasteaktiv", std::span(&eleven, 1)), Variant(true));
  // 0 and 12 lie directly outside the two ends, where a bound that is off by one would show. Each
  // is tried by typed access, by a write by name and by a read by id.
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
