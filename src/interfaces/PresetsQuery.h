#pragma once
// What a host asks the presets screen at each step, typed: per value its shown text, where it
// came from, why it is locked, whether it waits to be saved and its limits; per machine its
// designation and whether the line has it. A host finds it on the control it created
// (dynamic_cast from outside::Control); it never reads the screen's member state for this:
// that is for dump and people.
//
// Every answer is made when asked, from the screen as it stands; nothing is cached, and nothing
// is changed by asking. All calls on the host's user-interface thread, as any other call of the
// control.

#include <optional>
#include <string>
#include <vector>

#include "vb/Variant.h"

namespace outside {

class Element;

// Where a value came from: read from the machine by the last read, entered by the operator
// since, or not read (its read or conversion failed, or its server stopped answering).
enum class ValueOrigin { NotRead, Read, Entered };

// How the operator changes a value: a keypad (the input mask) opens on it, or a touch toggles it.
enum class ValueEntry { Keypad, Toggle };

// The limits of a value, from its row of the limits database; `level` is the password level a
// change needs.
struct ValueLimits {
  vb::Double min = 0;
  vb::Double max = 0;
  vb::Integer level = 0;
};

struct ScreenValue {
  // The value's key on this screen: the same value has the same key for the control's life.
  // A host passes it back (Value) and compares keys, nothing more.
  long key = 0;
  // Values of one group share one limit record, which the limit input edits for all of them
  // (a value row, all manometer keys, the switch).
  int group = 0;
  // The machine column (1..5) it belongs to; 0 for a value of the whole line.
  int machine = 0;
  // Its number among the keys of its group on its machine (a manometer key, 1..16); 0 where the
  // group has one value per machine.
  int keyNumber = 0;
  ValueEntry entry = ValueEntry::Keypad;
  std::string name;      // what the operator reads for it: "speed factor", "manometer 3"
  std::string text;      // the value as shown: "150", "on" or "off", "vacuum" or "pressure"
  std::string variable;  // its host variable ("parameter<.drehfak_2>")
  ValueOrigin origin = ValueOrigin::NotRead;
  bool pending = false;  // entered and not saved yet
  std::string locked;    // why the operator can't change it now; "" when it can
  ValueLimits limits;
  const Element* element = nullptr;  // the screen element that shows it (owned by the control)
};

struct ScreenMachine {
  int number = 0;           // 1..5
  std::string designation;  // as the line names it ("PressA"); "" when it cannot be read
  bool present = false;     // the line has it (within the machine count)
};

class PresetsQuery {
 public:
  virtual ~PresetsQuery() = default;

  enum class Which { All, Pending };
  // The screen's values in key order: all of them, or only those pending (entered, not saved).
  virtual std::vector<ScreenValue> Values(Which which = Which::All) const = 0;
  // The value with `key`; none for a key the screen does not have.
  virtual std::optional<ScreenValue> Value(long key) const = 0;
  // The value `e` shows; none for an element that shows no value.
  virtual std::optional<ScreenValue> ValueShownBy(const Element& e) const = 0;
  // The values whose limits the open limit input edits (one group, in key order); none while it
  // is closed.
  virtual std::vector<ScreenValue> LimitEntryValues() const = 0;
  // The five machine columns, in order; one of them by its number (none outside 1..5).
  virtual std::vector<ScreenMachine> Machines() const = 0;
  virtual std::optional<ScreenMachine> Machine(int number) const = 0;
  // Whether the screen holds changes not saved yet: edited values or an open entry.
  virtual bool HasPendingChanges() const = 0;
  // Why footer key `key` (1..11) takes no touch now; "" when it is active or out of range.
  virtual std::string FooterKeyReason(int key) const = 0;
};

}  // namespace outside
