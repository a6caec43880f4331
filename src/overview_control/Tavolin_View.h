#pragma once
// The machine overview control: one box per machine of the line (up to five), each showing
// the machine's symbol centred, laid out for the number of machines and scaled to the screen
// resolution. Public members: the write-only property `Start` and the method `Rahmen`.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "elements/Control.h"
#include "elements/Elements.h"

namespace overview_control {

using outside::Variant;

class Tavolin_View : public outside::Control {
 public:
  static constexpr const char* kClassName = "Tavolin_View";
  static constexpr vb::Long kDispidStart = 0x68030000;
  static constexpr vb::Long kDispidRahmen = 0x60030001;
  static constexpr int kBoxes = 5;

  // A control with its elements at their design places; the container then calls Initialize.
  // `name` is the element name under which a container places it ("" gives the class name).
  explicit Tavolin_View(std::string name = {});

  // The dispatch interface `_Tavolin_View`: Start (property put: MaschinenAnzahl, Ma1..Ma5,
  // all 16-bit by reference, then the Boolean value) and Rahmen (x1, y1, x2 variants, y2
  // 16-bit, all by reference).
  static const std::vector<outside::OperationInfo>& Operations();

  // Members.
  bool StartWert = false;
  std::array<vb::Integer, kBoxes> MaschinenNr{};  // MaschinenNr(i) is [i - 1]

  // Elements: the boxes and the symbol image inside each.
  outside::ElementArray<outside::PictureBox> Bild{"Bild"};
  outside::ElementArray<outside::Image> Ima{"Ima"};

  // Property put `Start`: records the numbers and the value; with True lays the boxes out for
  // `MaschinenAnzahl` machines and shows each machine's symbol. Failing steps are reported
  // under "Start" and the next step runs.
  void Start(vb::Integer& MaschinenAnzahl, vb::Integer& Ma1, vb::Integer& Ma2, vb::Integer& Ma3,
             vb::Integer& Ma4, vb::Integer& Ma5, bool value);
  // Draws a raised frame on the surface from (x1, y1) to (x2, y2), twips. Failing figures are
  // reported under "Rahmen" and the next one is drawn.
  void Rahmen(Variant& x1, Variant& y1, Variant& x2, vb::Integer& y2);

  // Container notifications: start-up scales the images and the control, a size change
  // restores the scaled design size and redraws the frame, the end closes the error window
  // if a report was made.
  void Initialize() override;
  void Resize() override;
  void Terminate() override;

  const std::vector<outside::OperationInfo>& Interface() const override { return Operations(); }
  // Converts the arguments to the parameter types; raises 13 for one that does not convert,
  // 450 for a wrong number of arguments, 438 for an unknown id.
  void Invoke(vb::Long dispid, std::span<Variant> args) override;
  using Control::Invoke;
  std::vector<std::pair<std::string, Variant>> State() const override;

 private:
  void ShowMachine(int i, Variant& bezeichnung);
};

}  // namespace overview_control
