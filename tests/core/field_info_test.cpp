/*
 * Exercises the behaviour that columns share: default answers, selection notices, copying, the
 * mapped type text and the check for forbidden symbols. The columns are simple doubles, and small
 * local subclasses record calls, expose the name check or supply a fixed type text. Ownership
 * drives much of it: AddField links a column to its table and AddTable links a table to its
 * database, and a column notifies or asks upwards along these links. Columns without an owner are
 * tested beside the owned ones.
 */
#include "core/field_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/database_info.h"
#include "core/table_info.h"
#include "tests/core/description_doubles.h"

using qvtest::TestCollatedField;
using qvtest::TestField;

namespace {

// A table that records the selection notices it receives, besides handling them.
class RecordingTable : public CQVTableInfo {
 public:
  // Records first and then passes the notice on, so the table still reacts as an ordinary one
  // does.
  void OnSelectionChanged(int selected) override {
    notices.push_back(selected);
    CQVTableInfo::OnSelectionChanged(selected);
  }
  // One entry per call, in order of arrival. Comparing the whole list also catches a notice sent
  // twice.
  std::vector<int> notices;
};

// Exposes the shared name check the engine validations use.
class CheckedField : public TestField {
 public:
  using TestField::TestField;
  // The table may be null here, which is the case of a column without an owner.
  bool Forbidden(bool fullStopAllowed) { return HasForbiddenSymbol(GetName(), GetTableInfo(), fullStopAllowed); }
};

}  // namespace

TEST(FieldInfo, AnswersTheBaseDefaults) {
  TestField f;
  EXPECT_EQ(f.GetTableInfo(), nullptr);
  EXPECT_EQ(static_cast<int>(f.GetDataTypeCategories()), -1);
  EXPECT_EQ(f.GetFieldCollation(), u"");
  f.CQVFieldInfo::SetFieldCollation(u"utf8_bin");  // the base knows no collations
  EXPECT_EQ(f.GetFieldCollation(), u"");
  TestField source(u"other");
  source.SetLength(5);
  f.CQVFieldInfo::ConvertCustomStructure(&source);
  EXPECT_EQ(f.GetName(), u"");
  // -1 is the length of a fresh column; the 5 of the source must not arrive.
  EXPECT_EQ(f.GetLength(), -1);
}

TEST(FieldInfo, SelectionChangeNotifiesTheOwningTableOnceWithTheNewValue) {
  RecordingTable table;
  auto* a = table.AddField(std::make_unique<TestField>(u"a"));
  table.AddField(std::make_unique<TestField>(u"b"));
  ASSERT_EQ(a->GetTableInfo(), &table);
  // Drops anything recorded while the columns were added, so the lists below hold only what
  // SetSelected causes.
  table.notices.clear();

  a->SetSelected(0);
  EXPECT_EQ(a->GetSelected(), 0);
  EXPECT_EQ(table.notices, (std::vector<int>{0}));
  a->SetSelected(1);
  EXPECT_EQ(table.notices, (std::vector<int>{0, 1}));

  TestField loose(u"c");  // without an owner the flag is simply stored
  loose.SetSelected(0);
  EXPECT_EQ(loose.GetSelected(), 0);
}

TEST(FieldInfo, DeselectingTheLastColumnReachesTheTable) {
  CQVTableInfo table;
  auto* a = table.AddField(std::make_unique<TestField>(u"a"));
  // It is the table's only column, so no selected one remains; the table must then deselect itself
  // and switch its data copy off.
  a->SetSelected(0);
  EXPECT_EQ(table.GetSelected(), 0);
  EXPECT_EQ(table.GetCopyData(), 0);
}

