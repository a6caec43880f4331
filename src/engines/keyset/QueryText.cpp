#include "engines/keyset/QueryText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "base/Text.h"
#include "interfaces/DatabaseEngine.h"
#include "vb/Error.h"

namespace outside::keyset {

namespace {

constexpr const char* kDatabaseSource = "Database";

bool IsBlank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view Trimmed(std::string_view t) {
  while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && (IsBlank(t.back()) || t.back() == ';')) t.remove_suffix(1);
  return t;
}

// A table name as a query writes it: letters, digits and '_', or in double quotes.
bool IsTableName(std::string_view t) {
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
    return t.size() > 2 && t.substr(1, t.size() - 2).find('"') == std::string_view::npos;
  if (t.empty() || std::isdigit(static_cast<unsigned char>(t.front()))) return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

}  // namespace

std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

std::string QuotedName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += (c == '"') ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::optional<PlainSelect> AsPlainSelect(std::string_view query) {
  const std::string_view q = Trimmed(query);
  if (q.size() < 7 || !EqualsNoCase(q.substr(0, 6), "SELECT") || !IsBlank(q[6]))
    return std::nullopt;
  for (std::size_t i = 7; i + 5 < q.size(); ++i) {
    if (!IsBlank(q[i - 1]) || !EqualsNoCase(q.substr(i, 4), "FROM") || !IsBlank(q[i + 4])) continue;
    const std::string_view list = Trimmed(q.substr(7, i - 7));
    const std::string_view table = Trimmed(q.substr(i + 5));
    if (list.empty() || !IsTableName(table)) return std::nullopt;
    return PlainSelect{std::string(list), std::string(table)};
  }
  return std::nullopt;
}

bool ExactNumber(const vb::Variant& value, std::optional<double>& number) {
  number.reset();
  if (!vb::IsNumber(value)) return true;
  try {
    number = vb::CDbl(value);
  } catch (const vb::Error&) {
    return false;
  }
  constexpr double kExact = 9007199254740992.0;  // 2^53
  return std::isfinite(*number) && std::fabs(*number) < kExact;
}

vb::Variant IntegerCell(long long value) {
  if (value >= std::numeric_limits<vb::Long>::min() &&
      value <= std::numeric_limits<vb::Long>::max())
    return vb::Variant(static_cast<vb::Long>(value));
  return vb::Variant(static_cast<vb::Double>(value));
}

void RaiseNoRows(const std::string& query, const std::string& on) {
  vb::Raise(dao::kInvalidOperation,
            "Invalid operation: \"" + query + "\" on " + on + " is not a query that returns rows.",
            kDatabaseSource);
}

void RaiseTransactionOpen(const std::string& on) {
  vb::Raise(dao::kInvalidOperation,
            "Invalid operation: a transaction is already open on " + on + ".", kDatabaseSource);
}

void RaiseNoTransaction(const std::string& on) {
  vb::Raise(dao::kNoTransaction,
            "You tried to commit or rollback a transaction without first beginning a "
            "transaction on " +
                on + ".",
            kDatabaseSource);
}

}  // namespace outside::keyset
