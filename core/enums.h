// Enumerations shared by the whole engine and its hosts.
#pragma once

// Database kind of an engine. The host's other engines use further values, which the
// engine passes through unchanged.
enum DBTypes : int {
  DBTypeNone = 0,
  DBTypeMySQL = 1,
  DBTypeMySQLDump = 3,
};

// Abstract kind of a column or value.
enum DataTypes : int {
  DataTypeNone = -1,
  DataTypeUnknown = 0,
  DataTypeBinary = 1,
  DataTypeString = 2,
  DataTypeNumber = 3,
  DataTypeBoolean = 4,
  DataTypeDateTime = 5,
};

// Finer kind of a column type.
enum DataTypesCategories : int {
  CategoryBinary = 1,
  CategoryText = 2,
  CategoryInteger = 3,
  CategoryBoolean = 4,
  CategoryDate = 5,
  CategoryTime = 6,
  CategoryFloat = 7,
  CategoryTimestamp = 8,
  CategoryDateTime = 9,
};

// Validation results (1..100 errors) and type-mapping warnings (above 100).
enum QVTypeErrors : int {
  ErrNone = 0,
  ErrObjectSkipped = 1,
  ErrForbiddenSymbol = 3,
  ErrIndexFieldSkipped = 4,
  ErrForeignKeyFieldSkipped = 5,
  ErrForeignKeyCycle = 6,
  ErrNameTooLong = 7,
  ErrForeignKeyTypeMismatch = 52,
  ErrIndexNamePrimary = 56,
  ErrReferencedFieldNotIndexed = 57,
  ErrAutoIncrementNotIndexed = 59,
  ErrIndexManyAutoIncrement = 60,
  ErrReferencedFieldPrefixIndex = 64,
  ErrMappingNarrower = 107,
  ErrMappingAutoIncrement = 108,
  ErrDefaultTooLong = 111,
  ErrMappingOtherKind = 112,
  ErrMappingOtherKindAutoIncrement = 113,
  ErrMappingOtherKindShorter = 114,
  ErrRequiredFieldSkipped = 115,
};

// Referential actions of a foreign key.
enum ForeignActions : int {
  ActionNoAction = 0,
  ActionRestrict = 1,
  ActionCascade = 2,
  ActionSetNull = 3,
  ActionSetDefault = 4,
};

// Side of a transfer a table description stands for: the source addresses a table by its
// SrcName, any other role by its Name.
enum DBRoles : int {
  RoleSource = 1,
  RoleDestination = 2,
};
