// The value model's conversions. The parts, in order:
//   Variant's own questions (FromInt, Type, IsNumeric);
//   the number and date texts: parsing a number as the platform does, to Double, rounding half
//     to even, the texts of Double, Date and Currency;
//   the conversions CInt, CLng, CSng, CDbl, CByte, CBool, CStr, CObj and Str;
//   text helpers (Digits, LTrim, RTrim, Trim) and checked 16-bit arithmetic (IAdd, ISub, IMul);
//   comparison and description of values (VariantEquals, IsNumber, Describe).

#include "vb/Variant.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace vb {

// Tries the narrowest type first: 32767 becomes an Integer, 32768 a Long and 3000000000 a Double.
// The casts matter, since they pick the constructor and with it the stored type.
Variant Variant::FromInt(long long v) {
  if (v >= -32768 && v <= 32767) return Variant(static_cast<Integer>(v));
  if (v >= std::numeric_limits<Long>::min() && v <= std::numeric_limits<Long>::max())
    return Variant(static_cast<Long>(v));
  return Variant(static_cast<Double>(v));
}

VarType Variant::Type() const {
  // Must list the types in the order of the alternatives of v_. The index is not the type code: a
  // Byte sits at index 12 but has code 17. An alternative added to v_ needs its entry at the same
  // place here.
  static constexpr VarType kByIndex[] = {
      VarType::Empty,  VarType::Null,     VarType::Integer, VarType::Long,     VarType::Single,
      VarType::Double, VarType::Currency, VarType::Date,    VarType::String,   VarType::Object,
      VarType::Error,  VarType::Boolean,  VarType::Byte,    VarType::ByteArray};
  return kByIndex[v_.index()];
}

// Says nothing about Date, Empty or number texts, which also convert; IsNumber and VariantEquals
// test for those themselves.
bool Variant::IsNumeric() const {
  switch (Type()) {
    case VarType::Integer:
    case VarType::Long:
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
    case VarType::Byte:
    case VarType::Boolean:
      return true;
    default:
      return false;
  }
}

namespace {

// Parses a number text as the platform does: blanks around it, a sign, decimal digits with
// a point and an exponent, or &H / &O for hexadecimal and octal. nullopt if it is none. A
// number beyond the range of a Double raises Overflow, or gives infinity if `overflow` is false.
std::optional<double> ParseNumber(std::string_view s, bool overflow = true) {
  std::string t = Trim(s);
  if (t.empty()) return std::nullopt;
  // A bare "&H" fails the length test and is then refused below, because '&' is no character of a
  // decimal number.
  if (t.size() > 2 && t[0] == '&' && (t[1] == 'H' || t[1] == 'h' || t[1] == 'O' || t[1] == 'o')) {
    int base = (t[1] == 'H' || t[1] == 'h') ? 16 : 8;
    unsigned long long v = 0;
    auto [p, ec] = std::from_chars(t.data() + 2, t.data() + t.size(), v, base);
    // from_chars stops at the first character it can't use, so the end must be compared: "&H1G" is
    // no number.
    if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
    // 16-bit hex literals are signed, as the platform reads them.
    if (v <= 0xFFFF && t.size() - 2 <= (base == 16 ? 4u : 6u)) return static_cast<Integer>(v);
    // The count of digits decides as well as the value: "&HFFFF" has four and gives -1 above,
    // "&H0FFFF" has five and gives 65535 here. Going through 32 unsigned bits makes "&HFFFFFFFF"
    // -1.
    if (v <= 0xFFFFFFFFull) return static_cast<Long>(static_cast<std::uint32_t>(v));
    return std::nullopt;
  }
  std::size_t start = 0;
  bool negative = false;
  // The sign is taken off here because from_chars accepts no '+'.
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    start = 1;
  }
  std::string_view body(t.data() + start, t.size() - start);
  // from_chars would accept a '-' of its own, so without this test "--5" would pass as 5.
  if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
  // Keeps out "inf" and "nan", which from_chars would read as values.
  for (char c : body)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' ||
          c == '+' || c == '-'))
      return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  // Refuses texts that only begin with a number, such as "1.5.2" or "1E".
  if (p != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    if (overflow) Raise(kOverflow);
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (ec != std::errc()) return std::nullopt;
  return negative ? -v : v;
}

