/*
 * Copies an index whole, whatever the argument; the caller owns it.
 */
#include "tools/qvconvert/postgres_index_info.h"

CQVObjectInfo* CQVPostgresIndexInfo::Clone(int) { return new CQVPostgresIndexInfo(*this); }
