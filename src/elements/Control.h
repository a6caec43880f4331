#pragma once
// A control as its container sees it: an element with a drawing surface of its own, its own
// screen elements (in stacking order, later above earlier), a dispatch interface, and the
// four container notifications.

#include <memory>
#include <string>
#include <vector>

#include "elements/Element.h"
#include "interfaces/Services.h"

namespace outside {

// One figure of the surface's display list.
struct Figure {
  enum class Kind { Box, Line } kind;
  vb::Single x1, y1, x2, y2;
  Colour color;
  bool operator==(const Figure&) const = default;
};

// The control's own drawing surface: background colour and picture, persistent drawing, and
// the box and line figures drawn on it, kept as a display list that hosts paint. A figure drawn
// again replaces its earlier copy at the top of the list.
class Surface {
 public:
  Colour BackColor = kSilber;
  PictureRef Picture;       // background picture, or none
  bool AutoRedraw = false;  // persistent drawing switched on
  const std::vector<Figure>& Figures() const { return figures_; }
  void Line(vb::Single x1, vb::Single y1, vb::Single x2, vb::Single y2, Colour c);
  void Box(vb::Single x1, vb::Single y1, vb::Single x2, vb::Single y2, Colour c);  // outline
  void Cls() { figures_.clear(); }

 private:
  void Draw(const Figure& f);
  std::vector<Figure> figures_;
};

// One parameter of an operation of a dispatch interface.
struct ParamInfo {
  std::string name;
  vb::VarType type;
  bool byRef;
};

// One member of a control's dispatch interface, as its type information gives it.
struct OperationInfo {
  std::string name;
  vb::Long dispid;
  enum class Kind { Method, PropertyPut } kind;
  std::vector<ParamInfo> params;  // for a property put: the arguments, then the value
};

class Control : public Element {
 public:
  Control(std::string className, std::string name = {}, int index = -1);
  ~Control() override;

  Surface surface;

  // Elements in stacking order (later above earlier).
  const std::vector<Element*>& Elements() const { return elements_; }
  // Finds an element by name and number (-1 for a single element); raises 340 for a missing
  // number of an existing array, 438 for an unknown name.
  Element& FindElement(std::string_view name, int index = -1) const;

  // Container notifications.
  virtual void Initialize() {}
  virtual void Show() {}
  virtual void Resize() {}
  virtual void Terminate() {}

  // The dispatch interface: operations with ids and parameters, called with arguments by
  // reference (a property put takes its arguments and the value last). Raises 438 for a
  // name or id the interface does not have.
  virtual const std::vector<OperationInfo>& Interface() const = 0;
  virtual void Invoke(vb::Long dispid, std::span<Variant> args) = 0;
  void Invoke(std::string_view name, std::span<Variant> args);
  const OperationInfo* FindOperation(std::string_view name) const;

  // The member state by name, for dump and people; a host that needs a control's meaning asks
  // the control's own typed interface instead.
  virtual std::vector<std::pair<std::string, Variant>> State() const { return {}; }

 protected:
  // Adds an owned element on top of the stack; `parent` is a container element or none
  // (this control).
  template <class E>
  std::shared_ptr<E> Own(std::shared_ptr<E> e, Element* parent = nullptr) {
    e->SetParent(parent ? parent : this);
    elements_.push_back(e.get());
    owned_.push_back(e);
    return e;
  }

 private:
  std::vector<Element*> elements_;
  std::vector<std::shared_ptr<Element>> owned_;
};

}  // namespace outside
