// The source description as JSON, for `qvconvert describe`: tables with their columns
// (declared and generic types, length, scale, nullability, default, auto-increment), primary
// key, indexes, foreign keys and row counts, and the views.
#pragma once

#include <string>

class Source;
class CQVDatabaseInfo;

class DescriptionJson {
 public:
  static std::string Write(Source& source, CQVDatabaseInfo* database);
};