TEST(FieldInfo, CopyKeepsTheBaseValuesAndTheIdButNoOwner) {
  CQVTableInfo table;
  auto* f = static_cast<TestField*>(table.AddField(std::make_unique<TestField>(u"price")));
  f->SetSrcName(u"PRICE");
  f->SetLength(12);
  f->SetCorrect(111);

  // Clone returns a new object that the caller owns, hence the unique_ptr. The double ignores the
  // argument.
  std::unique_ptr<CQVObjectInfo> clone(f->Clone(0));
  auto* copy = dynamic_cast<TestField*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetID(), f->GetID());
  EXPECT_EQ(copy->GetName(), u"price");
  EXPECT_EQ(copy->GetSrcName(), u"PRICE");
  EXPECT_EQ(copy->GetLength(), 12);
  EXPECT_EQ(copy->GetCorrect(), 111);
  // A copy belongs to no table until it is added to one, although it shares the ID of the
  // original.
  EXPECT_EQ(copy->GetTableInfo(), nullptr);

  // Assignment takes the values; the column stays in its table.
  TestField other(u"renamed");
  *f = other;
  EXPECT_EQ(f->GetName(), u"renamed");
  EXPECT_EQ(f->GetTableInfo(), &table);
}

TEST(FieldInfo, UpdateTypeMappedStringAddsTheCollationOnce) {
  struct Case {
    const char* label;
    std::u16string collation;
    std::u16string typeText;  // what GetSQLTypeString answers
    std::u16string expected;
  };
  // The last two rows show what counts as already named: only the column's own collation does, so
  // a text with latin1_bin still gets utf8_bin appended.
  const Case cases[] = {
      {"no collation", u"", u"VARCHAR(10)", u"VARCHAR(10)"},
      {"collation added", u"utf8_bin", u"VARCHAR(10)", u"VARCHAR(10), COLLATE utf8_bin"},
      {"already named", u"utf8_bin", u"VARCHAR(10), NULL, COLLATE utf8_bin", u"VARCHAR(10), NULL, COLLATE utf8_bin"},
      {"another collation named", u"utf8_bin", u"CHAR(1), COLLATE latin1_bin",
       u"CHAR(1), COLLATE latin1_bin, COLLATE utf8_bin"},
  };
  // Replaces the composed type text, so that a row can start from a text that already contains a
  // COLLATE part.
  struct TypeText : TestCollatedField {
    std::u16string text;
    std::u16string GetSQLTypeString() override { return text; }
  };
  for (const auto& c : cases) {
    TypeText f;
    f.text = c.typeText;
    f.SetFieldCollation(c.collation);
    // The text is built under setting 2 and read under 0, and the expected texts keep their upper
    // case.
    f.SetLowerCase(2);
    f.UpdateTypeMappedString();
    f.SetLowerCase(0);
    EXPECT_EQ(f.GetTypeMappedString(), c.expected) << c.label;
  }
}

TEST(FieldInfo, ForbiddenSymbolsComeFromTheOwnersDatabase) {
  struct Case {
    const char* label;
    std::u16string name;
    bool fullStopAllowed;
    bool forbidden;
  };
  // The flag lifts the ban on the full stop alone: the bar and the quote stay forbidden with it
  // set.
  const Case cases[] = {
      {"clean", u"price", false, false},
      {"bar", u"pri|ce", true, true},
      {"quote", u"it's", true, true},
      {"full stop forbidden", u"a.b", false, true},
      {"full stop allowed", u"a.b", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CQVDatabaseInfo database;
    // The full stop is on the list itself, so the row that allows it passes only because of the
    // flag.
    database.SetGarbageSymbols(u"|'.");
    auto* table = database.AddTable(std::make_unique<CQVTableInfo>());
    auto* f = static_cast<CheckedField*>(table->AddField(std::make_unique<CheckedField>(c.name)));
    EXPECT_EQ(f->Forbidden(c.fullStopAllowed), c.forbidden);

    // Without a database description, or without a table, nothing is forbidden.
    CQVTableInfo loneTable;
    // The same name in a table without a database has no symbol list to be checked against.
    auto* g = static_cast<CheckedField*>(loneTable.AddField(std::make_unique<CheckedField>(c.name)));
    EXPECT_FALSE(g->Forbidden(c.fullStopAllowed));
    CheckedField loose(c.name);
    EXPECT_FALSE(loose.Forbidden(c.fullStopAllowed));
  }
}
