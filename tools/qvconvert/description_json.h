// The source description as JSON, for `qvconvert describe`: tables with their columns
// (declared and generic types, length, scale, nullability, default, auto-increment), primary
// key, indexes, foreign keys, the storage engine and row counts, and the views. The fields are
// listed in the README.
#pragma once

#include <string>

class Source;
class CQVDatabaseInfo;

class DescriptionJson {
 public:
  // `name` is the database's name where the description has none (a MySQL source's, from
  // its URL).
  static std::string Write(Source& source, CQVDatabaseInfo* database, const std::string& name = "");
};
