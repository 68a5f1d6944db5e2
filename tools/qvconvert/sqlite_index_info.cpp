/*
 * Clones an index by copying, its descending columns included.
 */
#include "tools/qvconvert/sqlite_index_info.h"

CQVObjectInfo* CQVSqliteIndexInfo::Clone(int) { return new CQVSqliteIndexInfo(*this); }
