// The key text that the change triggers write into history_store, read back into the key
// columns' values.
//
// The triggers build the text by concatenating, per key column c in key order, "<c>", the raw
// value and "</c>"; a nullable column holding NULL gives "<c null=\"1\"/>" instead. A value may
// itself hold "<", ">" and "/", so the text is read by the known column order: each value
// runs from its opening tag to a closing tag "</c>" of its own column that is followed by the
// opening (or NULL marker) of the next expected column, or by the end of the text for the last
// column. A key of one column is therefore always exact. With more columns, a value that holds
// "</c><next>" can leave more than one way to split the text; such a text is refused
// (ToolError) rather than guessed at, as is a text that does not match the columns at all.
#pragma once

#include <optional>
#include <string>
#include <vector>

// One value per column, in the columns' order; nullopt stands for NULL.
using KeyValues = std::vector<std::optional<std::u16string>>;

KeyValues ParseKeyText(const std::u16string& text, const std::vector<std::u16string>& columns);