// The common path of the numeric conversions, which then add their own rounding and range check.
// Objects, error values and byte arrays end in Type mismatch. Raise does not return, so no case
// falls into the next.
double ToDouble(const Variant& v) {
  switch (v.Type()) {
    case VarType::Empty:
      return 0;
    case VarType::Null:
      Raise(kInvalidNull);
    case VarType::Integer:
      return *v.Get<Integer>();
    case VarType::Long:
      return *v.Get<Long>();
    case VarType::Single:
      return *v.Get<Single>();
    case VarType::Double:
      return *v.Get<Double>();
    case VarType::Currency:
      // A Currency counts ten-thousandths: scaled 12345 is 1.2345.
      return static_cast<double>(v.Get<CurrencyValue>()->scaled) / 10000.0;
    case VarType::Date:
      return v.Get<DateValue>()->days;
    case VarType::Boolean:
      return *v.Get<Boolean>() ? -1.0 : 0.0;
    case VarType::Byte:
      return *v.Get<Byte>();
    case VarType::String: {
      const std::string& s = *v.Get<std::string>();
      if (auto n = ParseNumber(s)) return *n;
      Raise(kTypeMismatch);
    }
    default:
      Raise(kTypeMismatch);
  }
}

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. A caller's different rounding mode
// is put back afterwards.
double RoundHalfEven(double x) {
  // nearbyint rounds by the current mode; the default mode is to nearest, ties to even.
  int mode = std::fegetround();
  if (mode != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  double r = std::nearbyint(x);
  if (mode != FE_TONEAREST) std::fesetround(mode);
  return r;
}

std::string FormatDouble(double x, int digits) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "1.#INF" : "-1.#INF";
  // Catches negative zero too, which printf would write as "-0".
  if (x == 0) return "0";
  char buf[64];
  // %G drops trailing zeros and turns to an exponent once the number needs more than `digits`
  // places: with 7 digits 100000 stays "100000", while 12345678 becomes "1.234568E+07".
  std::snprintf(buf, sizeof buf, "%.*G", digits, x);
  return buf;
}

// Turns days since 1970-01-01 into a Gregorian date. Years are counted from 1 March, which puts
// the leap day last, and grouped in eras of 400 years or 146097 days. For z = 0: era 4, day of era
// 135080, year of era 369, day of year 306, which gives 1 January 1970.
void CivilFromDays(long long z, int& y, unsigned& m, unsigned& d) {
  z += 719468;
  // Division truncates toward zero, so negative days are shifted first to land in the era below.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so they need one year more.
  y = static_cast<int>(yy + (m <= 2));
}

