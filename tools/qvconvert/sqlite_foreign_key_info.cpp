/*
 * Clones a foreign key through its copy constructor, ignoring the argument.
 */
#include "tools/qvconvert/sqlite_foreign_key_info.h"

CQVObjectInfo* CQVSqliteForeignKeyInfo::Clone(int) { return new CQVSqliteForeignKeyInfo(*this); }
