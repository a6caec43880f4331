#include "elements/Control.h"

#include <vector>

#include "base/Text.h"

namespace outside {

// The same figure drawn again covers every pixel of its earlier copy, so the earlier copy is
// dropped: a frame drawn on every show does not make the list grow.
void Surface::Draw(const Figure& f) {
  std::erase(figures_, f);
  figures_.push_back(f);
}

void Surface::Line(vb::Single x1, vb::Single y1, vb::Single x2, vb::Single y2, Colour c) {
  Draw({Figure::Kind::Line, x1, y1, x2, y2, c});
}

void Surface::Box(vb::Single x1, vb::Single y1, vb::Single x2, vb::Single y2, Colour c) {
  Draw({Figure::Kind::Box, x1, y1, x2, y2, c});
}

Control::Control(std::string className, std::string name, int index)
    : Element(std::move(className), std::move(name), index) {}

Control::~Control() = default;

Element& Control::FindElement(std::string_view name, int index) const {
  bool nameKnown = false;
  for (Element* e : elements_) {
    if (!EqualsNoCase(e->Name(), name)) continue;
    nameKnown = true;
    if (e->Index() == index) return *e;
  }
  if (nameKnown && index >= 0) RaiseNoArrayElement(index);
  RaiseNoMember(name);
}

const OperationInfo* Control::FindOperation(std::string_view name) const {
  for (const OperationInfo& op : Interface())
    if (EqualsNoCase(op.name, name)) return &op;
  return nullptr;
}

void Control::Invoke(std::string_view name, std::span<Variant> args) {
  const OperationInfo* op = FindOperation(name);
  if (!op) RaiseNoMember(name);
  Invoke(op->dispid, args);
}

}  // namespace outside
