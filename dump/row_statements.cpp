/*
 * Builds the text of the dump's INSERT statements: DumpInsertHead makes the part up to VALUES, and
 * AppendDumpRowValues adds one group in brackets, choosing each value's form through
 * AppendDumpRowValue. A value becomes the keyword DEFAULT, a geometry call or a plain literal.
 * DumpComputedDefault supplies the text by which a computed default is recognised.
 */
#include "dump/row_statements.h"

#include <new>
#include <stdexcept>

#include "base/format.h"
#include "base/text.h"
#include "core/variant.h"
#include "engine/mysql_exception.h"
#include "mysql/name_quoting.h"
#include "mysql/row_layout.h"
#include "mysql/value_literal.h"

namespace qv {
namespace {

constexpr char16_t kInsertInto[] = u"INSERT INTO `%s` (";
constexpr char16_t kValues[] = u") VALUES ";
constexpr char kDefaultKeyword[] = "DEFAULT";
constexpr char16_t kSpatialLiteral[] = u"ST_GeomFromText(%s)";
constexpr char16_t kSpatialLiteralWithSrid[] = u"ST_GeomFromText(%s,%lu)";

bool HoldsComputedDefault(const CQVVariant& value, const std::u16string& computed) {
  // An empty text means the column has no computed default; without this test an empty string
  // value could match it and be written as DEFAULT.
  if (computed.empty()) return false;
  const char16_t* text = value.GetWideString();
  return text && EqualsNoCase(text, computed);
}

}  // namespace

std::string DumpInsertHead(const std::u16string& table, const std::vector<std::u16string>& columns) {
  std::u16string head = Format(kInsertInto, QuoteName(table).c_str());
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) head += u',';
    head += u'`';
    head += QuoteName(columns[i]);
    head += u'`';
  }
  head += kValues;
  return Utf16ToUtf8(head);
}

void AppendDumpSpatialValue(const CQVVariant& value, std::string& out) {
  unsigned length = 0;
  const char* data = value.GetData(length);
  // A value without data has no geometry text to split and takes the plain literal path.
  if (!data) {
    AppendValueLiteralUtf8(value, out);
    return;
  }
  // A binary value is read as UTF-8 bytes; others use their wide text when there is one.
  const char16_t* wide = value.GetType() == DataTypeBinary ? nullptr : value.GetWideString();
  const MySQLSpatialText spatial =
      SplitSpatialText(wide ? std::u16string(wide) : Utf8ToUtf16(std::string_view(data, length)));
  CQVVariant wkt;
  wkt.SetWideString(spatial.wkt, DataTypeString);
  std::u16string literal;
  AppendQuotedLiteral(wkt, literal);
  // An srid of 0 leaves out the second argument; for the literal L, 4326 gives
  // ST_GeomFromText(L,4326).
  out += Utf16ToUtf8(spatial.srid ? Format(kSpatialLiteralWithSrid, literal.c_str(), spatial.srid)
                                  : Format(kSpatialLiteral, literal.c_str()));
}

void AppendDumpRowValues(const CQVVariant* values, size_t count, std::string& out,
                         const std::u16string* computedDefaults, const unsigned char* spatial) {
  // The two rule arrays may be null; when given, they need count elements, like values.
  if (!values && count) throw CQVMySQLException(EngineErrors::InvalidArgument);
  out += '(';
  // The index cannot decide about the comma: if column 0 is generated, column 1 is the first value
  // written.
  bool first = true;
  for (size_t i = 0; i < count; ++i) {
    // A generated column has no value in the statement: the server computes it.
    if (spatial && spatial[i] == kGeneratedColumn) continue;
    if (!first) out += ',';
    first = false;
    AppendDumpRowValue(values[i], out, computedDefaults ? &computedDefaults[i] : nullptr, spatial ? spatial[i] : 0);
  }
  out += ')';
}

void AppendDumpRowValue(const CQVVariant& value, std::string& out, const std::u16string* computed, unsigned char flag) {
  if (flag == kGeneratedColumn) return;
  // Tested before the spatial flag, so a computed default is not wrapped as geometry text.
  if (computed && HoldsComputedDefault(value, *computed))
    out += kDefaultKeyword;
  else if (flag)
    AppendDumpSpatialValue(value, out);
  else
    AppendValueLiteralUtf8(value, out);
}

std::u16string DumpComputedDefault(CQVFieldInfo* column) {
  if (!column) return {};
  // The same test as the live row writer's, so both sides treat such a value alike.
  MySQLRowLayout layout = MakeMySQLRowLayout(u"", {column}, {});
  // One column went into the layout, so front() is that column's entry.
  return std::move(layout.columns.front().expressionDefault);
}

}  // namespace qv
