// Statements that complete a copied table after CREATE TABLE, for what the engine's table
// statement does not carry: the comments of the table and its columns, and the next value of
// its auto-increment column.
#pragma once

#include <string>

class CQVTableInfo;

// "ALTER TABLE `t` COMMENT = '...'" for the table's own comment (empty `column`), else the
// CHANGE COLUMN that restates the column of `table` (a MySQL description) with its comment.
std::u16string CommentStatement(CQVTableInfo* table, const std::u16string& column, const std::u16string& comment);

// "ALTER TABLE `t` AUTO_INCREMENT = n".
std::u16string AutoIncrementStatement(const std::u16string& table, unsigned long long next);
