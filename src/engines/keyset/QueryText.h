#pragma once
// The texts that the engines over SQL servers and files build and read alike: quoted names, the
// plain query over one table, a selection by a number put into a query, and the descriptions of
// the errors that such an engine raises the same way. For the engines' folders only.

#include "engines/Wiring.h"

#include <optional>
#include <string>
#include <string_view>

#include "vb/Variant.h"

namespace outside::keyset {

// `text` in single quotes, as the descriptions name files, tables and columns.
std::string Quoted(const std::string& text);

// `name` in double quotes with every double quote in it doubled: an SQL identifier.
std::string QuotedName(const std::string& name);

// "SELECT <list> FROM <table>" and nothing else (blanks around, a ';' at the end aside): the
// list and the table as written. The table is a name of letters, digits and '_' that does not
// start with a digit, or a name in double quotes without one inside.
struct PlainSelect {
  std::string list, table;
};
std::optional<PlainSelect> AsPlainSelect(std::string_view query);

// The number a cell must hold to equal the text `value` by vb::VariantEquals, in `number`
// (reset when the text is no number). False when that can't be put into a query exactly: the
// number overflows (the comparison itself raises, so every row is to see it), is not finite, or
// lies where a Double can't tell it from its neighbours (2^53 and beyond).
bool ExactNumber(const vb::Variant& value, std::optional<double>& number);

// An integer cell as the engines give it: a Long, a Double beyond 32 bits.
vb::Variant IntegerCell(long long value);

// 3219: `query` run on `on` (the database as descriptions name it) returns no rows.
[[noreturn]] void RaiseNoRows(const std::string& query, const std::string& on);
// 3219: BeginTrans while a transaction is open on `on`.
[[noreturn]] void RaiseTransactionOpen(const std::string& on);
// 3034: CommitTrans or Rollback without a transaction on `on`.
[[noreturn]] void RaiseNoTransaction(const std::string& on);

}  // namespace outside::keyset
