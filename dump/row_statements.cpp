#include "dump/row_statements.h"

#include <new>
#include <stdexcept>

#include "core/format.h"
#include "core/variant.h"
#include "engine/mysql_exception.h"
#include "mysql/name_quoting.h"
#include "mysql/value_literal.h"

namespace qv {
namespace {

constexpr char16_t kInsertInto[] = u"INSERT INTO `%s` (";
constexpr char16_t kValuesOneRow[] = u") VALUES (";
constexpr char16_t kValuesBulk[] = u") VALUES ";

// "INSERT INTO `t` (`a`,`b`" without what follows the column list.
void AppendInsertHead(const std::u16string& table, const std::vector<std::u16string>& columns,
                      std::u16string& out) {
  out += Format(kInsertInto, QuoteName(table).c_str());
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) out += u',';
    out += u'`';
    out += QuoteName(columns[i]);
    out += u'`';
  }
}

// Engine number of a missing row.
constexpr int kInvalidArgument = 7;

void AppendValues(const CQVVariant* values, size_t count, std::u16string& out) {
  if (!values && count) throw CQVMySQLException(kInvalidArgument);
  for (size_t i = 0; i < count; ++i) {
    if (i) out += u',';
    AppendValueLiteral(values[i], out);
  }
}

// Runs a statement builder; running out of memory is the engine's -3.
template <class Build>
std::u16string Built(Build build) {
  std::u16string out;
  try {
    build(out);
  } catch (const std::bad_alloc&) {
    ThrowOutOfMemory();
  } catch (const std::length_error&) {
    ThrowOutOfMemory();
  }
  return out;
}

}  // namespace

std::u16string DumpRowStatement(const std::u16string& table, const std::vector<std::u16string>& columns,
                                const CQVVariant* values) {
  return Built([&](std::u16string& out) {
    AppendInsertHead(table, columns, out);
    out += kValuesOneRow;
    AppendValues(values, columns.size(), out);
    out += u");";
  });
}

std::u16string DumpBulkStatement(const std::u16string& table, const std::vector<std::u16string>& columns,
                                 const std::vector<CQVVariant*>& rows) {
  if (rows.empty()) return {};
  return Built([&](std::u16string& out) {
    AppendInsertHead(table, columns, out);
    out += kValuesBulk;
    for (size_t r = 0; r < rows.size(); ++r) {
      if (r) out += u',';
      out += u'(';
      AppendValues(rows[r], columns.size(), out);
      out += u')';
    }
    out += u';';
  });
}

}  // namespace qv
