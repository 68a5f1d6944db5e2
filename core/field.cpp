/*
 * Supplies the live column's fallback behaviour for engines without column collations.
 */
#include "core/field.h"

CQVField::~CQVField() = default;

std::u16string CQVField::GetFieldCollation() { return {}; }
int CQVField::SetFieldCollation(const std::u16string&, int) { return 1; }
