/*
 * Checks how a CQVObjectInfo starts out, hands out IDs, trims and cases its names, goes through a
 * store and is copied. The tests work on a small concrete subclass whose validation answer can be
 * set. FillAll gives a description one fixed set of values, and the store, read-back and copy
 * tests expect those same numbers again. Storing keeps names as they are and saves the case mode
 * beside them, whereas CopyFrom passes through the getters and so fixes the casing.
 */
#include "core/object_info.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>

#include "base/text.h"
#include "engine/mysql_exception.h"
#include "tests/support/memory_store.h"

using qvtest::MemoryStore;

namespace {

// The base with its pure operations filled in; GetCorrect can be made to validate.
class Description : public CQVObjectInfo {
 public:
  Description() = default;
  Description(const Description&) = default;
  // Goes through the copy constructor, so the clone has the same ID as its source and compares
  // equal to it. The caller owns the result; the int is ignored.
  CQVObjectInfo* Clone(int) override { return new Description(*this); }
  // Only IDs are compared. Two descriptions with equal contents are different unless one was
  // copy-constructed from the other or given its ID.
  bool operator==(CQVObjectInfo& other) override { return GetID() == other.GetID(); }
  bool operator!=(CQVObjectInfo& other) override { return !(*this == other); }
  // Any value from 0 up replaces the stored one, so a test can play an engine that validates for
  // itself. With -1 the call falls through to the base.
  QVTypeErrors GetCorrect() override {
    return validation >= 0 ? QVTypeErrors(validation) : CQVObjectInfo::GetCorrect();
  }
  int validation = -1;  // -1: answer the stored value as the base does
};

// Every serialised and copied value set to something other than its default.
void FillAll(CQVObjectInfo& d) {
  // The tests below repeat these values as literals, so a change here has to be made there too.
  // The case mode is left alone because each test picks the one it needs.
  d.SetName(u"Orders");
  d.SetSrcName(u"src_orders");
  d.SetType(u"VARCHAR");
  d.SetTypeMapped(u"TEXT");
  d.SetLength(40);
  d.SetLengthMapped(41);
  d.SetScale(2);
  d.SetScaleMapped(3);
  d.SetDataType(DataTypeNumber);
  d.SetState(9);
  d.SetCorrect(112);
  d.SetDbTypeSrcLast(8);
  d.SetDbTypeSrcCur(20);
  d.SetAutoIncrMapped(1);
  d.SetUnsignedMapped(1);
  d.SetIndexOff(1);
  // Selected starts as 1, so 0 is the value that shows it was carried over.
  d.SetSelected(0);
}

std::string Narrow(const std::u16string& s) { return qv::Utf16ToUtf8(s); }

// Returns 0 when the call throws nothing, so a missing exception shows up as a wrong number.
// Exceptions of other types are not caught and fail the test by themselves.
int ErrNumberOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const CQVMySQLException& e) {
    return e.GetErrNumber();
  }
  return 0;
}

}  // namespace

TEST(ObjectInfo, StartsWithTheDocumentedDefaults) {
  Description d;
  EXPECT_EQ(d.GetSelected(), 1);
  EXPECT_EQ(d.GetLowerCase(), 0);
  EXPECT_EQ(d.GetName(), u"");
  EXPECT_EQ(d.GetSrcName(), u"");
  EXPECT_EQ(d.GetType(), u"");
  EXPECT_EQ(d.GetTypeMapped(), u"");
  EXPECT_EQ(d.GetTypeMappedString(), u"");
  // An unset length is -1 while an unset scale is 0, so the two cannot share one test for being
  // unset.
  EXPECT_EQ(d.GetLength(), -1);
  EXPECT_EQ(d.GetLengthMapped(), -1);
  EXPECT_EQ(d.GetScale(), 0);
  EXPECT_EQ(d.GetScaleMapped(), 0);
  EXPECT_EQ(d.GetDataType(), DataTypeUnknown);
  EXPECT_EQ(d.GetState(), 1);
  EXPECT_EQ(d.GetCorrect(), ErrNone);
  EXPECT_EQ(d.GetDbTypeSrcLast(), 0);
  EXPECT_EQ(d.GetDbTypeSrcCur(), 0);
  EXPECT_EQ(d.GetAutoIncrMapped(), 0);
  EXPECT_EQ(d.GetUnsignedMapped(), 0);
  EXPECT_EQ(d.GetIndexOff(), 0);
  EXPECT_EQ(d.GetResolved(), 0);
  EXPECT_EQ(d.GetMarker(), 0);
  EXPECT_EQ(d.GetDBType(), DBTypeNone);
  EXPECT_EQ(d.GetMaxNameLength(), -1);
  EXPECT_EQ(d.GetEnabled(), 1);
}

