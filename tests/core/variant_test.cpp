#include "core/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/enums.h"
#include "core/serializer.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "tests/support/memory_store.h"

namespace {

// Returns a marker for a null pointer, because building a std::u16string from null is undefined.
// The copy ends at the first zero unit, so text after an embedded zero would not show here.
std::u16string Wide(const CQVVariant& v) {
  const char16_t* w = v.GetWideString();
  return w ? std::u16string(w) : std::u16string(u"<null>");
}

// GetData reports the length through n and the copy takes exactly n bytes, so zeros inside the
// data survive: "a\0b" comes back as three bytes.
std::string Bytes(const CQVVariant& v) {
  unsigned n = 0;
  const char* d = v.GetData(n);
  return d ? std::string(d, n) : std::string("<null>");
}

// The marker keeps a value without auxiliary data apart from one whose auxiliary data has some
// other content.
std::string Aux(const CQVVariant& v) {
  unsigned n = 0;
  const char* a = v.GetAuxData(n);
  return a ? std::string(a, n) : std::string("<none>");
}

CQVVariant Text(const char* bytes, int code, int kind) { return CQVVariant(bytes, code, kind); }

// Shares its name with the reader above and is told apart by its arguments: text and a kind build
// a value, a variant alone is read.
CQVVariant Wide(const std::u16string& text, int kind) {
  CQVVariant v;
  v.SetWideString(text, kind);
  return v;
}

CQVVariant Binary(const std::string& bytes) {
  CQVVariant v;
  v.SetBinary(bytes.data(), static_cast<unsigned>(bytes.size()), DataTypeBinary);
  return v;
}

// Works on its own parameter, so a caller's named value stays unchanged. Returning the parameter
// moves it, which keeps the auxiliary bytes; a copy construction at that point would drop them.
CQVVariant WithAux(CQVVariant v, const std::string& aux) {
  v.SetAuxData(aux.data(), static_cast<unsigned>(aux.size()));
  return v;
}

}  // namespace

TEST(Variant, DefaultIsNullLatin1WithoutKind) {
  CQVVariant v;
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.GetType(), -1);
  EXPECT_EQ(v.GetCharSet(), CharSetLATIN1);
  EXPECT_EQ(v.GetLength(), 0u);
  EXPECT_EQ(v.GetData(), nullptr);
  EXPECT_EQ(v.GetWideString(), nullptr);
  EXPECT_EQ(v.GetString(CharSetUTF8), nullptr);
  // Starts at 7 so that the zero expected below must have been written by GetAuxData.
  unsigned auxLength = 7;
  EXPECT_EQ(v.GetAuxData(auxLength), nullptr);
  EXPECT_EQ(auxLength, 0u);
  EXPECT_EQ(v.ToDouble(), 0.0);
  EXPECT_EQ(v.ToFloat(), 0.0f);
}

TEST(Variant, NullInputKeepsKindAndCode) {
  // Begins with real text, so the null input has to clear an old value and not just leave a fresh
  // one as it was.
  CQVVariant v(u"previous");
  EXPECT_EQ(v.SetString(nullptr, CharSetCP1251, DataTypeDateTime), 1);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.GetType(), DataTypeDateTime);
  EXPECT_EQ(v.GetCharSet(), CharSetCP1251);
  EXPECT_EQ(v.GetWideString(), nullptr);

  EXPECT_EQ(v.SetWideString(nullptr, DataTypeBoolean), 1);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.GetType(), DataTypeBoolean);
  EXPECT_EQ(v.GetCharSet(), CharSetUTF16);

  // The length of 5 has no effect here: the null pointer alone decides that the value is NULL.
  EXPECT_EQ(v.SetBinary(nullptr, 5, DataTypeBinary), 1);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.GetCharSet(), CharSetASCII);
}

TEST(Variant, EmptyTextIsNotNull) {
  CQVVariant narrow("", CharSetLATIN1, DataTypeString);
  CQVVariant wide(u"");
  for (CQVVariant* v : {&narrow, &wide}) {
    EXPECT_FALSE(v->IsNull());
    EXPECT_EQ(v->GetLength(), 0u);
    ASSERT_NE(v->GetWideString(), nullptr);
    EXPECT_EQ(v->GetWideString()[0], u'\0');
  }
  // Kind and code are the same on both sides, so the difference comes from NULL against empty text
  // alone.
  EXPECT_TRUE(narrow != CQVVariant(nullptr, CharSetLATIN1, DataTypeString));
  // One side is LATIN1 and the other UTF-16, yet two empty texts of the same kind are equal.
  EXPECT_TRUE(narrow == wide);
}