std::string FormatDate(double days) {
  // Day 0 of the platform is 1899-12-30, which is 25569 days before 1970-01-01.
  double whole = std::floor(days);
  // The time is the fraction without its sign, also before day 0: -1.25 is 12/29/1899 6:00:00 AM,
  // not six hours earlier than that day.
  double fraction = std::fabs(days - std::trunc(days));
  long long seconds = std::llround(fraction * 86400.0);
  std::string out;
  char buf[64];
  // A pure time shows no date: 0.5 gives "12:00:00 PM". Exactly 0 has no time either and gives
  // "12/30/1899", so the text is not left empty.
  if (whole != 0 || seconds == 0) {
    int y;
    unsigned m, d;
    CivilFromDays(static_cast<long long>(std::trunc(days)) - 25569, y, m, d);
    std::snprintf(buf, sizeof buf, "%u/%u/%d", m, d, y);
    out = buf;
  }
  if (seconds != 0) {
    long long h = seconds / 3600, mi = (seconds / 60) % 60, s = seconds % 60;
    const char* ampm = h >= 12 ? "PM" : "AM";
    long long h12 = h % 12 == 0 ? 12 : h % 12;
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld %s", h12, mi, s, ampm);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

// Works in whole numbers, so no digit is lost through a Double: -12500 gives "-1.25".
std::string CurrencyText(std::int64_t scaled) {
  std::string sign = scaled < 0 ? "-" : "";
  // Negating as unsigned also works for the smallest 64-bit value, which has no positive
  // counterpart.
  unsigned long long a = scaled < 0 ? 0ull - static_cast<unsigned long long>(scaled)
                                    : static_cast<unsigned long long>(scaled);
  std::string out = sign + std::to_string(a / 10000);
  unsigned long long frac = a % 10000;
  if (frac != 0) {
    char buf[8];
    // The padding keeps zeros after the point: scaled 10050 leaves 50, written "0050" and cut to
    // "005", so the text is "1.005".
    std::snprintf(buf, sizeof buf, "%04llu", frac);
    std::string f = buf;
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out;
}

// Text of a number without the leading blank.
std::optional<std::string> NumberText(const Variant& v) {
  switch (v.Type()) {
    case VarType::Integer:
      return std::to_string(*v.Get<Integer>());
    case VarType::Long:
      return std::to_string(*v.Get<Long>());
    case VarType::Byte:
      return std::to_string(*v.Get<Byte>());
    case VarType::Single:
      return FormatDouble(*v.Get<Single>(), 7);
    case VarType::Double:
      return FormatDouble(*v.Get<Double>(), 15);
    case VarType::Currency:
      return CurrencyText(v.Get<CurrencyValue>()->scaled);
    default:
      return std::nullopt;
  }
}

}  // namespace

Integer RoundToInteger(double x) {
  double r = RoundHalfEven(x);
  // Checks after rounding: 32767.4 fits, 32767.5 becomes 32768 and overflows. The negated form
  // also catches NaN, for which both comparisons are false.
  if (!(r >= -32768.0 && r <= 32767.0)) Raise(kOverflow);
  return static_cast<Integer>(r);
}

Long RoundToLong(double x) {
  double r = RoundHalfEven(x);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) Raise(kOverflow);
  return static_cast<Long>(r);
}

Integer CInt(const Variant& v) {
  return RoundToInteger(ToDouble(v));
}
Long CLng(const Variant& v) {
  return RoundToLong(ToDouble(v));
}

Single CSng(const Variant& v) {
  double d = ToDouble(v);
  // Only a finite value too large for a Single overflows; an infinity passes through as infinity.
  if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) Raise(kOverflow);
  return static_cast<Single>(d);
}

Double CDbl(const Variant& v) {
  return ToDouble(v);
}

Byte CByte(const Variant& v) {
  double r = RoundHalfEven(ToDouble(v));
  // Rounding comes first here too: 254.5 gives 254, but 255.5 becomes 256 and overflows.
  if (!(r >= 0 && r <= 255)) Raise(kOverflow);
  return static_cast<Byte>(r);
}

Boolean CBool(const Variant& v) {
  if (const auto* s = v.Get<std::string>()) {
    std::string t = Trim(*s);
    std::string up;
    for (char c : t) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (up == "TRUE") return true;
    if (up == "FALSE") return false;
    if (auto n = ParseNumber(t)) return *n != 0;
    Raise(kTypeMismatch);
  }
  return ToDouble(v) != 0;
}

std::string CStr(const Variant& v) {
  // Takes all number types; the switch deals with the rest.
  if (auto n = NumberText(v)) return *n;
  switch (v.Type()) {
    case VarType::Empty:
      return {};
    case VarType::Null:
      Raise(kInvalidNull);
    case VarType::String:
      return *v.Get<std::string>();
    case VarType::Boolean:
      return *v.Get<Boolean>() ? "True" : "False";
    case VarType::Date:
      return FormatDate(v.Get<DateValue>()->days);
    case VarType::Error:
      return "Error " + std::to_string(v.Get<ErrorValue>()->code);
    case VarType::ByteArray: {
      const ByteArray& b = *v.Get<ByteArray>();
      return std::string(b.begin(), b.end());
    }
    default:
      Raise(kTypeMismatch);
  }
}