TEST(ObjectInfo, BaseValidationPassesTheStoredValueBackUnchanged) {
  for (int stored : {0, 1, 64, 101, 115, -3, 999}) {
    Description d;
    d.SetCorrect(stored);
    // The qualified call bypasses virtual dispatch and reaches the base version directly. Negative
    // and large numbers are included to show that the base does not limit the value to a range.
    EXPECT_EQ(static_cast<int>(d.CQVObjectInfo::GetCorrect()), stored);
  }
}

TEST(ObjectInfo, IdIsANewUpperCaseGuidInBraces) {
  // The form has 32 hex digits, 4 hyphens and 2 braces, which gives the 38 characters checked
  // below. The ID is converted to narrow text because std::regex works on char here.
  const std::regex form(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
  std::set<std::u16string> seen;
  for (int i = 0; i < 50; ++i) {
    Description d;
    const std::u16string id = d.GetID();
    EXPECT_EQ(id.size(), 38u);
    EXPECT_TRUE(std::regex_match(Narrow(id), form)) << Narrow(id);
    seen.insert(id);
  }
  // A set drops duplicates, so a single repeated ID would leave fewer than 50 entries.
  EXPECT_EQ(seen.size(), 50u) << "every description gets its own ID";

  Description d;
  const std::u16string before = d.GetID();
  EXPECT_EQ(d.CreateID(), S_OK);
  EXPECT_NE(d.GetID(), before);
  // SetID takes any text as it comes: no trimming, no check of the GUID form.
  d.SetID(u"  kept as given ");
  EXPECT_EQ(d.GetID(), u"  kept as given ");
}

TEST(ObjectInfo, TrimsNamesOnSetAndAppliesTheCaseModeOnGet) {
  struct Case {
    unsigned short lowerCase;
    std::u16string input;
    std::u16string name;
  };
  // Mode 1 gives upper case, mode 2 lower case. The accented row shows that casing reaches beyond
  // ASCII, and the row of blanks that trimming may leave an empty name.
  const Case cases[] = {
      {0, u"  Mixed Name\t", u"Mixed Name"},   {1, u" Mixed Name ", u"MIXED NAME"},
      {2, u" Mixed Name ", u"mixed name"},     {3, u"Mixed", u"Mixed"},  // any other mode leaves names as stored
      {1, u"\u00e9t\u00e9", u"\u00c9T\u00c9"}, {0, u"   ", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.input));
    Description d;
    d.SetLowerCase(c.lowerCase);
    d.SetName(c.input);
    EXPECT_EQ(d.GetName(), c.name);
    d.SetType(c.input);
    EXPECT_EQ(d.GetType(), c.name);
    EXPECT_EQ(d.GetTypeName(), c.name) << "type and type name are one member";
    d.SetTypeName(u"x" + c.input);
    EXPECT_EQ(d.GetType(), d.GetTypeName());
    d.SetTypeMapped(c.input);
    EXPECT_EQ(d.GetTypeMapped(), c.name);
    d.SetSrcName(c.input);
    EXPECT_EQ(d.GetSrcName(), c.input) << "the source name is neither trimmed nor cased";
  }
}

TEST(ObjectInfo, SerializesIntoOptionsAndCommonWithTheDocumentedKeys) {
  Description d;
  FillAll(d);
  // Lower case is chosen so that a name written through its getter would appear as orders and be
  // noticed.
  d.SetLowerCase(2);
  MemoryStore store;
  d.Serialize(&store);
  // Depth 0 means that every section entered was also left, so the caller can go on writing at the
  // level where it started.
  EXPECT_EQ(store.Depth(), 0u);

  const auto* options = store.At({u"Options"});
  const auto* common = store.At({u"Common"});
  ASSERT_NE(options, nullptr);
  ASSERT_NE(common, nullptr);
  // Whole maps are compared, so an additional key fails the test just as a missing or wrong one
  // does.
  EXPECT_EQ(options->ints, (std::map<std::u16string, int>{{u"Selected", 0}, {u"LowerCase", 2}}));
  EXPECT_TRUE(options->strings.empty());
  EXPECT_EQ(common->strings, (std::map<std::u16string, std::u16string>{{u"Name", u"Orders"},
                                                                       {u"Type", u"VARCHAR"},
                                                                       {u"TypeMapped", u"TEXT"},
                                                                       {u"TypeMappedString", u""},
                                                                       {u"SrcName", u"src_orders"}}));
  EXPECT_EQ(common->ints, (std::map<std::u16string, int>{{u"Length", 40},
                                                         {u"LengthMapped", 41},
                                                         {u"Scale", 2},
                                                         {u"ScaleMapped", 3},
                                                         {u"DataType", 3},
                                                         {u"State", 9},
                                                         {u"Correct", 112},
                                                         {u"DbTypeSrcLast", 8},
                                                         {u"DbTypeSrcCur", 20},
                                                         {u"AutoIncrMapped", 1},
                                                         {u"UnsignedMapped", 1},
                                                         {u"IndexOff", 1}}));
  for (const auto& [key, encoded] : common->encoded) EXPECT_FALSE(encoded) << Narrow(key);
  // Names are written as stored, not with the case mode applied.
  EXPECT_EQ(common->strings.at(u"Name"), u"Orders");
}

