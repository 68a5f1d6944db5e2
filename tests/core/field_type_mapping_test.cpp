// The engine-neutral type-mapping machinery on a small list of its own: the type lists a
// column is offered, the kept copies, lengths and the grading rules.
#include "core/field_type_mapping.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/mysql_exception.h"
#include "tests/core/description_doubles.h"
#include "tests/support/vtable_slot.h"

namespace {

// A column whose engine kind, length rule and type name the test chooses.
class MappedField : public qvtest::TestField {
 public:
  MappedField(const std::u16string& typeName, int kindMember, int engineKind_) : engineKind(engineKind_) {
    SetTypeName(typeName);
    SetDataType(kindMember);
    sqlType = typeName;
  }
  DataTypes GetDataType() override { return static_cast<DataTypes>(engineKind); }
  int HaveLength() override { return haveLength; }
  CQVObjectInfo* Clone(int) override { return new MappedField(*this); }

  int engineKind;
  int haveLength = 1;
};

// Kinds: 3 number, 5 date-time, 2 string, 1 binary. "N2" stands in two kinds, the way BIT does.
class SmallMapping : public CQVFieldTypeMapping {
 public:
  SmallMapping() : CQVFieldTypeMapping(u"1.0") { CreateMap(); }
  void CreateMap() override {
    //      name        kind rank len  min max auto uns last
    AddType(u"N1", 3, 1, -1, -1, -1, 1, 1, 1);
    AddType(u"N2", 3, 2, 10, -1, -1, 0, 0, 1);
    AddType(u"N4", 3, 4, 5, 1, 99, 1, 1, 1);
    AddType(kSeparatorName, 3, 4, 10, -1, -1, 0, 0, 1);
    AddType(u"D1", 5, 1, -1, -1, -1, 0, 0, 1);
    AddType(u"N2", 5, 2, -1, -1, -1, 0, 0, 1);
    AddType(u"S1", 2, 1, 255, 1, 255, 0, 0, 1);
    AddType(u"S2", 2, 2, -1, -1, -1, 0, 0, 0);
    AddType(u"B1", 1, 1, -1, -1, -1, 0, 0, 0);
  }
  CQVFieldInfo* CreateType(const std::u16string& columnId, const std::u16string& typeName) override {
    if (!target_ || !FindKeptCopy(columnId)) return nullptr;
    source_ = FindKeptCopy(columnId);
    target_->SetSQLType(typeName);
    return target_;
  }
  void UpdateScale(const std::u16string&) override {}
  // Nothing may become D1, and nothing may come from S2.
  int HaveConvert(const std::u16string& from, const std::u16string& to) override {
    return to != u"D1" && from != u"S2";
  }
};

std::vector<std::u16string> Names(const std::vector<FieldTypeRecord*>& records) {
  std::vector<std::u16string> names;
  for (auto* r : records) names.push_back(r->name + qv::FromAscii(std::to_string(r->kind)));
  return names;
}

std::string A(const std::u16string& s) { return qv::Utf16ToUtf8(s); }

}  // namespace

