// CHECK constraints of a MySQL database, which the engine's descriptions of tables do not
// carry: read from the server's information_schema and added to each copied table once its
// rows are in (a column's own check, as MariaDB keeps the json_valid check of a JSON column,
// comes back as a constraint of the table with the same name and condition).
#pragma once

#include <string>

#include "mysql/version.h"

// The query giving table name, constraint name and condition of every CHECK constraint of the
// current database, for a server of `version`; empty for a server that keeps none (MariaDB
// before 10.2.1, MySQL before 8.0.16).
std::u16string CheckConstraintQuery(const CQVMySQLVersion& version);

// "ALTER TABLE `table` ADD CONSTRAINT `name` CHECK (condition)".
std::u16string AddCheckStatement(const std::u16string& table, const std::u16string& name,
                                 const std::u16string& condition);