TEST(ObjectInfo, ReadsBackEveryStoredValueButGetsANewId) {
  Description d;
  FillAll(d);
  d.SetLowerCase(1);
  // Resolved and Marker get values here only to show at the end that they do not come back.
  d.SetResolved(1);
  d.SetMarker(5);
  MemoryStore store;
  d.Serialize(&store);

  Description back;
  back.UnSerialize(&store, nullptr);
  EXPECT_EQ(store.Depth(), 0u);
  EXPECT_NE(back.GetID(), d.GetID());
  EXPECT_EQ(back.GetID().size(), 38u);
  // The stored text is Orders; it reads as ORDERS because mode 1 was stored too and the getter
  // applies it. The source name is not cased.
  EXPECT_EQ(back.GetName(), u"ORDERS");
  EXPECT_EQ(back.GetSrcName(), u"src_orders");
  EXPECT_EQ(back.GetTypeName(), u"VARCHAR");
  EXPECT_EQ(back.GetTypeMapped(), u"TEXT");
  EXPECT_EQ(back.GetLength(), 40);
  EXPECT_EQ(back.GetLengthMapped(), 41);
  EXPECT_EQ(back.GetScale(), 2);
  EXPECT_EQ(back.GetScaleMapped(), 3);
  EXPECT_EQ(back.GetDataType(), DataTypeNumber);
  EXPECT_EQ(back.GetState(), 9);
  EXPECT_EQ(back.GetCorrect(), 112);
  EXPECT_EQ(back.GetDbTypeSrcLast(), 8);
  EXPECT_EQ(back.GetDbTypeSrcCur(), 20);
  EXPECT_EQ(back.GetAutoIncrMapped(), 1);
  EXPECT_EQ(back.GetUnsignedMapped(), 1);
  EXPECT_EQ(back.GetIndexOff(), 1);
  EXPECT_EQ(back.GetSelected(), 0);
  EXPECT_EQ(back.GetLowerCase(), 1);
  EXPECT_EQ(back.GetResolved(), 0) << "the query code's values are not stored";
  EXPECT_EQ(back.GetMarker(), 0);
}

