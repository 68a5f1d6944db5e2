/*
 * Supplies the do-nothing defaults that a concrete table set inherits unless it overrides them.
 */
#include "core/table_set.h"

CQVTableSet::~CQVTableSet() = default;

int CQVTableSet::TruncateTable(const std::u16string&) { return 1; }
std::u16string CQVTableSet::PrepareTableName(const std::u16string& name) { return name; }
std::u16string CQVTableSet::GetReserved1() { return {}; }
