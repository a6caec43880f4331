// Operator input as every host delivers it: the topmost element under a point that takes
// input, inside containers that take input; hidden and disabled elements take none and raise
// nothing; the switch's own press only while it can be operated.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elements/Control.h"
#include "elements/Elements.h"
#include "elements/Input.h"

namespace {

using namespace outside;

// A screen to touch: elements placed by the test, every event written to a journal.
class Screen : public Control {
 public:
  // Points used with this screen are measured from its own top left corner, so an element placed
  // without a parent at 2000, 3000 covers screen points from there on.
  Screen() : Control("Screen", "Screen") {
    Width = 10000;
    Height = 8000;
  }
  template <class E>
  std::shared_ptr<E> Place(std::shared_ptr<E> e, vb::Single l, vb::Single t, vb::Single w,
                           vb::Single h, Element* parent = nullptr) {
    // The position is set before the element is handed to Own, which takes over the pointer. The
    // pointer returned keeps the concrete type, so tests can set its handlers and flags.
    e->Left = l;
    e->Top = t;
    e->Width = w;
    e->Height = h;
    return Own(std::move(e), parent);
  }
  // The list is static because a reference to it is returned and must outlive the call.
  const std::vector<OperationInfo>& Interface() const override {
    static const std::vector<OperationInfo> none;
    return none;
  }
  // Does nothing, since these tests work through element events. The using line below keeps the
  // base class's other Invoke overloads visible, which this override would otherwise hide.
  void Invoke(vb::Long, std::span<Variant>) override {}
  using Control::Invoke;

