// Base of every engine-neutral description: database, table, query, column, index and
// foreign key.
//
// It carries what all descriptions share: an ID (the registry text of a GUID made at
// construction, never serialised), the names, the case mode applied when names are read,
// the selection flag, the column-type values the type mapping fills in and the stored
// validation value. The virtual operations are declared in the order of the host
// contract's virtual table; do not reorder them.
#pragma once

#include <string>

#include "core/enums.h"
#include "base/qv_defs.h"

class CQVSerializer;
class CQVClassFactory;
class CQVTableInfo;

class QV_EXPORT CQVObjectInfo {
 public:
  // Selected 1, Length and LengthMapped -1, State 1, a new ID; everything else empty or 0.
  CQVObjectInfo();
  // Copies every member, the ID included.
  CQVObjectInfo(const CQVObjectInfo& other);
  CQVObjectInfo& operator=(const CQVObjectInfo& other);

  virtual ~CQVObjectInfo();

  virtual int GetSelected();
  virtual void SetSelected(int selected);
  virtual unsigned short GetLowerCase();
  virtual void SetLowerCase(unsigned short lowerCase);
  virtual std::u16string GetID();
  // Stored as given, not trimmed.
  virtual void SetID(const std::u16string& id);
  // Replaces the ID by the text of a new GUID. Returns 0, or the failure code when no GUID
  // could be made (the ID is then left unchanged).
  virtual HRESULT CreateID();
  // The name with the case mode applied.
  virtual std::u16string GetName();
  // Stores the name without leading and trailing white space.
  virtual void SetName(const std::u16string& name);
  // The name at the source; neither cased nor trimmed.
  virtual std::u16string GetSrcName();
  virtual void SetSrcName(const std::u16string& srcName);
  virtual DBTypes GetDBType();
  virtual std::u16string GetType();
  virtual void SetType(const std::u16string& type);
  // The same member as GetType/SetType.
  virtual std::u16string GetTypeName();
  virtual void SetTypeName(const std::u16string& type);
  virtual std::u16string GetTypeMappedString();
  // Column descriptions rebuild their mapped type text; other descriptions do nothing.
  virtual void UpdateTypeMappedString();
  virtual std::u16string GetTypeMapped();
  virtual void SetTypeMapped(const std::u16string& typeMapped);
  virtual int GetLength();
  virtual void SetLength(int length);
  virtual int GetLengthMapped();
  virtual void SetLengthMapped(int length);
  virtual int GetScale();
  virtual void SetScale(int scale);
  virtual int GetScaleMapped();
  virtual void SetScaleMapped(int scale);
  virtual int GetState();
  virtual void SetState(int state);
  // The base answers the stored Correct value unchanged; engine descriptions validate.
  virtual QVTypeErrors GetCorrect();
  virtual void SetCorrect(int correct);
  virtual int GetDbTypeSrcLast();
  virtual void SetDbTypeSrcLast(int dbType);
  virtual int GetDbTypeSrcCur();
  virtual void SetDbTypeSrcCur(int dbType);
  virtual int GetAutoIncrMapped();
  virtual void SetAutoIncrMapped(int autoIncr);
  virtual int GetUnsignedMapped();
  virtual void SetUnsignedMapped(int isUnsigned);
  virtual int GetIndexOff();
  virtual void SetIndexOff(int indexOff);
  // Writes the sections "Options" and "Common" into the current section.
  virtual void Serialize(CQVSerializer* serializer);
  // Reads what Serialize wrote; the base does not use the factory.
  virtual void UnSerialize(CQVSerializer* serializer, CQVClassFactory* factory);
  // Takes the other description's base values through its getters; ID and SrcName stay.
  virtual void CopyFrom(CQVObjectInfo* other);
  // A new description of the same kind; with selectedOnly set, only selected parts go along.
  virtual CQVObjectInfo* Clone(int selectedOnly) = 0;
  virtual bool operator==(CQVObjectInfo& other) = 0;
  virtual bool operator!=(CQVObjectInfo& other) = 0;
  // -1: no limit.
  virtual int GetMaxNameLength();
  virtual int GetEnabled();

  // Plain accessors.
  DataTypes GetDataType() const { return static_cast<DataTypes>(dataType_); }
  void SetDataType(int dataType) { dataType_ = dataType; }
  // Used by the query code to mark descriptions it has bound; not serialised.
  int GetResolved() const { return resolved_; }
  void SetResolved(int resolved) { resolved_ = resolved; }
  // Set by the host, read by the query code; not serialised.
  int GetMarker() const { return marker_; }
  void SetMarker(int marker) { marker_ = marker; }

 protected:
  // The text with the case mode applied: 1 upper, 2 lower, anything else unchanged.
  std::u16string ApplyCase(const std::u16string& text) const;
  // Cuts the stored name to the first GetMaxNameLength() characters of GetName() when it is
  // longer (index and foreign-key checks do this before they validate). Returns true when
  // the name changed.
  bool ShortenName();
  // True when the name holds a character of the GarbageSymbols of the owner table's database
  // description. With fullStopAllowed the full stop is taken out of the set first. Without
  // an owner or without a database description nothing is forbidden.
  static bool HasForbiddenSymbol(const std::u16string& name, CQVTableInfo* owner, bool fullStopAllowed);

  std::u16string id_;
  std::u16string srcName_;
  std::u16string type_;
  std::u16string typeMapped_;
  std::u16string typeMappedString_;
  int length_ = -1;
  int lengthMapped_ = -1;
  int scale_ = 0;
  int scaleMapped_ = 0;
  int dataType_ = DataTypeUnknown;
  int state_ = 1;
  int correct_ = ErrNone;
  int dbTypeSrcLast_ = DBTypeNone;
  int dbTypeSrcCur_ = DBTypeNone;
  int autoIncrMapped_ = 0;
  int unsignedMapped_ = 0;
  int indexOff_ = 0;
  std::u16string name_;
  int selected_ = 1;
  unsigned short lowerCase_ = 0;
  int resolved_ = 0;
  int marker_ = 0;
};
