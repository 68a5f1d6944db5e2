/*
 * Lets a table type leave out trigger support: without overrides the check answers 0 and the rest
 * are no-ops.
 */
#include "core/table.h"

CQVTable::~CQVTable() = default;

int CQVTable::IsExistTrigger(const std::u16string&) { return 0; }
void CQVTable::CreateInsertTrigger(const std::u16string&, int) {}
void CQVTable::CreateUpdateTrigger(const std::u16string&, int) {}
void CQVTable::CreateDeleteTrigger(const std::u16string&, int) {}
void CQVTable::DropTrigger(const std::u16string&) {}