TEST(Variant, StoresBytesWithTheirTerminator) {
  CQVVariant text("ab", CharSetCP1250, DataTypeString);
  EXPECT_EQ(text.GetLength(), 2u);
  EXPECT_EQ(text.GetData()[2], '\0');

  CQVVariant wide(u"ab");
  EXPECT_EQ(wide.GetType(), DataTypeString);
  EXPECT_EQ(wide.GetCharSet(), CharSetUTF16);
  // The length counts bytes, not characters: two char16_t units of two bytes each give 4.
  EXPECT_EQ(wide.GetLength(), 4u);
  // A UTF-16 value hands out its own buffer as wide text, without a converted copy.
  EXPECT_EQ(wide.GetWideString(), reinterpret_cast<const char16_t*>(wide.GetData()));
  EXPECT_EQ(wide.GetWideString()[2], u'\0');

  // The explicit size is needed because the literal holds a zero byte, where the plain const char*
  // constructor would stop after one byte.
  const std::string bytes("\x01\x00\xff", 3);
  CQVVariant bin = Binary(bytes);
  EXPECT_EQ(bin.GetCharSet(), CharSetASCII);
  EXPECT_EQ(Bytes(bin), bytes);
  // Indexes 3 and 4 lie past the stored length of 3. Two zero bytes follow the data even for
  // binary, the size of one char16_t terminator.
  EXPECT_EQ(bin.GetData()[3], '\0');
  EXPECT_EQ(bin.GetData()[4], '\0');

  CQVVariant counted;
  counted.SetString("a\0b", 3, CharSetLATIN1, DataTypeString);
  EXPECT_EQ(Bytes(counted), std::string("a\0b", 3));
}

TEST(Variant, CopyLeavesAuxBehindAssignmentAndMoveCarryIt) {
  CQVVariant original = WithAux(CQVVariant("1,5", CharSetLATIN1, DataTypeNumber), "aux");
  CQVVariant copied(original);
  EXPECT_EQ(Aux(copied), "<none>");
  EXPECT_EQ(Bytes(copied), "1,5");
  EXPECT_EQ(copied.GetType(), DataTypeNumber);
  EXPECT_EQ(copied.GetCharSet(), CharSetLATIN1);

  CQVVariant assigned(u"other");
  assigned = original;
  EXPECT_EQ(Aux(assigned), "aux");
  EXPECT_EQ(assigned.GetCharSet(), CharSetLATIN1);

  // Copies are deep: changing the original in place leaves them alone.
  original.ToDouble();
  EXPECT_EQ(Bytes(original), "1.5");
  EXPECT_EQ(Bytes(copied), "1,5");
  EXPECT_EQ(Bytes(assigned), "1,5");

  // Self-assignment must keep the bytes; an assignment that released its old buffer before copying
  // would read from freed memory.
  assigned = assigned;
  EXPECT_EQ(Bytes(assigned), "1,5");

  CQVVariant moved(std::move(assigned));
  EXPECT_EQ(Bytes(moved), "1,5");
  EXPECT_EQ(Aux(moved), "aux");
  // The moved-from value is checked on purpose: it is left NULL, not in some unknown state.
  EXPECT_TRUE(assigned.IsNull());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(assigned.GetType(), -1);
  EXPECT_EQ(assigned.GetCharSet(), CharSetLATIN1);
  EXPECT_EQ(Aux(assigned), "<none>");

  CQVVariant target(u"x");
  target = std::move(moved);
  EXPECT_EQ(Bytes(target), "1,5");
  EXPECT_TRUE(moved.IsNull());  // NOLINT(bugprone-use-after-move): as above

  std::vector<CQVVariant> row;
  // A hundred insertions make the vector reallocate. It moves its elements then only if the move
  // constructor is noexcept or no copy is available; otherwise it copies, and the copy constructor
  // would lose "k".
  for (int i = 0; i < 100; ++i) row.push_back(WithAux(CQVVariant(u"v"), "k"));
  EXPECT_EQ(Aux(row.front()), "k");  // growth moves, keeping aux
}

