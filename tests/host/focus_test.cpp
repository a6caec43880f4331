// The host's input focus on elements made by hand: who gets LostFocus, what cannot take the
// focus, handlers that pass it to and fro, and a control that goes.

#include <gtest/gtest.h>

#include <memory>

#include "elements/Elements.h"
#include "host/Focus.h"
#include "vb/Error.h"

namespace {

using outside::Element;

// A control with a value field, an image, a limit input and a nested control holding a key.
class Screen : public outside::Control {
 public:
  // Builds a two-level tree. The nested Screen comes from the int constructor, and the key hangs
  // under it rather than under the outer Screen, so a test can reach the key's container through
  // `inner`.
  Screen() : Control("Screen") {
    feld = Own(std::make_shared<outside::VWSVarIn>("Feld"));
    bild = Own(std::make_shared<outside::Image>("Bild"));
    eingabe = Own(std::make_shared<outside::IniEingabe>());
    inner = Own(std::make_shared<Screen>(0));
    taste = inner->Own(std::make_shared<outside::VWSKey>("Taste"), nullptr);
  }
  // The int only selects this overload. If the nested Screen used the default constructor, each
  // one would create another without end. Here the element pointers stay null.
  explicit Screen(int) : Control("Inner", "Inner") {}
  const std::vector<outside::OperationInfo>& Interface() const override {
    // Static because the function returns a reference, which must outlive the call.
    static const std::vector<outside::OperationInfo> none;
    return none;
  }
  void Invoke(vb::Long, std::span<vb::Variant>) override {}
  using Control::Own;

  std::shared_ptr<outside::VWSVarIn> feld;
  std::shared_ptr<outside::Image> bild;
  std::shared_ptr<outside::IniEingabe> eingabe;
  std::shared_ptr<Screen> inner;
  std::shared_ptr<outside::VWSKey> taste;
};

TEST(HostFocus, TheElementLosingTheFocusGetsLostFocusAndMayTakeItBack) {
  Screen s;
  host::Focus focus;
  int verloren = 0;
  s.eingabe->LostFocus = [&] {
    ++verloren;
    // Takes the focus back from inside the event, so SetFocus is re-entered while the move to the
    // other element is still under way. With Aktiv false the handler only counts.
    if (s.eingabe->Aktiv) focus.SetFocus(s.eingabe.get());
  };
  focus.SetFocus(s.eingabe.get());
  s.eingabe->Aktiv = true;
  focus.InputTo(*s.feld);
  EXPECT_EQ(focus.Focused(), s.eingabe.get()) << "the open input takes it straight back";
  EXPECT_EQ(verloren, 1);
  focus.InputTo(*s.taste);  // an element of the nested control
  EXPECT_EQ(focus.Focused(), s.eingabe.get());
  EXPECT_EQ(verloren, 2);

  // From here the handler no longer resists, so the same touch that bounced before now moves the
  // focus, and the third loss is final.
  s.eingabe->Aktiv = false;
  focus.InputTo(*s.taste);
  EXPECT_EQ(focus.Focused(), s.taste.get());
  EXPECT_EQ(verloren, 3);
  focus.InputTo(*s.taste);  // the focus does not move: nothing is lost
  EXPECT_EQ(verloren, 3);
}

TEST(HostFocus, ImagesAndElementsThatTakeNoInputAreNoTarget) {
  Screen s;
  host::Focus focus;
  focus.SetFocus(s.feld.get());
  focus.InputTo(*s.bild);
  EXPECT_EQ(focus.Focused(), s.feld.get()) << "a touch on an image leaves the focus";

  struct Fall {
    const char* name;
    // Runs just before the row's attempt. All rows share one Screen, so its change stays in force
    // for later rows. `feld` lies outside `inner` and keeps the focus throughout.
    std::function<void()> vorher;
    Element* ziel;
  };
  const Fall faelle[] = {
      {"an image", [] {}, s.bild.get()},
      {"a hidden field", [&] { s.eingabe->Visible = false; }, s.eingabe.get()},
      {"a disabled container", [&] { s.inner->Enabled = false; }, s.taste.get()},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    f.vorher();
    focus.InputTo(*f.ziel);
    EXPECT_EQ(focus.Focused(), s.feld.get());
    // The two ways in refuse differently: InputTo leaves the focus silently, while SetFocus raises
    // kInvalidCall. Neither may disturb the current focus.
    try {
      focus.SetFocus(f.ziel);
      ADD_FAILURE() << "SetFocus took it";
    } catch (const vb::Error& e) {
      EXPECT_EQ(e.number, vb::kInvalidCall);
    }
    EXPECT_EQ(focus.Focused(), s.feld.get());
  }
}

TEST(HostFocus, AHiddenLimitInputLosesTheFocusWithoutAnEvent) {
  Screen s;
  host::Focus focus;
  int verloren = 0;
  s.eingabe->LostFocus = [&] { ++verloren; };
  focus.SetFocus(s.eingabe.get());
  s.eingabe->Visible = false;
  focus.InputTo(*s.feld);
  EXPECT_EQ(focus.Focused(), s.feld.get());
  EXPECT_EQ(verloren, 0);
}

TEST(HostFocus, TwoInputsThatEachTakeTheFocusBackDoNotPassItForEver) {
  Screen s;
  // A local, not owned by the Screen. It is declared after `s`, so it is destroyed before the
  // parent it points to.
  outside::IniEingabe zweite("Zweite");
  zweite.SetParent(&s);
  host::Focus focus;
  int verloren = 0;
  s.eingabe->LostFocus = [&] {
    ++verloren;
    focus.SetFocus(s.eingabe.get());
  };
  zweite.LostFocus = [&] {
    ++verloren;
    focus.SetFocus(&zweite);
  };
  focus.SetFocus(s.eingabe.get());
  focus.SetFocus(&zweite);
  // Only bounds the exchange: at least one loss, at most 16, and one of the two ends up focused.
  // Which one wins is left open.
  EXPECT_LE(verloren, 16);
  EXPECT_GE(verloren, 1);
  EXPECT_TRUE(focus.Focused() == &zweite || focus.Focused() == s.eingabe.get());
}

TEST(HostFocus, AControlThatGoesIsForgottenWithEveryElementInIt) {
  host::Focus focus;
  for (bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "an element of a nested control" : "an element of the control");
    auto s = std::make_unique<Screen>();
    int verloren = 0;
    s->eingabe->LostFocus = [&] { ++verloren; };
    // The cast gives both branches of the conditional a common pointer type.
    focus.SetFocus(nested ? static_cast<Element*>(s->taste.get()) : s->eingabe.get());
    // Must run while the control still exists, before the reset below.
    focus.Forget(*s);
    EXPECT_EQ(focus.Focused(), nullptr);
    EXPECT_EQ(verloren, 0) << "a control that goes raises nothing";
    s.reset();
    Screen next;
    focus.InputTo(*next.feld);  // would reach the element that is gone
    EXPECT_EQ(focus.Focused(), next.feld.get());
    // `focus` outlives this pass but `next` does not, so its element must be dropped before the
    // scope ends.
    focus.Forget(next);
  }
  // Another control's element stays focused.
  Screen a, b;
  focus.SetFocus(a.feld.get());
  focus.Forget(b);
  EXPECT_EQ(focus.Focused(), a.feld.get());
}

}  // namespace
