/*
 * Holds one SQL condition as text and hands it out bracketed.
 */
#include "mysql/condition_text_item.h"

#include <utility>

CQVMySQLConditionTextItem::CQVMySQLConditionTextItem(std::u16string text) : text_(std::move(text)) {}

// Unbracketed, a=1 OR b=2 followed by AND c=3 would group as a=1 OR (b=2 AND c=3).
std::u16string CQVMySQLConditionTextItem::BuildQuery() { return u"(" + text_ + u")"; }

CQVFilterItemInfo* CQVMySQLConditionTextItem::Clone() const { return new CQVMySQLConditionTextItem(*this); }