TEST(Variant, GetStringCachesTheLastConversion) {
  CQVVariant v(u"\u00e9t\u00e9");
  const char* latin1 = v.GetString(CharSetLATIN1);
  EXPECT_STREQ(latin1, "\xe9t\xe9");
  // The same address twice shows that the second call reused the cached text.
  EXPECT_EQ(v.GetString(CharSetLATIN1), latin1);
  // A different code needs a new conversion, which may replace the cached LATIN1 text, so the
  // pointer latin1 is not used from here on.
  EXPECT_STREQ(v.GetString(CharSetUTF8), "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(v.GetString(CharSetUTF16), v.GetData());  // its own code: the data itself

  v.SetString("\xe9", CharSetCP1251, DataTypeString);  // a change drops the cache
  // Byte E9 is U+0439 in CP1251 but U+00E9 in LATIN1, so a leftover from the earlier value would
  // be noticed.
  EXPECT_EQ(Wide(v), u"\u0439");
  EXPECT_STREQ(v.GetString(CharSetUTF8), "\xd0\xb9");
}

TEST(Variant, Utf8ThroughTheValue) {
  struct Case {
    std::u16string wide;
    std::string utf8;
  };
  // The rows cover the sequence lengths and their lower edges: U+0080 is the first two-byte
  // character and U+0800 the first three-byte one. For U+00E9 the bits 00011 101001 split into C3
  // and A9. U+1F600 is a surrogate pair in UTF-16 and one four-byte sequence in UTF-8.
  const Case cases[] = {
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {u"\u0080", "\xc2\x80"},
      {u"\u0800", "\xe0\xa0\x80"},
      {u"\u00e9", "\xc3\xa9"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(Wide(c.wide, DataTypeString).GetString(CharSetUTF8), c.utf8.c_str());
    EXPECT_EQ(Wide(Text(c.utf8.c_str(), CharSetUTF8, DataTypeString)), c.wide);
  }
  EXPECT_EQ(Wide(Text("\xa9", CharSetUTF8, DataTypeString)), u"\xdca9");
}

TEST(Variant, ToDoubleReplacesCommasInPlace) {
  CQVVariant narrow("1,5", CharSetLATIN1, DataTypeNumber);
  EXPECT_EQ(Wide(narrow), u"1,5");  // fills the cache before the change
  EXPECT_DOUBLE_EQ(narrow.ToDouble(), 1.5);
  EXPECT_EQ(Bytes(narrow), "1.5");
  EXPECT_EQ(Wide(narrow), u"1.5");

  // The rewrite works on two-byte units as well: "-2,25e1" becomes "-2.25e1", which is -2.25 times
  // 10, or -22.5.
  CQVVariant wide = Wide(u"-2,25e1", DataTypeNumber);
  EXPECT_DOUBLE_EQ(wide.ToDouble(), -22.5);
  EXPECT_EQ(Wide(wide), u"-2.25e1");

  struct Case {
    const char* text;
    double value;
  };
  // Parsing behaves like strtod: leading blanks are skipped, reading stops at the first character
  // that does not fit, text without a number gives 0, and 0x10 is read as hexadecimal 16.
  const Case cases[] = {{" 12abc", 12.0}, {"1e3", 1000.0}, {"abc", 0.0}, {"", 0.0}, {"0x10", 16.0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(Text(c.text, CharSetUTF8, DataTypeNumber).ToDouble(), c.value) << c.text;
}

TEST(Variant, ToFloatLeavesCommas) {
  CQVVariant v("2,5", CharSetLATIN1, DataTypeNumber);
  EXPECT_EQ(v.ToFloat(), 2.0f);
  EXPECT_EQ(Bytes(v), "2,5");
  EXPECT_EQ(Wide(u"0.25", DataTypeNumber).ToFloat(), 0.25f);
}

TEST(Variant, Comparison) {
  struct Case {
    const char* label;
    CQVVariant a;
    CQVVariant b;
    bool equal;
  };
  // Two NULLs are equal whatever their kinds, while non-NULL values need the same kind. Numbers
  // compare by value, so 1e3 equals 1000, but "e5" does not start as a number and is compared as
  // text. Text is compared after decoding: UTF-8 D0 B9 and CP1251 E9 are both U+0439. Binary
  // values compare as raw bytes. The array elements are built in place, so the auxiliary bytes are
  // not lost in a copy.
  Case cases[] = {
      {"both NULL, kinds differ", CQVVariant(), Text(nullptr, CharSetUTF8, DataTypeNumber), true},
      {"NULL and empty", CQVVariant(), Text("", CharSetLATIN1, -1), false},
      {"kinds differ", Text("1", CharSetLATIN1, DataTypeString), Text("1", CharSetLATIN1, DataTypeNumber), false},
      {"number exponent form", Text("1e3", CharSetLATIN1, DataTypeNumber), Wide(u"1000", DataTypeNumber), true},
      {"number differs", Text("1.5", CharSetLATIN1, DataTypeNumber), Text("1.25", CharSetLATIN1, DataTypeNumber),
       false},
      {"number NaN", Text("nan", CharSetLATIN1, DataTypeNumber), Text("nan", CharSetLATIN1, DataTypeNumber), false},
      {"number without leading run compares as text", Text("e5", CharSetLATIN1, DataTypeNumber),
       Wide(u"e5", DataTypeNumber), true},
      {"number without leading run, text differs", Text("e5", CharSetLATIN1, DataTypeNumber),
       Text("E5", CharSetLATIN1, DataTypeNumber), false},
      {"UTF-16 and LATIN1", Wide(u"caf\u00e9", DataTypeString), Text("caf\xe9", CharSetLATIN1, DataTypeString), true},
      {"LATIN1 and UTF-16", Text("caf\xe9", CharSetLATIN1, DataTypeString), Wide(u"caf\u00e9", DataTypeString), true},
      {"UTF-8 and CP1251", Text("\xd0\xb9", CharSetUTF8, DataTypeString), Text("\xe9", CharSetCP1251, DataTypeString),
       true},
      {"same bytes, other encodings", Text("\xe9", CharSetLATIN1, DataTypeString),
       Text("\xe9", CharSetCP1251, DataTypeString), false},
      {"longer other", Text("ab", CharSetLATIN1, DataTypeDateTime), Wide(u"abc", DataTypeDateTime), false},
      {"case matters", Text("Yes", CharSetLATIN1, DataTypeBoolean), Text("yes", CharSetLATIN1, DataTypeBoolean), false},
      {"binary same", Binary(std::string("a\0b", 3)), Binary(std::string("a\0b", 3)), true},
      {"binary differs after zero", Binary(std::string("a\0b", 3)), Binary(std::string("a\0c", 3)), false},
      {"binary is bytes, not text", Binary("\xe9"), Text("\xe9", CharSetCP1251, DataTypeBinary), true},
      {"aux differs", WithAux(Wide(u"x", DataTypeString), "1"), WithAux(Wide(u"x", DataTypeString), "2"), false},
      {"aux only on one", WithAux(Binary("x"), "1"), Binary("x"), false},
      {"aux same", WithAux(Binary("x"), "12"), WithAux(Binary("x"), "12"), true},
  };
  // The reference is not const because a comparison may rewrite the operands.
  for (Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.label;
    // Runs on values that the first comparison has already touched, so both operators must agree
    // after such a rewrite too.
    EXPECT_EQ(c.a != c.b, !c.equal) << c.label;
  }
}

TEST(Variant, NumberComparisonRewritesDecimalCommas) {
  CQVVariant comma("1,5", CharSetLATIN1, DataTypeNumber);
  CQVVariant point = Wide(u"1.5", DataTypeNumber);
  EXPECT_TRUE(comma == point);
  // The comparison changed its left operand in place, so code that needs the original bytes must
  // read them before comparing.
  EXPECT_EQ(Bytes(comma), "1.5");

  CQVVariant nan("nan", CharSetLATIN1, DataTypeNumber);
  EXPECT_FALSE(nan == nan);
}

TEST(Variant, SerializesNullKindAndValue) {
  struct Case {
    const char* label;
    CQVVariant value;
    int isNull;
    int type;
    // Empty when no Value entry is expected in the store, as for NULL.
    std::optional<std::u16string> text;
  };
  // Byte 80 in LATIN1 is saved as U+20AC, as in Windows-1252. Binary goes through ASCII text, so
  // its 80 turns into a question mark and everything from the zero byte on is dropped: five bytes
  // come back as "A?B". The binary literal is split because "\x80B" would be read as one longer
  // hex escape.
  Case cases[] = {
      {"NULL", Text(nullptr, CharSetUTF8, DataTypeDateTime), 1, DataTypeDateTime, std::nullopt},
      {"UTF-16", Wide(u"a\U0001F600", DataTypeString), 0, DataTypeString, u"a\U0001F600"},
      {"LATIN1", Text("\x80\xe9", CharSetLATIN1, DataTypeString), 0, DataTypeString, u"\u20ac\u00e9"},
      {"binary",
       Binary(std::string("A\x80"
                          "B\0C",
                          5)),
       0, DataTypeBinary, u"A?B"},
      {"empty", Text("", CharSetUTF8, DataTypeNumber), 0, DataTypeNumber, u""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    qvtest::MemoryStore store;
    c.value.Serialize(&store);
    // The fallback -9 matches no expected value, so an absent key fails the check.
    EXPECT_EQ(store.ReadInt(u"IsNULL", -9), c.isNull);
    EXPECT_EQ(store.ReadInt(u"Type", -9), c.type);
    // Counts strings and integers alike, so a NULL value must leave no Value entry of either type.
    EXPECT_EQ(store.Root().strings.count(u"Value") + store.Root().ints.count(u"Value"), c.text ? 1u : 0u);
    if (c.text) {
      EXPECT_EQ(store.ReadString(u"Value", u"<missing>", 0), *c.text);
    }

    CQVVariant back(u"stale");
    back.UnSerialize(&store);
    EXPECT_EQ(back.IsNull(), c.isNull != 0);
    EXPECT_EQ(back.GetType(), c.type);
    if (c.text) {
      // Restored text is UTF-16 whatever code it was saved from; only the text and the kind
      // survive the round trip.
      EXPECT_EQ(back.GetCharSet(), CharSetUTF16);
      EXPECT_EQ(Wide(back), *c.text);
    } else {
      EXPECT_EQ(back.GetCharSet(), CharSetASCII);
    }
  }
}

TEST(Variant, UnSerializeSpecialStoredForms) {
  struct Case {
    const char* label;
    std::optional<int> isNull;
    std::optional<int> type;
    std::optional<std::u16string> text;
    bool null;
    int kind;
    int code;
    std::u16string wide;
  };
  // Type 0 wins over a stored text and even over IsNULL 0, and it resets the kind to -1. With no
  // keys at all the result is an empty text of kind -1, not NULL.
  const Case cases[] = {
      {"Type 0 is NULL without kind", 0, 0, u"ignored", true, -1, CharSetASCII, u""},
      {"IsNULL keeps the kind", 1, DataTypeNumber, u"ignored", true, DataTypeNumber, CharSetASCII, u""},
      {"nothing stored", std::nullopt, std::nullopt, std::nullopt, false, -1, CharSetUTF16, u""},
      {"no Value", 0, DataTypeString, std::nullopt, false, DataTypeString, CharSetUTF16, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    qvtest::MemoryStore store;
    store.EnterSection(u"Default", 1);
    if (c.isNull) store.WriteInt(u"IsNULL", *c.isNull);
    if (c.type) store.WriteInt(u"Type", *c.type);
    if (c.text) store.WriteString(u"Value", *c.text, 0);
    CQVVariant v = WithAux(CQVVariant(u"stale"), "kept");
    v.UnSerialize(&store);
    store.LeaveSection();
    EXPECT_EQ(v.IsNull(), c.null);
    EXPECT_EQ(v.GetType(), c.kind);
    EXPECT_EQ(v.GetCharSet(), c.code);
    // For a NULL value the helper would return its marker, so the wide text is checked only for
    // the other rows.
    if (!c.null) {
      EXPECT_EQ(Wide(v), c.wide);
    }
    // Auxiliary data is not part of the stored form, and UnSerialize leaves the bytes already on
    // the value in place.
    EXPECT_EQ(Aux(v), "kept");
  }
}

TEST(Variant, SerializeNeedsAStore) {
  CQVVariant v(u"x");
  EXPECT_THROW(v.Serialize(nullptr), CQVMySQLException);
  EXPECT_THROW(v.UnSerialize(nullptr), CQVMySQLException);
}
