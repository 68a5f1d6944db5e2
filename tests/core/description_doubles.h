// Small concrete descriptions for tests of the engine-neutral bases: they fill the pure
// operations with plain stored values and nothing else, so a test sees the base behaviour.
#pragma once

#include <string>

#include "core/field_info.h"
#include "core/filter_info.h"
#include "core/filter_item_info.h"
#include "core/foreign_key_info.h"
#include "base/format.h"
#include "core/index_info.h"
#include "core/serializer.h"
#include "core/variant.h"

namespace qvtest {

// Kind reported by the test descriptions, so factories and filters can be told apart.
constexpr DBTypes kTestDBType = static_cast<DBTypes>(42);

class TestField : public CQVFieldInfo {
 public:
  TestField() = default;
  explicit TestField(const std::u16string& name) { SetName(name); }
  TestField(const TestField&) = default;

  CQVObjectInfo* Clone(int) override { return new TestField(*this); }
  bool operator==(CQVObjectInfo& other) override { return GetName() == other.GetName(); }
  bool operator!=(CQVObjectInfo& other) override { return !(*this == other); }
  DBTypes GetDBType() override { return kTestDBType; }

  int HaveLength() override { return 1; }
  int NeedLength() override { return 0; }
  int HaveScale() override { return 0; }
  int HaveDefault() override { return 1; }
  std::u16string GetSQLTypeString() override { return sqlType + u"(" + qv::Format(u"%ld", sqlLength) + u")"; }
  std::u16string GetSrcTypeString() override { return srcTypeString; }
  void SetSrcTypeString(const std::u16string& text) override { srcTypeString = text; }
  DataTypes GetDataType() override { return DataTypeString; }
  std::u16string GetSQLType() override { return sqlType; }
  long GetSQLLength() override { return sqlLength; }
  long GetSQLScale() override { return sqlScale; }
  CQVVariant* GetDefault() override { return &defaultValue; }
  int GetNULLable() override { return nullable; }
  int GetUnsigned() override { return isUnsigned; }
  int GetAutoIncrement() override { return autoIncrement; }
  void SetSQLType(const std::u16string& type) override { sqlType = type; }
  void SetSQLLength(long length) override { sqlLength = length; }
  void SetSQLScale(long scale) override { sqlScale = scale; }
  void SetDefault(const std::u16string& text, const std::u16string&) override { defaultValue = CQVVariant(text); }
  void SetDefault(CQVVariant* value, const std::u16string&) override { defaultValue = value ? *value : CQVVariant(); }
  void SetNULLable(int v) override { nullable = v; }
  void SetUnsigned(int v) override { isUnsigned = v; }
  void SetAutoIncrement(int v) override { autoIncrement = v; }

  std::u16string sqlType = u"VARCHAR";
  long sqlLength = 10;
  long sqlScale = 0;
  std::u16string srcTypeString;
  CQVVariant defaultValue;
  int nullable = 1;
  int isUnsigned = 0;
  int autoIncrement = 0;
};

// A column that knows collations, as engines with collations do.
class TestCollatedField : public TestField {
 public:
  using TestField::TestField;
  std::u16string GetFieldCollation() override { return collation; }
  void SetFieldCollation(const std::u16string& c) override { collation = c; }
  std::u16string collation;
};

// An index item with one attribute of its own, so item equality can fail.
class TestIndexField : public CQVIndexFieldInfo {
 public:
  TestIndexField() { ++alive; }
  explicit TestIndexField(const std::u16string& fieldId, int order_ = 1) : CQVIndexFieldInfo(fieldId), order(order_) {
    ++alive;
  }
  TestIndexField(const TestIndexField& other) : CQVIndexFieldInfo(other), order(other.order) { ++alive; }
  ~TestIndexField() override { --alive; }

  CQVIndexFieldInfo* Clone() override { return new TestIndexField(*this); }
  DBTypes GetDBType() override { return kTestDBType; }
  bool operator==(CQVIndexFieldInfo& other) override {
    auto* o = dynamic_cast<TestIndexField*>(&other);
    return o && o->order == order;
  }

  int order = 1;
  static inline int alive = 0;  // instances not yet destroyed
};

class TestIndex : public CQVIndexInfo {
 public:
  TestIndex() = default;
  explicit TestIndex(const std::u16string& name) { SetName(name); }
  TestIndex(const TestIndex&) = default;