  // Events in the order they were raised. An empty journal proves that no handler that writes to
  // it ran.
  std::vector<std::string> journal;
  void Note(std::string s) { journal.push_back(std::move(s)); }
};

// Places a 1000 x 500 key whose three handlers write to the journal. They hold the screen by
// reference and the name as a bare pointer, so the screen must outlive the key's events and the
// name must be a literal or live as long.
std::shared_ptr<VWSKey> Key(Screen& s, const char* name, vb::Single l, vb::Single t) {
  auto k = s.Place(std::make_shared<VWSKey>(name), l, t, 1000, 500);
  k->MouseDown = [&s, name](auto, auto, vb::Single x, vb::Single y) {
    // The coordinates are cut to whole numbers so the journal text stays short: 100.0 is written
    // as "100", not "100.000000".
    s.Note(std::string(name) + ".MouseDown " + std::to_string(int(x)) + " " +
           std::to_string(int(y)));
  };
  k->MouseUp = [&s, name](auto, auto, auto, auto) { s.Note(std::string(name) + ".MouseUp"); };
  k->Click = [&s, name](vb::Integer) { s.Note(std::string(name) + ".Click"); };
  return k;
}

TEST(HitTest, TheTopmostElementThatTakesInputIsHit) {
  Screen s;
  auto lower = Key(s, "Lower", 100, 100);
  // Lower covers 100..1100 and Upper 600..1600, both at heights 100..600, so the point (800, 300)
  // lies in both and the flags alone decide which one is hit.
  auto upper = Key(s, "Upper", 600, 100);  // overlaps Lower on 600..1100
  struct Case {
    const char* name;
    bool upperVisible, upperEnabled, lowerEnabled;
    const char* hit;  // at (800, 300); "" for nothing
  } cases[] = {
      {"both take input: the later one lies above", true, true, true, "Upper"},
      {"upper hidden", false, true, true, "Lower"},
      {"upper disabled", true, false, true, "Lower"},
      {"upper disabled, lower disabled", true, false, false, ""},
  };
  // The same two keys serve all cases, so each pass sets the three flags again. Lower stays
  // visible throughout.
  for (const Case& c : cases) {
    upper->Visible = c.upperVisible;
    upper->Enabled = c.upperEnabled;
    lower->Enabled = c.lowerEnabled;
    Element* e = HitTest(s, 800, 300);
    EXPECT_EQ(e ? e->Name() : std::string(), c.hit) << c.name;
  }
  // The edges: the left and top edge belong to the element, the right and bottom not.
  lower->Enabled = true;
  // With Upper hidden, only Lower's bounds count: 100 + 1000 = 1100 and 100 + 500 = 600 are the
  // first values outside. The null results also show that the bare screen is not itself reported
  // as a hit.
  upper->Visible = false;
  EXPECT_EQ(HitTest(s, 100, 100), lower.get());
  EXPECT_EQ(HitTest(s, 1100, 300), nullptr);
  EXPECT_EQ(HitTest(s, 500, 600), nullptr);
}

TEST(HitTest, AnElementInAContainerIsHitOnlyInsideAContainerThatTakesInput) {
  Screen s;
  auto box = s.Place(std::make_shared<PictureBox>("Bild", 1), 1000, 1000, 2000, 1000);
  auto inner = Key(s, "Inner", 0, 0);
  // Once the box is the parent, the key's position counts from the box's corner: 1000 + 500 =
  // 1500.
  inner->SetParent(box.get());
  inner->Left = 500;  // relative to the box: 1500..2500 x 1000..1500 on the screen
  EXPECT_EQ(HitTest(s, 1600, 1100), inner.get());
  EXPECT_EQ(HitTest(s, 1100, 1100), box.get());  // the box around it
  // The key itself still reaches to 2500, so a point at 2300 lies within its bounds but beyond the
  // box's edge at 1000 + 1200 = 2200.
  box->Width = 1200;                             // the box clips: its right edge at 2200
  EXPECT_EQ(HitTest(s, 2300, 1100), nullptr);
  // The full width is restored so that the next two misses come from the box's flags and not from
  // clipping.
  box->Width = 2000;
  box->Visible = false;
  EXPECT_EQ(HitTest(s, 1600, 1100), nullptr);
  box->Visible = true;
  box->Enabled = false;
  EXPECT_EQ(HitTest(s, 1600, 1100), nullptr);
  // A touch by name is refused, naming the container.
  InputOutcome r = Touch(*inner);
  EXPECT_FALSE(r.Delivered());
  EXPECT_EQ(r.refusal, "Inner lies in Bild(1), which is disabled");
  EXPECT_TRUE(s.journal.empty());
}

TEST(Touch, AKeyRaisesMouseDownMouseUpClickAtThePointRelativeToIt) {
  Screen s;
  Key(s, "Taste", 2000, 3000);
  // The handler gets the point less the key's corner: 2100 - 2000 = 100 and 3200 - 3000 = 200.
  InputOutcome r = TouchAt(s, 2100, 3200);
  EXPECT_TRUE(r.Delivered());
  EXPECT_EQ(s.journal,
            (std::vector<std::string>{"Taste.MouseDown 100 200", "Taste.MouseUp", "Taste.Click"}));
}

TEST(Touch, AHandlerThatDisablesTheElementStopsTheTouchsLaterEvents) {
  Screen s;
  auto k = Key(s, "Taste", 0, 0);
  // Replaces the MouseDown handler that Key installed. MouseUp and Click keep theirs, so either
  // event would still show up in the journal if it were raised.
  k->MouseDown = [&](auto, auto, auto, auto) {
    s.Note("MouseDown");
    k->Enabled = false;
  };
  // The touch counts as delivered because MouseDown arrived, even though the events after it are
  // dropped.
  EXPECT_TRUE(Touch(*k).Delivered());
  EXPECT_EQ(s.journal, std::vector<std::string>{"MouseDown"});
}

TEST(Touch, HiddenAndDisabledElementsRaiseNothing) {
  Screen s;
  auto k = Key(s, "Taste", 0, 0);
  auto field = s.Place(std::make_shared<VWSVarIn>("Sollwert", 11), 0, 1000, 1000, 500);
  field->MouseDown = [&](auto, auto, auto, auto, auto) { s.Note("Sollwert.MouseDown"); };
  k->Visible = false;
  field->Enabled = false;
  EXPECT_EQ(Touch(*k).refusal, "Taste is hidden");
  EXPECT_EQ(Touch(*field).refusal, "Sollwert(11) is disabled");
  EXPECT_EQ(Press(*k).refusal, "Taste is hidden");
  // The point lies inside the field, which covers 0..1000 x 1000..1500, so it is the disabled
  // state that stops the touch.
  EXPECT_FALSE(TouchAt(s, 500, 1200).Delivered());
  EXPECT_TRUE(s.journal.empty());
}

TEST(Touch, AValueFieldRaisesMouseDownWithItsElementNumber) {
  Screen s;
  auto field = s.Place(std::make_shared<VWSVarIn>("Sollwert", 17), 3000, 1000, 1000, 500);
  vb::Integer index = 0;
  // Start values that the expected touch cannot produce, so the checks below also prove that the
  // handler ran.
  vb::Single x = -1, y = -1;
  field->MouseDown = [&](vb::Integer i, vb::Integer, vb::Integer, vb::Single px, vb::Single py) {
    index = i;
    x = px;
    y = py;
  };
  EXPECT_TRUE(TouchAt(s, 3250, 1100).Delivered());
  EXPECT_EQ(index, 17);
  EXPECT_EQ(x, 250);
  EXPECT_EQ(y, 100);
}

TEST(Touch, TheSwitchRaisesMouseDownWhileEnabledAndItsPressOnlyWhileOperable) {
  struct Case {
    const char* name;
    bool enabled, bedienbar;
    std::vector<std::string> events;
  } cases[] = {
      {"enabled and operable", true, true, {"MouseDown", "SchalterGedrückt"}},
      {"enabled, not operable", true, false, {"MouseDown"}},
      {"disabled", false, true, {}},
  };
  for (const Case& c : cases) {
    // A new screen for each case starts with an empty journal and a switch in its initial state.
    Screen s;
    auto sw = s.Place(std::make_shared<Schalter>(), 0, 0, 800, 800);
    sw->MouseDown = [&] { s.Note("MouseDown"); };
    sw->SchalterGedrückt = [&] { s.Note("SchalterGedrückt"); };
    sw->Enabled = c.enabled;
    sw->Bedienbar = c.bedienbar;
    TouchAt(s, 400, 400);
    EXPECT_EQ(s.journal, c.events) << c.name;
    EXPECT_FALSE(sw->Eingeschaltet) << c.name;  // the switch never toggles itself
  }
}

TEST(Footer, AKeyIsPressedOnlyWhenActiveAndTheFooterTakesInput) {
  Screen s;
  // Eleven keys share 11000 units, 1000 each, so key k covers (k - 1) * 1000 up to, but not
  // including, k * 1000.
  auto footer = s.Place(std::make_shared<Fußzeile>(), 0, 7000, 11000, 1000);
  std::vector<int> pressed;
  footer->TasteClick = [&](vb::Integer k) { pressed.push_back(k); };
  footer->Taste(10).aktiv = true;
  EXPECT_EQ(PressFooterKey(*footer, 3).refusal, "footer key 3 is not active");
  EXPECT_EQ(PressFooterKey(*footer, 12).refusal, "there is no footer key 12");
  EXPECT_TRUE(PressFooterKey(*footer, 10).Delivered());
  // Keys share the width evenly: key 10 covers 9000..10000.
  EXPECT_EQ(FooterKeyAt(*footer, 9000), 10);
  EXPECT_EQ(FooterKeyAt(*footer, 8999), 9);
  EXPECT_EQ(FooterKeyAt(*footer, 10999), 11);
  // Zero means that no key lies there; key numbers start at 1.
  EXPECT_EQ(FooterKeyAt(*footer, 11000), 0);
  EXPECT_TRUE(TouchAt(s, 9500, 7500).Delivered());
  EXPECT_FALSE(TouchAt(s, 8500, 7500).Delivered());  // key 9 is not active
  // Key 10 is still active here, so the refusal comes from the footer's own state.
  footer->Enabled = false;
  EXPECT_EQ(PressFooterKey(*footer, 10).refusal, "Fußzeile is disabled");
  // Two clicks, one from the press by number and one from the touch at 9500. None of the refused
  // attempts reached the handler.
  EXPECT_EQ(pressed, (std::vector<int>{10, 10}));
}

TEST(HitTest, ElementsOfANestedControlAreHitInsideIt) {
  Screen outer;
  auto nested = outer.Place(std::make_shared<Screen>(), 2000, 2000, 3000, 3000);
  // The key belongs to the nested screen, so its corner lies at 2000 + 100 = 2100 on the outer one
  // and it covers 2100..2600. The point 3000 is past it but still within the nested screen, which
  // is then the hit.
  auto inner = nested->Place(std::make_shared<VWSKey>("Innen"), 100, 100, 500, 500);
  EXPECT_EQ(HitTest(outer, 2200, 2200), inner.get());
  EXPECT_EQ(HitTest(outer, 3000, 3000), nested.get());
  nested->Visible = false;
  EXPECT_EQ(HitTest(outer, 2200, 2200), nullptr);
}

TEST(Keypad, TypedInputNeedsAnOpenMask) {
  Screen s;
  // Placing the mask does not open it; while Aktiv is unset, typed text, cancel and level are all
  // refused.
  auto mask = s.Place(std::make_shared<Eingabemaske>(), 0, 0, 3000, 3000);
  EXPECT_EQ(EnterText(s, "12").refusal, "no input mask is open for typed text");
  EXPECT_FALSE(CancelEntry(s).Delivered());
  EXPECT_FALSE(EnterLevel(s, 3).Delivered());
  // Open on a value field, the mask takes the typed number and confirms it.
  auto feld = std::make_shared<VWSVarIn>("Feld");
  // The limit is held as text. The 12 typed below lies under it and is accepted.
  feld->UpperLimit = "99";
  mask->Ziel = feld;
  mask->Aktiv = true;
  EXPECT_TRUE(EnterText(s, "12").Delivered());
  EXPECT_EQ(feld->Value, 12);
  // A mask whose target is a value field refuses a level, and the refusal names the mask.
  EXPECT_EQ(EnterLevel(s, 3).refusal, "Eingabemaske takes a number, not a password level");
}

}  // namespace
