// Reads what the host knows about an existing MySQL database into a CQVMySQLDatabaseInfo: its
// tables with their columns, indexes and foreign keys, the server version, the character sets
// with their collations and (once views become query descriptions) its views.
//
// Every table is described exactly as CQVMySQLTable::Create and GetTableInfo describe it on
// their own, with four statements per table. On servers whose information schema gives the
// same texts as those statements (MariaDB 10.2.7 and later), the columns, indexes and storage
// engines of all tables are read with one statement each instead; only SHOW CREATE TABLE
// (foreign keys, character set and collation) still runs per table. A table whose schema rows
// do not map onto the per-table texts beyond doubt (a default the server could have written
// in two ways, index rows out of sequence, a table the schema could not open) is read per
// table after all.
//
// A failure while one table is read does not stop the snapshot: that table is described by
// what was read before the failure. Failures while listing the tables, reading the character
// sets or the schema rows pass on as CQVMySQLException and nothing is returned.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "mysql/database_info.h"
#include "mysql/version.h"

class CQVMySQLDatabaseConnection;
class CQVMySQLTableInfo;
class CQVMySQLTableSet;

class CQVMySQLSchemaSnapshot {
 public:
  // How table structures are read: in bulk where the server allows it, or always per table.
  enum class Reading { Bulk, PerTable };

  explicit CQVMySQLSchemaSnapshot(CQVMySQLDatabaseConnection* connection, Reading reading = Reading::Bulk);
  ~CQVMySQLSchemaSnapshot();
  CQVMySQLSchemaSnapshot(const CQVMySQLSchemaSnapshot&) = delete;
  CQVMySQLSchemaSnapshot& operator=(const CQVMySQLSchemaSnapshot&) = delete;

  // The description of the current database. With namesOnly set the tables carry their
  // names only, and neither the character sets, the version nor the views are read. Views
  // are read only with withViews set, from 5.0.0 on. When the connection's settings name
  // tables (GetTableNames), only those are described.
  std::unique_ptr<CQVMySQLDatabaseInfo> Read(int withViews, int namesOnly);

  // Whether a server's information schema reports columns, indexes and storage engines as the
  // per-table statements do, so that they can be read for all tables at once.
  static bool ReadsStructureInBulk(const CQVMySQLVersion& version);

 private:
  class BulkRows;

  void ReadCharSets(CQVMySQLDatabaseInfo& database);
  void ReadTables(CQVMySQLDatabaseInfo& database, int namesOnly);
  void ReadViews(CQVMySQLDatabaseInfo& database);
  // One table through CQVMySQLTable: the reference reading.
  std::unique_ptr<CQVMySQLTableInfo> ReadTable(CQVMySQLTableSet& tables, const std::u16string& name, int namesOnly);
  // One table from the schema rows; null when they do not describe it beyond doubt.
  std::unique_ptr<CQVMySQLTableInfo> ReadTableFromRows(CQVMySQLTableSet& tables, const BulkRows& rows,
                                                       const std::u16string& name);

  CQVMySQLDatabaseConnection* connection_;
  Reading reading_;
};

namespace qv {

// The Default text SHOW FULL COLUMNS gives (nullopt inside for SQL NULL) for a column whose
// information-schema row (MariaDB 10.2.7 and later) gives `schemaDefault` as COLUMN_DEFAULT
// (nullopt for SQL NULL) and `dataType` as DATA_TYPE. The schema writes a literal default as
// a quoted literal and the NULL default as the word NULL; numbers, bit values and
// expressions (every default of the large-object kinds is one) it writes as SHOW does.
// nullopt when the text leaves the answer in doubt: a quoted default of another kind, or a
// quoted text that is not of the server's quoted-literal form.
std::optional<std::optional<std::u16string>> MySQLShowColumnsDefault(const std::optional<std::u16string>& schemaDefault,
                                                                     const std::u16string& dataType);

}  // namespace qv