  CQVObjectInfo* Clone(int) override { return new TestIndex(*this); }
  DBTypes GetDBType() override { return kTestDBType; }
  int GetPrimaryKey() override { return primaryKey; }
  int GetUnique() override { return unique; }
  void SetPrimaryKey(int v) override { primaryKey = v; }
  void SetUnique(int v) override { unique = v; }
  // Shortens and then checks the name, as engine index checks begin.
  QVTypeErrors GetCorrect() override {
    ShortenName();
    if (HasForbiddenSymbol(GetName(), GetTableInfo(), true)) return ErrForbiddenSymbol;
    return CQVIndexInfo::GetCorrect();
  }
  int GetMaxNameLength() override { return maxNameLength; }

  // Appends an item for a column name, with the column's ID left for UpdateFieldIDs.
  TestIndexField* AddNamed(const std::u16string& columnName, int order = 1) {
    auto* item = new TestIndexField(u"", order);
    item->SetFieldName(columnName);
    AddIndexField(item);
    return item;
  }

  int primaryKey = 0;
  int unique = 0;
  int maxNameLength = -1;
};

class TestForeignKey : public CQVForeignKeyInfo {
 public:
  TestForeignKey() = default;
  explicit TestForeignKey(const std::u16string& name) { SetName(name); }
  TestForeignKey(const TestForeignKey&) = default;

  CQVObjectInfo* Clone(int) override { return new TestForeignKey(*this); }
  DBTypes GetDBType() override { return kTestDBType; }
  ForeignActions GetActionUpdate() override { return actionUpdate; }
  ForeignActions GetActionDelete() override { return actionDelete; }
  void SetActionUpdate(ForeignActions a) override { actionUpdate = a; }
  void SetActionDelete(ForeignActions a) override { actionDelete = a; }

  // Appends a pair naming a column and a referenced column; the IDs are left for UpdateIDs.
  CQVForeignKeyFieldInfo* AddNamed(const std::u16string& column, const std::u16string& referenced) {
    auto* pair = new CQVForeignKeyFieldInfo();
    pair->SetFieldName(column);
    pair->SetReferencedFieldName(referenced);
    AddForeignKeyField(pair);
    return pair;
  }

  ForeignActions actionUpdate = ActionNoAction;
  ForeignActions actionDelete = ActionNoAction;
};

class TestFilterItem : public CQVFilterItemInfo {
 public:
  TestFilterItem() = default;
  TestFilterItem(const std::u16string& fieldId, int condition, int conditionAdd = 0) {
    SetFieldID(fieldId);
    SetCondition(condition);
    SetConditionAdd(conditionAdd);
  }
  // The column and the code, enough to see the order and joins of a filter text.
  std::u16string BuildQuery() override { return GetFieldID() + qv::Format(u"#%d", GetCondition()); }
  CQVFilterItemInfo* Clone() const override { return new TestFilterItem(*this); }
};

class TestFilter : public CQVFilterInfo {
 public:
  TestFilter() = default;
  TestFilter(const TestFilter&) = default;
  DBTypes GetDBType() override { return kTestDBType; }
  std::u16string BuildQuery() override { return JoinConditions(); }
  CQVFilterInfo* Clone() const override { return new TestFilter(*this); }
};

// Makes the test descriptions; the kinds asked for are recorded. Tables and queries are not
// made here.
class TestFactory : public CQVClassFactory {
 public:
  CQVTableInfo* CreateTableInfo(int) override { return nullptr; }
  CQVQueryInfo* CreateQueryInfo(int) override { return nullptr; }
  CQVFieldInfo* CreateFieldInfo(int kind) override { return Note(kind), new TestField(); }
  CQVIndexInfo* CreateIndexInfo(int kind) override { return Note(kind), new TestIndex(); }
  CQVForeignKeyInfo* CreateForeignKeyInfo(int kind) override { return Note(kind), new TestForeignKey(); }
  CQVFilterInfo* CreateFilterInfo(int kind) override { return Note(kind), new TestFilter(); }
  CQVFilterItemInfo* CreateFilterItemInfo(int kind) override { return Note(kind), new TestFilterItem(); }

  int lastKind = -1;
  int created = 0;

 private:
  void Note(int kind) {
    lastKind = kind;
    ++created;
  }
};

}  // namespace qvtest
