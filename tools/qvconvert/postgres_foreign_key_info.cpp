/*
 * Copies a foreign key whole, whatever the argument; the caller owns it.
 */
#include "tools/qvconvert/postgres_foreign_key_info.h"

CQVObjectInfo* CQVPostgresForeignKeyInfo::Clone(int) { return new CQVPostgresForeignKeyInfo(*this); }
