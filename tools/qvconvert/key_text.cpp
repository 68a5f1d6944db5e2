/*
 * Splits a key text into its column values by trying the closing tags that could end each value.
 * ParseKeyText settles a key of one column directly and gives longer keys to the recursive Parse,
 * which counts the readings it finds. Exactly one reading is accepted; none or several end in a
 * ToolError.
 */
#include "tools/qvconvert/key_text.h"

#include "base/text.h"
#include "tools/qvconvert/tool_error.h"

namespace {

std::u16string Open(const std::u16string& column) { return u"<" + column + u">"; }
std::u16string Close(const std::u16string& column) { return u"</" + column + u">"; }
std::u16string NullMarker(const std::u16string& column) { return u"<" + column + u" null=\"1\"/>"; }

bool StartsAt(const std::u16string& text, size_t at, const std::u16string& part) {
  // `at` must not lie past the end of the text, or compare throws. Parse keeps to this by
  // advancing just over text it has matched.
  return text.compare(at, part.size(), part) == 0;
}

// Counts the ways (up to 2) the text from `at` reads as columns[index...]; the first way found
// is kept in `values`.
int Parse(const std::u16string& text, size_t at, const std::vector<std::u16string>& columns, size_t index,
          KeyValues& values) {
  if (index == columns.size()) return at == text.size() ? 1 : 0;
  const std::u16string& column = columns[index];
  // The marker and the opening tag cannot both match, since a space follows the name in one and
  // ">" in the other.
  if (StartsAt(text, at, NullMarker(column))) {
    KeyValues rest = values;
    rest[index].reset();
    int ways = Parse(text, at + NullMarker(column).size(), columns, index + 1, rest);
    if (ways > 0) values = rest;
    return ways;
  }
  const std::u16string open = Open(column), close = Close(column);
  if (!StartsAt(text, at, open)) return 0;
  const size_t begin = at + open.size();
  int ways = 0;
  // For columns a and b, "<a>x</a><b>y</a><b>z</b>" reads with a as "x" or as "x</a><b>y". Both
  // closing tags of a lead to a full reading, so the count reaches 2 and the search stops.
  for (size_t end = text.find(close, begin); end != std::u16string::npos && ways < 2; end = text.find(close, end + 1)) {
    // Each try works on a copy, so a failed one leaves the caller's values as they were.
    KeyValues attempt = values;
    attempt[index] = text.substr(begin, end - begin);
    const int found = Parse(text, end + close.size(), columns, index + 1, attempt);
    if (found > 0 && ways == 0) values = attempt;
    ways += found;
  }
  return ways;
}

}  // namespace

KeyValues ParseKeyText(const std::u16string& text, const std::vector<std::u16string>& columns) {
  if (columns.empty()) throw ToolError("a key text needs at least one key column");
  // The values start as NULL, which is why the one-column marker below can return them unchanged.
  KeyValues values(columns.size());
  if (columns.size() == 1) {
    // One column: the text is its NULL marker, or its value between its opening tag and the
    // closing tag that ends the text (one way only), as the general reading below finds.
    const std::u16string& column = columns[0];
    const size_t open = column.size() + 2, close = column.size() + 3;
    if (text == NullMarker(column)) return values;
    // The length is checked first so that the two tags cannot overlap. For column id the tags take
    // 4 and 5 characters, so "<id>7</id>" leaves one character from position 4. A "</id>" inside
    // the value stays part of it.
    if (text.size() >= open + close && text.compare(0, 1, u"<") == 0 && text.compare(1, column.size(), column) == 0 &&
        text[open - 1] == u'>' && text.compare(text.size() - close, 2, u"</") == 0 &&
        text.compare(text.size() - close + 2, column.size(), column) == 0 && text.back() == u'>') {
      values[0] = text.substr(open, text.size() - open - close);
      return values;
    }
  }
  const int ways = Parse(text, 0, columns, 0, values);
  if (ways == 0) throw ToolError("the key text " + qv::Utf16ToUtf8(text) + " does not match the key columns");
  if (ways > 1)
    throw ToolError("the key text " + qv::Utf16ToUtf8(text) +
                    " can be read in more than one way (a key value holds a closing tag); it is not applied");
  return values;
}