TEST(FieldTypeMapping, TypeListsFollowKindsConversionsAndSeparators) {
  SmallMapping m;
  using V = std::vector<std::u16string>;
  // A name that stands in two kinds offers the others of both kinds; D1 is never allowed.
  EXPECT_EQ(Names(m.GetConvertibleTypes(u"n2")), (V{u"N13", u"N43"}));
  EXPECT_EQ(Names(m.GetConvertibleTypes(u"D1")), (V{u"N25"}));
  EXPECT_TRUE(m.GetConvertibleTypes(u"nothing").empty());
  // The kind of the first record with the name, the name itself included.
  EXPECT_EQ(Names(m.GetSameKindTypes(u"N2")), (V{u"N13", u"N23", u"N43"}));
  EXPECT_TRUE(m.GetSameKindTypes(u"S2").empty());  // no conversion out of S2
  EXPECT_TRUE(m.GetSameKindTypes(u"nothing").empty());

  const struct {
    int kindMember;
    std::vector<std::u16string> forField;
    std::vector<std::u16string> forKind;
  } cases[] = {
      {1, {u"B11"}, {u"B11"}},
      {3, {u"N13", u"N23", u"N43", u"SEPARATOR3", u"S12", u"S22", u"B11"}, {u"N13", u"N23", u"N43", u"SEPARATOR3"}},
      {5, {u"N25", u"S12", u"S22", u"B11"}, {u"N25"}},
      {2, {u"N13", u"N23", u"N43", u"SEPARATOR3", u"N25", u"S12", u"S22", u"B11"}, {u"S12", u"S22"}},
      {0, {u"N13", u"N23", u"N43", u"SEPARATOR3", u"N25", u"S12", u"S22", u"B11"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kindMember);
    MappedField column(u"N1", c.kindMember, 3);
    EXPECT_EQ(Names(m.GetTypesForField(&column)), c.forField);
    EXPECT_EQ(Names(m.GetTypesForFieldKind(&column)), c.forKind);
    EXPECT_EQ(m.GetTarget(), &column);
  }
  // The conversions are asked from the column's own type name.
  MappedField fromS2(u"S2", 2, 2);
  EXPECT_TRUE(m.GetTypesForField(&fromS2).empty());

  EXPECT_EQ(m.GetTypeNames(), (V{u"N1", u"N2", u"N4", u"D1", u"N2", u"S1", u"S2", u"B1"}));
  EXPECT_EQ(m.FindType(u"n2")->kind, 3);
  EXPECT_EQ(m.FindType(u"x"), nullptr);
}

TEST(FieldTypeMapping, KeepsOneCopyPerColumnFromItsFirstHandOver) {
  SmallMapping m;
  MappedField column(u"N4", 3, 3);
  column.SetLength(40);
  m.SetField(&column);
  column.SetLength(5);  // the column changes while it is mapped
  m.SetField(&column);
  m.GetTypesForField(&column);
  EXPECT_EQ(m.GetKeptCopyCount(), 1u);
  ASSERT_NE(m.GetSource(), nullptr);
  EXPECT_EQ(m.GetSource()->GetLength(), 40);  // graded against its first definition

  MappedField other(u"N1", 3, 3);
  m.SetField(&other);
  EXPECT_EQ(m.GetKeptCopyCount(), 2u);
  EXPECT_EQ(m.GetSource()->GetID(), other.GetID());

  m.RemoveKeptCopy(u"{no-such-id}");
  EXPECT_EQ(m.GetKeptCopyCount(), 2u);
  // IDs compare ignoring case; the copy in use goes away with it.
  m.RemoveKeptCopy(qv::ToLower(other.GetID()));
  EXPECT_EQ(m.GetKeptCopyCount(), 1u);
  EXPECT_EQ(m.GetSource(), nullptr);
  m.CheckMapping();  // nothing to grade against: the column keeps its value
  EXPECT_EQ(other.GetCorrect(), 0);
  EXPECT_NE(m.FindKeptCopy(column.GetID()), nullptr);

  EXPECT_THROW(m.SetField(nullptr), CQVMySQLException);
  EXPECT_THROW(m.GetTypesForField(nullptr), CQVMySQLException);
}

TEST(FieldTypeMapping, SetLengthOnlyForTypesWithALengthThenGrades) {
  SmallMapping m;
  MappedField column(u"N4", 3, 3);
  column.SetLength(50);
  column.sqlLength = 50;
  m.SetLength(u"7");  // no column being mapped yet: nothing happens
  m.SetField(&column);
  m.SetLength(u"20abc");
  EXPECT_EQ(column.GetSQLLength(), 20);
  EXPECT_EQ(column.GetCorrect(), ErrMappingNarrower);  // 50 no longer fits
  m.SetLength(u"60");
  EXPECT_EQ(column.GetCorrect(), ErrNone);

  column.sqlType = u"N1";  // a type without a length keeps its length
  m.SetLength(u"3");
  EXPECT_EQ(column.GetSQLLength(), 60);
  column.sqlType = u"unknown";
  m.SetLength(u"3");
  EXPECT_EQ(column.GetSQLLength(), 60);
}

// Each row: the source column (type name, kind member, length, auto-increment, has length),
// the target's type, kind and SQL length, and the grade.
TEST(FieldTypeMapping, GradesAgainstTheSource) {
  const struct {
    const char16_t* sourceType;
    int sourceKind, sourceLength, sourceAuto, sourceHasLength;
    const char16_t* targetType;
    int targetKind;
    long targetLength;
    int targetHasLength;
    int grade;
  } cases[] = {
      // Same kind: by rank, then by length at equal rank, then auto-increment.
      {u"N4", 3, -1, 0, 1, u"N1", 3, 0, 1, ErrMappingNarrower},
      {u"N1", 3, -1, 0, 1, u"N4", 3, 0, 1, ErrNone},
      {u"N4", 3, 20, 0, 1, u"N4", 3, 10, 1, ErrMappingNarrower},
      {u"N4", 3, 20, 0, 0, u"N4", 3, 10, 1, ErrNone},  // the source takes no length
      {u"N4", 3, 20, 0, 1, u"N4", 3, 30, 1, ErrNone},
      {u"N2", 3, 5, 0, 1, u"N2", 3, 8, 1, ErrMappingNarrower},  // N2 is given 10, unbounded
      {u"N2", 3, 5, 0, 1, u"N2", 3, 10, 1, ErrNone},
      {u"N4", 3, -1, 1, 1, u"N2", 3, 10, 1, ErrMappingNarrower},  // narrower wins over auto
      {u"N1", 3, -1, 1, 1, u"N2", 3, 10, 1, ErrMappingAutoIncrement},
      {u"N1", 3, -1, 1, 1, u"N4", 3, 10, 1, ErrNone},
      // A string or binary target is graded by the ranks of the source's kind: a name missing
      // there gives 0.
      {u"N4", 3, 20, 1, 1, u"S1", 2, 5, 1, ErrNone},
      {u"N4", 3, 20, 0, 1, u"N1", 1, 5, 1, ErrMappingNarrower},
      {u"unknown", 3, -1, 0, 1, u"N1", 3, 0, 1, ErrNone},
      // Another kind: shorter, then auto-increment, else the kind warning.
      {u"N4", 3, 20, 0, 1, u"D1", 5, 0, 0, ErrMappingOtherKind},
      {u"N4", 3, 20, 1, 1, u"D1", 5, 0, 0, ErrMappingOtherKindAutoIncrement},
      {u"N4", 3, 20, 1, 1, u"D1", 5, 10, 1, ErrMappingOtherKindShorter},
      {u"N4", 3, 5, 1, 1, u"D1", 5, 10, 1, ErrMappingOtherKindAutoIncrement},
      {u"D1", 5, 5, 0, 1, u"N2", 3, 8, 1, ErrMappingOtherKindShorter},  // N2 given 10
      {u"D1", 5, 5, 0, 1, u"N2", 3, 12, 1, ErrMappingOtherKind},
      {u"D1", 5, 5, 1, 1, u"unknown", 3, 12, 1, ErrMappingOtherKindAutoIncrement},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(A(std::u16string(c.sourceType) + u" -> " + c.targetType));
    SmallMapping m;
    MappedField column(c.sourceType, c.sourceKind, c.sourceKind);
    column.SetLength(c.sourceLength);
    column.autoIncrement = c.sourceAuto;
    column.haveLength = c.sourceHasLength;
    column.SetCorrect(-5);
    m.SetField(&column);
    ASSERT_EQ(m.CreateType(column.GetID(), c.targetType), &column);
    column.engineKind = c.targetKind;
    column.sqlLength = c.targetLength;
    column.haveLength = c.targetHasLength;
    m.CheckMapping();
    EXPECT_EQ(column.GetCorrect(), c.grade);
  }
}

TEST(FieldTypeMapping, VersionIsKeptAsGiven) {
  SmallMapping m;
  EXPECT_EQ(m.GetVersion(), u"1.0");
  m.SetVersion(u"8.0.1");
  EXPECT_EQ(m.GetVersion(), u"8.0.1");
  m.Clear();
  EXPECT_TRUE(m.GetTypeNames().empty());
  EXPECT_EQ(m.GetKeptCopyCount(), 0u);
}

// Slots 0 and 1 hold the destructor; the operations follow in the host's order.
TEST(FieldTypeMapping, VirtualOperationsKeepTheHostOrder) {
  using C = CQVFieldTypeMapping;
  using qvtest::SlotOf;
  const long slots[] = {SlotOf(&C::CreateMap),
                        SlotOf(&C::GetConvertibleTypes),
                        SlotOf(&C::GetTypesForField),
                        SlotOf(&C::GetSameKindTypes),
                        SlotOf(&C::GetTypesForFieldKind),
                        SlotOf(&C::SetField),
                        SlotOf(&C::GetTypeNames),
                        SlotOf(&C::CreateType),
                        SlotOf(&C::RemoveKeptCopy),
                        SlotOf(&C::FindType),
                        SlotOf(&C::SetLength),
                        SlotOf(&C::UpdateScale),
                        SlotOf(&C::CheckMapping),
                        SlotOf(&C::SetVersion),
                        SlotOf(&C::Clear),
                        SlotOf(&C::HaveConvert)};
  for (long i = 0; i < static_cast<long>(std::size(slots)); ++i) EXPECT_EQ(slots[i], i + 2) << "operation " << i;
}
