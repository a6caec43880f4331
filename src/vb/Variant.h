#pragma once
// The value model: a Variant with the COM variant types that occur in the system, and the
// conversions with their rounding and range rules.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vb/Error.h"

namespace vb {

using Integer = std::int16_t;  // 16-bit signed
using Long = std::int32_t;     // 32-bit signed
using Single = float;
using Double = double;
using Byte = std::uint8_t;
using Boolean = bool;  // as a number: True = -1, False = 0

inline constexpr Integer kTrue = -1;
inline constexpr Integer kFalse = 0;

// COM variant type codes.
enum class VarType : std::uint16_t {
  Empty = 0,
  Null = 1,
  Integer = 2,
  Long = 3,
  Single = 4,
  Double = 5,
  Currency = 6,
  Date = 7,
  String = 8,
  Object = 9,
  Error = 10,
  Boolean = 11,
  Variant = 12,  // a parameter that takes a value of any type (type information only)
  Byte = 17,
  ByteArray = 8209,  // array of bytes (8192 | 17)
};

// Anything a Variant can refer to as an object: screen elements, pictures, controls.
class Object {
 public:
  virtual ~Object() = default;
  // Type name as the platform spells it (for example "VWSVarIn", "Picture").
  virtual std::string TypeName() const = 0;
};
using ObjectRef = std::shared_ptr<Object>;

struct NullValue {
  bool operator==(const NullValue&) const = default;
};
struct CurrencyValue {  // scaled by 10000
  std::int64_t scaled = 0;
  bool operator==(const CurrencyValue&) const = default;
};
struct DateValue {  // days since 1899-12-30, the fraction is the time of day
  double days = 0;
  bool operator==(const DateValue&) const = default;
};
struct ErrorValue {
  Long code = 0;
  bool operator==(const ErrorValue&) const = default;
};
using ByteArray = std::vector<Byte>;

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(NullValue v) : v_(v) {}
  Variant(Integer v) : v_(v) {}
  Variant(Long v) : v_(v) {}
  Variant(Single v) : v_(v) {}
  Variant(Double v) : v_(v) {}
  Variant(CurrencyValue v) : v_(v) {}
  Variant(DateValue v) : v_(v) {}
  Variant(std::string v) : v_(std::move(v)) {}
  Variant(const char* v) : v_(std::string(v)) {}
  Variant(std::string_view v) : v_(std::string(v)) {}
  Variant(ObjectRef v) : v_(std::move(v)) {}
  Variant(ErrorValue v) : v_(v) {}
  Variant(Boolean v) : v_(v) {}
  Variant(Byte v) : v_(v) {}
  Variant(ByteArray v) : v_(std::move(v)) {}
  // Plain int literals become Integer when they fit, else Long (as the script language does).
  static Variant FromInt(long long v);

  static Variant Null() { return Variant(NullValue{}); }

  VarType Type() const;
  bool IsEmpty() const { return v_.index() == 0; }
  bool IsNull() const { return std::holds_alternative<NullValue>(v_); }
  bool IsNumeric() const;  // Integer, Long, Single, Double, Currency, Byte, Boolean
  bool IsString() const { return std::holds_alternative<std::string>(v_); }

  template <class T>
  const T* Get() const {
    return std::get_if<T>(&v_);
  }

  bool operator==(const Variant& o) const { return v_ == o.v_; }

 private:
  std::variant<std::monostate, NullValue, Integer, Long, Single, Double, CurrencyValue, DateValue,
               std::string, ObjectRef, ErrorValue, Boolean, Byte, ByteArray>
      v_;
};

// Conversions. Each raises 13 "Type mismatch" for a value that is not a number (strings may
// hold blanks around a number), 94 "Invalid use of Null" for Null, 6 "Overflow" out of range.
Integer CInt(const Variant& v);  // rounds half to even
Long CLng(const Variant& v);     // rounds half to even
Single CSng(const Variant& v);
Double CDbl(const Variant& v);
Boolean CBool(const Variant& v);  // non-zero is True; "True"/"False" in any letter case
Byte CByte(const Variant& v);
std::string CStr(const Variant& v);  // Null raises 94; Empty gives ""
ObjectRef CObj(const Variant& v);    // raises 91 when it is no object, 13 when no Object type

// Rounds half to even and range-checks for 16 and 32 bits.
Integer RoundToInteger(double x);
Long RoundToLong(double x);

// The number text: a leading blank for a number that is not negative, "." as decimal
// separator, as many significant digits as the type holds ("Str" of the platform).
std::string Str(const Variant& v);
// Decimal digits without blanks of an integer (for names: 2 -> "2").
std::string Digits(long long n);
// Leading and trailing blanks removed.
std::string Trim(std::string_view s);
std::string LTrim(std::string_view s);
std::string RTrim(std::string_view s);

// Checked 16-bit arithmetic: raises 6 "Overflow" when the result leaves -32768..32767.
Integer IAdd(long a, long b);
Integer ISub(long a, long b);
Integer IMul(long a, long b);
Integer ICheck(long long value);

// Variant comparison as the limits database uses it: two numbers as numbers, a number with a
// number text as numbers, two texts exactly. Null is never equal; other mixes are not equal.
bool VariantEquals(const Variant& a, const Variant& b);

// Whether CDbl takes the value without Type mismatch or Invalid use of Null: a number, Empty,
// a date, or a number text. Never raises.
bool IsNumber(const Variant& v);

// Short text of a value for logs, dumps and messages (Null -> "Null", Empty -> "Empty").
std::string Describe(const Variant& v);

}  // namespace vb
