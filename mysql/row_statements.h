// The statements of the live row cursor, built as text from a MySQLRowLayout so they can be
// checked without a server: the select list, the count and window statements, the SELECT of
// each chunk of a read, the prepared INSERT, bulk INSERT and UPDATE with their parameter
// markers, the DELETE of one row, and the literal statements that repeat or reverse a change.
// Names go between backquotes (backquotes inside doubled), values in as literals.
#pragma once

#include <cstddef>
#include <string>

#include "base/qv_defs.h"
#include "mysql/row_layout.h"
#include "mysql/version.h"

class CQVFilterInfo;
class CQVVariant;

namespace qv {

// The select list: "*" when the table has no spatial and no FLOAT column; otherwise every
// column between backquotes joined by ", ", each spatial one as its text with its SRID
// (ST_AsText, ST_SRID), each FLOAT one as a DOUBLE ("`f` + 0e0"), which has the digits that
// give the FLOAT back exactly.
QV_EXPORT std::u16string MySQLSelectList(const MySQLRowLayout& layout);

// The WHERE text of a filter: its BuildQuery text when it has conditions, else empty.
QV_EXPORT std::u16string MySQLFilterClause(CQVFilterInfo* filter);
// The filter's own SQL text when it uses one ("UseSQLQuery" set, text not empty), else empty.
QV_EXPORT std::u16string MySQLFilterSQL(CQVFilterInfo* filter);

// "SELECT count(*) FROM `t`" with " WHERE %s" for a filter clause, " ORDER BY `c` ASC|DESC" for a
// sort column (-1: none).
QV_EXPORT std::u16string MySQLCountStatement(const MySQLRowLayout& layout, const std::u16string& where, int sortColumn,
                                             int ascending);

// The window form: "SELECT <list> FROM `t`", " WHERE %s" for a filter clause, " ORDER BY %s ASC"
// for a non-empty order expression (as given), " LIMIT %d, %d".
QV_EXPORT std::u16string MySQLWindowStatement(const MySQLRowLayout& layout, const std::u16string& where, long offset,
                                              int count, const std::u16string& order);

// Whether the chunks of the request page by key ("ORDER BY <key> LIMIT <n>", each after the
// last key read); otherwise the rows come from one statement without LIMIT, streamed chunk by
// chunk when chunked.
QV_EXPORT bool MySQLChunksPageByKey(const MySQLRowLayout& layout, const MySQLChunkRequest& request);

// The SELECT of one chunk. Paging by key (chunked, no sort column, a key that continues):
// the first chunk "ORDER BY `a`, `b` LIMIT 0, <n>", the following ones continue after the last
// key read: "WHERE `k` > <last> ORDER BY `k` LIMIT <n>" for one column, for more
// "WHERE `a` >= <a> AND (`a` > <a> OR `a` = <a> AND `b` > <b>) ORDER BY `a`, `b` LIMIT <n>"
// (with a filter clause: "WHERE (<filter>) AND ..."). The values are the ones read, so they
// compare in the key's own collation (binary ones as bytes). Otherwise one statement for
// the whole read: a sort column orders by itself (then by the key, so rows of equal sort
// values keep one order), and no LIMIT: never windows by offset, which skip rows when rows
// before them are deleted and cost time in the square of the table's size.
QV_EXPORT std::u16string MySQLChunkStatement(const MySQLRowLayout& layout, const MySQLChunkRequest& request);

// "INSERT INTO `t` (`a`,`b`) VALUES (?,?);" with ST_GeomFromText(?, ?) for a spatial column
// (GeomFromText(?, ?) on servers below 5.7), bound with its well-known text and its SRID.
QV_EXPORT std::u16string MySQLInsertStatement(const MySQLRowLayout& layout, const CQVMySQLVersion& version);
// "INSERT INTO `t` (`a`,`b`) VALUES (?,?), (?,?);": `rows` groups, separated by ",".
QV_EXPORT std::u16string MySQLBulkInsertStatement(const MySQLRowLayout& layout, const CQVMySQLVersion& version,
                                                  size_t rows);

// "UPDATE `t` SET `a`=?,`b`=? WHERE `k`=?;": the selected columns in the SET list, the key
// columns in the WHERE list ("<=>" for a nullable one, so a NULL key value finds its row);
// without key columns the WHERE list holds every column and the statement ends in "LIMIT 1".
QV_EXPORT MySQLUpdatePlan MySQLUpdateStatement(const MySQLRowLayout& layout, const CQVMySQLVersion& version);

// "DELETE FROM `t` WHERE `k`=<literal> AND `n` IS NULL;" over the key columns, or over every
// column (then with " LIMIT 1") when there are none. `values` holds one value per column.
QV_EXPORT std::u16string MySQLDeleteStatement(const MySQLRowLayout& layout, const CQVVariant* values);

// Literal statements that repeat or reverse a change, for the synchronisation log.
// "INSERT INTO `t` (`a`,`b`) VALUES (<literals>);"
QV_EXPORT std::u16string MySQLDiffInsert(const MySQLRowLayout& layout, const CQVVariant* values);
// "UPDATE `t` SET <non-auto-increment columns> WHERE <every column by its before-edit value>;"
// and the texts kept for the reverse.
QV_EXPORT std::u16string MySQLDiffUpdate(const MySQLRowLayout& layout, const CQVVariant* before,
                                         const CQVVariant* after, MySQLKeptTexts* kept);
// "DELETE FROM `t` WHERE <every column by its value>;"
QV_EXPORT std::u16string MySQLDiffDelete(const MySQLRowLayout& layout, const CQVVariant* values);
// The update that undoes the last one: WHERE every column has its new value, SET the
// non-auto-increment columns back.
QV_EXPORT std::u16string MySQLDiffReverseUpdate(const MySQLRowLayout& layout, const MySQLKeptTexts& kept);

// "SELECT AUTO_INCREMENT FROM information_schema.TABLES WHERE table_schema='%s' AND
// table_name='%s'" with both names quoted for a string literal.
QV_EXPORT std::u16string MySQLAutoIncrementStatement(const std::u16string& database, const std::u16string& table);

}  // namespace qv
