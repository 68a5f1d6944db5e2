// What a host reads and sets of the MySQL engine's own descriptions beyond the engine-neutral
// classes: a column's MySQL type text, comment and ENUM/SET values, the FULLTEXT and SPATIAL
// kinds of an index and the prefix length of an index column, the statement that changes a
// column's comment, and the MySQL query description a view object works on.
//
// Descriptions of the live engine and of the dump writer (whose classes derive from the live
// ones) have them. A description of another engine (a host's own), or null, has none: the
// readers give std::nullopt, false or 0, the setters return false and change nothing.
#pragma once

#include <optional>
#include <string>

#include "base/qv_defs.h"

class CQVFieldInfo;
class CQVFilterItemInfo;
class CQVIndexFieldInfo;
class CQVIndexInfo;
class CQVMySQLQueryInfo;
class CQVQueryInfo;
class CQVTableInfo;

// The column's type as CREATE TABLE writes it, without NULL, DEFAULT, AUTO_INCREMENT and the
// like: "INT(11) UNSIGNED", "VARCHAR(20)", "ENUM('a','b')", "DATETIME(6)".
QV_EXPORT std::optional<std::u16string> QVMySQLBuildTypeString(CQVFieldInfo* column);

// The column's comment; empty for none.
QV_EXPORT std::optional<std::u16string> QVMySQLGetFieldComment(CQVFieldInfo* column);

// Whether the server computes the column from an expression (a VIRTUAL or STORED generated
// column): a row is written without it.
QV_EXPORT bool QVMySQLIsGeneratedColumn(CQVFieldInfo* column);

// Sets the value list of an ENUM or SET column as it stands between the type's parentheses,
// each value a quoted literal: 'a','b'.
QV_EXPORT bool QVMySQLSetSQLTypeValues(CQVFieldInfo* column, const std::u16string& values);

// Whether the index is a FULLTEXT or a SPATIAL one.
QV_EXPORT bool QVMySQLGetFullText(CQVIndexInfo* index);
QV_EXPORT bool QVMySQLGetSpatial(CQVIndexInfo* index);

// The length of an index column's prefix (the leading characters of the column the index
// holds); 0 for the whole column.
QV_EXPORT int QVMySQLGetSubPart(CQVIndexFieldInfo* item);
QV_EXPORT bool QVMySQLSetSubPart(CQVIndexFieldInfo* item, int length);

// "ALTER TABLE `t` CHANGE COLUMN `c` `c` <the column's definition>" with the comment replaced:
// the statement that gives the table's column (found by name, without regard to case) a new
// comment and keeps the rest of its definition. std::nullopt when the table has no MySQL
// column of that name.
QV_EXPORT std::optional<std::u16string> QVMySQLColumnCommentStatement(CQVTableInfo* table, const std::u16string& column,
                                                                      const std::u16string& comment);

// The MySQL query description for GetDBQuery: the query itself when it is one; else null.
QV_EXPORT CQVMySQLQueryInfo* QVMySQLGetQueryInfo(CQVQueryInfo* query);

// A condition of a MySQL row filter given as SQL text (a host's --where, say), owned by the
// caller: the row cursor puts it, in parentheses, into every statement of a read, joined with
// AND to the filter's other conditions and to the key bounds of its chunks. The host checks the
// text first: it must be one condition of the table's rows, as the user meant it.
QV_EXPORT CQVFilterItemInfo* QVMySQLCreateConditionText(const std::u16string& text);