TEST(ObjectInfo, TakesTheSourceNameFromOptionsWhenCommonHasNone) {
  struct Case {
    const char* label;
    const char16_t* options;  // null: key absent
    const char16_t* common;
    std::u16string expected;
  };
  const Case cases[] = {
      {"options only", u"legacy", nullptr, u"legacy"},
      {"common wins", u"legacy", u"current", u"current"},
      {"common only", nullptr, u"current", u"current"},
      {"neither", nullptr, nullptr, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryStore store;
    store.EnterSection(u"Options", 1);
    if (c.options) store.WriteString(u"SrcName", c.options, 0);
    store.LeaveSection();
    store.EnterSection(u"Common", 1);
    if (c.common) store.WriteString(u"SrcName", c.common, 0);
    store.LeaveSection();
    Description d;
    // The earlier value tells clearing from keeping: when neither section has the key, the result
    // must be empty and not before.
    d.SetSrcName(u"before");
    d.UnSerialize(&store, nullptr);
    EXPECT_EQ(d.GetSrcName(), c.expected);
  }
}

TEST(ObjectInfo, ReadsMissingKeysWithTheirReadDefaults) {
  MemoryStore store;
  store.EnterSection(u"Options", 1);
  store.LeaveSection();
  store.EnterSection(u"Common", 1);
  store.WriteString(u"Name", u"  spaced  ", 0);
  store.LeaveSection();

  Description d;
  // Starting from filled values makes it visible which ones a missing key resets and which ones it
  // leaves alone.
  FillAll(d);
  d.SetLowerCase(2);
  d.UnSerialize(&store, nullptr);
  EXPECT_EQ(d.GetSelected(), 1);
  EXPECT_EQ(d.GetLowerCase(), 0);
  EXPECT_EQ(d.GetName(), u"  spaced  ") << "values are taken as read, without trimming";
  EXPECT_EQ(d.GetTypeName(), u"");
  EXPECT_EQ(d.GetTypeMapped(), u"");
  EXPECT_EQ(d.GetSrcName(), u"");
  // The four sizes keep their current values; every other number reads as 0.
  EXPECT_EQ(d.GetLength(), 40);
  EXPECT_EQ(d.GetLengthMapped(), 41);
  EXPECT_EQ(d.GetScale(), 2);
  EXPECT_EQ(d.GetScaleMapped(), 3);
  EXPECT_EQ(d.GetDataType(), 0);
  // A missing State reads as 0, although a newly built description starts with 1.
  EXPECT_EQ(d.GetState(), 0);
  EXPECT_EQ(d.GetCorrect(), 0);
  EXPECT_EQ(d.GetDbTypeSrcLast(), 0);
  EXPECT_EQ(d.GetDbTypeSrcCur(), 0);
  EXPECT_EQ(d.GetAutoIncrMapped(), 0);
  EXPECT_EQ(d.GetUnsignedMapped(), 0);
  EXPECT_EQ(d.GetIndexOff(), 0);
}

TEST(ObjectInfo, CopyFromTakesTheBaseValuesThroughTheGettersButNotIdOrSourceName) {
  Description other;
  FillAll(other);
  other.SetLowerCase(1);
  // Set on the source only. The copy keeps validation at -1, so its own GetCorrect returns the
  // value that CopyFrom stored.
  other.validation = ErrNameTooLong;  // an engine description answers its validation
  other.SetResolved(1);
  other.SetMarker(3);

  Description d;
  const std::u16string id = d.GetID();
  d.SetSrcName(u"mine");
  d.CopyFrom(&other);

  EXPECT_EQ(d.GetID(), id);
  EXPECT_EQ(d.GetSrcName(), u"mine");
  EXPECT_EQ(d.GetCorrect(), ErrNameTooLong) << "Correct is the other's GetCorrect result";
  // The other's case mode is applied to what is copied; the mode itself goes along too.
  EXPECT_EQ(d.GetLowerCase(), 1);
  // Turning the mode off exposes the stored text. It is still ORDERS, so the upper case was
  // written into the copy and cannot be undone there.
  d.SetLowerCase(0);
  EXPECT_EQ(d.GetName(), u"ORDERS");
  EXPECT_EQ(d.GetTypeName(), u"VARCHAR");
  EXPECT_EQ(d.GetTypeMapped(), u"TEXT");
  EXPECT_EQ(d.GetLength(), 40);
  EXPECT_EQ(d.GetLengthMapped(), 41);
  EXPECT_EQ(d.GetScale(), 2);
  EXPECT_EQ(d.GetScaleMapped(), 3);
  EXPECT_EQ(d.GetDataType(), DataTypeNumber);
  EXPECT_EQ(d.GetState(), 9);
  EXPECT_EQ(d.GetDbTypeSrcLast(), 8);
  EXPECT_EQ(d.GetDbTypeSrcCur(), 20);
  EXPECT_EQ(d.GetAutoIncrMapped(), 1);
  EXPECT_EQ(d.GetUnsignedMapped(), 1);
  EXPECT_EQ(d.GetIndexOff(), 1);
  EXPECT_EQ(d.GetSelected(), 0);
  EXPECT_EQ(d.GetResolved(), 0);
  EXPECT_EQ(d.GetMarker(), 0);

  // The mode is 0 by now, so passing through the getters leaves the names as they are.
  d.CopyFrom(&d);  // copying from itself changes nothing
  EXPECT_EQ(d.GetName(), u"ORDERS");
}

TEST(ObjectInfo, CopyConstructionKeepsEveryMemberTheIdIncluded) {
  Description d;
  FillAll(d);
  d.SetResolved(1);
  d.SetMarker(7);
  d.SetLowerCase(2);
  Description copy(d);
  EXPECT_EQ(copy.GetID(), d.GetID());
  EXPECT_EQ(copy.GetSrcName(), u"src_orders");
  EXPECT_EQ(copy.GetName(), u"orders");
  EXPECT_EQ(copy.GetCorrect(), 112);
  EXPECT_EQ(copy.GetResolved(), 1);
  EXPECT_EQ(copy.GetMarker(), 7);
  // Clone returns a new object through the base pointer, and the unique_ptr takes ownership of it.
  std::unique_ptr<CQVObjectInfo> clone(d.Clone(0));
  EXPECT_TRUE(*clone == d);
}

TEST(ObjectInfo, RefusesMissingArgumentsWithTheEngineException) {
  Description d;
  EXPECT_EQ(ErrNumberOf([&] { d.Serialize(nullptr); }), 7);
  // The first argument is the one refused; the tests above pass null as the second and read
  // normally.
  EXPECT_EQ(ErrNumberOf([&] { d.UnSerialize(nullptr, nullptr); }), 7);
  EXPECT_EQ(ErrNumberOf([&] { d.CopyFrom(nullptr); }), 7);
}