ObjectRef CObj(const Variant& v) {
  if (const auto* o = v.Get<ObjectRef>()) {
    if (!*o) Raise(kObjectNotSet);
    return *o;
  }
  Raise(kTypeMismatch);
}

std::string Str(const Variant& v) {
  // A text is read as a number first, so "5" gives " 5" and a text that is no number raises Type
  // mismatch.
  if (v.Type() == VarType::String) return Str(Variant(CDbl(v)));
  if (v.Type() == VarType::Boolean || v.Type() == VarType::Date || v.IsNull()) return CStr(v);
  // Empty has no number text of its own and goes through CDbl: 0, then "0", then " 0" with the
  // blank.
  std::string text = NumberText(v).value_or(CStr(Variant(CDbl(v))));
  if (text.empty() || text[0] != '-') text.insert(text.begin(), ' ');
  return text;
}

std::string Digits(long long n) {
  return std::to_string(n);
}

// Removes blanks only; a tab stays, and makes ParseNumber refuse the text.
std::string LTrim(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return std::string(s.substr(b));
}

std::string RTrim(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) {
  return LTrim(RTrim(s));
}

// The arithmetic is done in long long and checked before narrowing, so IMul(200, 200) raises
// Overflow for 40000 instead of wrapping.
Integer ICheck(long long value) {
  if (value < -32768 || value > 32767) Raise(kOverflow);
  return static_cast<Integer>(value);
}
Integer IAdd(long a, long b) {
  return ICheck(static_cast<long long>(a) + b);
}
Integer ISub(long a, long b) {
  return ICheck(static_cast<long long>(a) - b);
}
Integer IMul(long a, long b) {
  return ICheck(static_cast<long long>(a) * b);
}

// The Integer 5 equals the text "5.0", but the texts "5" and "5.0" differ. Empty counts as 0
// against a number.
bool VariantEquals(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return false;
  const bool aText = a.IsString(), bText = b.IsString();
  if (aText && bText) return *a.Get<std::string>() == *b.Get<std::string>();
  auto numberOf = [](const Variant& v) -> std::optional<double> {
    if (v.IsString()) return ParseNumber(*v.Get<std::string>());
    if (v.IsNumeric() || v.IsEmpty() || v.Type() == VarType::Date) return ToDouble(v);
    return std::nullopt;
  };
  // An empty text parses to no number, so its match with Empty must be settled before numberOf.
  if (aText && b.IsEmpty()) return a.Get<std::string>()->empty();
  if (bText && a.IsEmpty()) return b.Get<std::string>()->empty();
  auto x = numberOf(a), y = numberOf(b);
  // Objects, error values and byte arrays have no number, so they equal nothing here, not even
  // themselves.
  return x && y && *x == *y;
}

bool IsNumber(const Variant& v) {
  // Passing false keeps a text beyond the range of a Double from raising; it counts as a number,
  // though CDbl raises Overflow for it.
  if (v.IsString()) return ParseNumber(*v.Get<std::string>(), false).has_value();
  return v.IsNumeric() || v.IsEmpty() || v.Type() == VarType::Date;
}

// Null and objects, for which CStr raises, have cases of their own, so the default can leave the
// rest to it.
std::string Describe(const Variant& v) {
  switch (v.Type()) {
    case VarType::Empty:
      return "Empty";
    case VarType::Null:
      return "Null";
    case VarType::String:
      return "\"" + *v.Get<std::string>() + "\"";
    case VarType::Object: {
      const ObjectRef& o = *v.Get<ObjectRef>();
      return o ? "<" + o->TypeName() + ">" : "Nothing";
    }
    case VarType::ByteArray:
      return "<" + std::to_string(v.Get<ByteArray>()->size()) + " bytes>";
    default:
      return CStr(v);
  }
}

}  // namespace vb
