/*
 * Holds a fixed condition text and returns it in parentheses, so surrounding operators cannot
 * split it.
 */
#include "tools/qvconvert/condition_text_item.h"

#include <utility>

ConditionTextItem::ConditionTextItem(std::u16string text) : text_(std::move(text)) {}

std::u16string ConditionTextItem::BuildQuery() { return u"(" + text_ + u")"; }

CQVFilterItemInfo* ConditionTextItem::Clone() const { return new ConditionTextItem(*this); }
