// Engine-neutral type mapping: the destination engine's list of column types, the types a
// column of another engine may become, and the grading of a chosen type against the column
// as it came from its source.
//
// Each engine derives a class that fills the type list (CreateMap), says which conversions
// it allows (HaveConvert) and applies a chosen type (CreateType, UpdateScale). The host sets
// a column (directly or through one of the type lists), lets the user choose a type, a
// length and a scale, and reads the grade from the column's Correct value.
//
// The first time a column is handed over, a copy of it is kept for the life of the object,
// so every later grade compares with the column's original definition. The virtual
// operations are declared in the order of the host contract's virtual table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/enums.h"
#include "base/qv_defs.h"

class CQVFieldInfo;

// One type of the destination engine.
struct QV_EXPORT FieldTypeRecord {
  // Type name, or "SEPARATOR" for a divider between groups of the list.
  std::u16string name;
  // DataTypes kind: 1 binary, 2 string, 3 number, 4 boolean, 5 date-time.
  int kind = DataTypeUnknown;
  // Capacity order within the kind: a higher rank holds at least what a lower one holds.
  int rank = 0;
  // Length given to the type; -1 when it takes none.
  int length = -1;
  int minLength = -1;
  int maxLength = -1;
  // The type may be auto-increment / unsigned.
  int autoIncrement = 0;
  int isUnsigned = 0;
  // Engine-specific flag carried with the record; the framework does not read it.
  int lastFlag = 1;

  bool IsSeparator() const;
};

class QV_EXPORT CQVFieldTypeMapping {
 public:
  static constexpr const char16_t* kSeparatorName = u"SEPARATOR";

  explicit CQVFieldTypeMapping(const std::u16string& version = std::u16string());
  CQVFieldTypeMapping(const CQVFieldTypeMapping&) = delete;
  CQVFieldTypeMapping& operator=(const CQVFieldTypeMapping&) = delete;

  // Runs the framework's Clear: the kept copies and the type records are freed.
  virtual ~CQVFieldTypeMapping();

  // Fills the type list.
  virtual void CreateMap() = 0;
  // For each record named typeName (ignoring case): every other, non-separator record of its
  // kind with a different name that HaveConvert(typeName, name) allows, in list order.
  virtual std::vector<FieldTypeRecord*> GetConvertibleTypes(const std::u16string& typeName);
  // SetField(column); then every record, separators included, that suits the column's
  // DataType member (1: binary records only; 5: no number records; 3: no date-time records;
  // anything else: all) and that HaveConvert(column's type name, name) allows.
  virtual std::vector<FieldTypeRecord*> GetTypesForField(CQVFieldInfo* column);
  // Every non-separator record of the kind of the first record named typeName that
  // HaveConvert(typeName, name) allows, typeName itself included. Empty for an unknown name.
  virtual std::vector<FieldTypeRecord*> GetSameKindTypes(const std::u16string& typeName);
  // SetField(column); then every record, separators included, whose kind equals the column's
  // DataType member and that HaveConvert(column's type name, name) allows.
  virtual std::vector<FieldTypeRecord*> GetTypesForFieldKind(CQVFieldInfo* column);
  // Makes the column the one being mapped (not owned) and keeps a copy of it unless a copy
  // with its ID is kept already. A null column throws engine number 7.
  virtual void SetField(CQVFieldInfo* column);
  // Every record name except the separators, duplicates included, in list order.
  virtual std::vector<std::u16string> GetTypeNames();
  // Applies a type to the column being mapped and returns it; null when it cannot.
  virtual CQVFieldInfo* CreateType(const std::u16string& columnId, const std::u16string& typeName) = 0;
  // Deletes the kept copy with that ID; an unknown ID changes nothing.
  virtual void RemoveKeptCopy(const std::u16string& columnId);
  // The first record with that name (ignoring case); null when there is none.
  virtual FieldTypeRecord* FindType(const std::u16string& name);
  // When the column's type takes a length (its record's length is not -1), the column gets
  // the text read as an integer as its SQL length; then the column is graded.
  virtual void SetLength(const std::u16string& text);
  virtual void UpdateScale(const std::u16string& text) = 0;
  // Grades the column being mapped against the kept copy of its source and stores the grade
  // (a QVTypeErrors warning, or 0) in its Correct value.
  virtual void CheckMapping();
  virtual void SetVersion(const std::u16string& version);
  // Frees the kept copies and the type records.
  virtual void Clear();
  // Whether a column of type `from` may become type `to`.
  virtual int HaveConvert(const std::u16string& from, const std::u16string& to) = 0;

  const std::u16string& GetVersion() const { return version_; }
  // The column being mapped, null before the first SetField.
  CQVFieldInfo* GetTarget() const { return target_; }
  // The kept copy the column is graded against, null before the first SetField.
  CQVFieldInfo* GetSource() const { return source_; }
  // The kept copy with that ID (ignoring case), or null.
  CQVFieldInfo* FindKeptCopy(const std::u16string& columnId) const;
  size_t GetKeptCopyCount() const { return keptCopies_.size(); }
  const std::vector<std::unique_ptr<FieldTypeRecord>>& GetTypes() const { return types_; }

 protected:
  // Appends a record to the type list.
  void AddType(const std::u16string& name, int kind, int rank, int length, int minLength, int maxLength,
               int autoIncrement, int isUnsigned, int lastFlag);
  // The grade of the column being mapped against its kept copy (no storing).
  int GradeMapping(CQVFieldInfo* source, CQVFieldInfo* target);

  std::u16string version_;
  std::u16string currentId_;
  std::vector<std::unique_ptr<CQVFieldInfo>> keptCopies_;
  CQVFieldInfo* source_ = nullptr;  // one of keptCopies_
  CQVFieldInfo* target_ = nullptr;  // not owned
  std::vector<std::unique_ptr<FieldTypeRecord>> types_;

 private:
  // The rank of the first record of that kind and name, or -1.
  int RankOf(int kind, const std::u16string& name) const;
};
