/*
 * Gives the optional cursor operations defaults that do nothing or return zero or empty text; the
 * bulk row list is the only state.
 */
#include "core/recordset.h"

#include <utility>

CQVRecordset::~CQVRecordset() = default;

void CQVRecordset::Create(CQVTable*, CQVFilterInfo*, long, int, const std::u16string&) {}
long CQVRecordset::GetAutoincrementValue() { return 0; }
std::u16string CQVRecordset::getDiffQuery(QUERY_TYPE) { return {}; }

// Replaces the previous list without freeing its row arrays.
int CQVRecordset::SetEntries(std::vector<CQVVariant*> entries) {
  entries_ = std::move(entries);
  return 0;
}

void CQVRecordset::ClearEntries() { entries_.clear(); }
void CQVRecordset::RefreshRecordset() {}
void CQVRecordset::SetQuantizationParameters(unsigned) {}
int CQVRecordset::QueryReserved1() { return 0; }
