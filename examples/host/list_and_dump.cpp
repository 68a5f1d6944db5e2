// A host of the engine: lists the tables of a MySQL database, then dumps one of them (its
// CREATE TABLE and its rows) into a SQL script through the dump writer's objects.
//   list_and_dump HOST PORT USER DATABASE TABLE OUTPUT.sql     (password from QV_PASSWORD)
#include <QVCoreMySQL/QVCoreMySQL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

static std::u16string Wide(const char* text) {  // the arguments are ASCII here
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// The engine's texts are UTF-16; the terminal wants UTF-8.
static std::string QVNarrow(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned long c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80)
      out += char(c);
    else if (c < 0x800)
      out += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    else if (c < 0x10000)
      out += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    else
      out +=
          {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
  }
  return out;
}

int main(int argc, char** argv) {
  if (argc != 7) return std::fprintf(stderr, "usage: list_and_dump HOST PORT USER DB TABLE OUT.sql\n"), 2;
  QVMySQLInit(u"");
  int code = 0;
  CQVDatabaseConnectionInfo* settings = nullptr;
  CQVDatabaseConnection* live = nullptr;
  CQVTableSet* tables = nullptr;
  CQVTable* table = nullptr;
  CQVRecordset* rows = nullptr;
  CQVDatabaseConnectionInfo* dumpSettings = nullptr;
  CQVDatabaseConnection* dump = nullptr;
  CQVTableSet* dumpTables = nullptr;
  CQVTable* dumpTable = nullptr;
  CQVRecordset* dumpRows = nullptr;
  try {
    GetDBConnectInfo(&settings);
    settings->SetHostName(Wide(argv[1]));
    settings->SetHostPort(std::atol(argv[2]));
    settings->SetUserName(Wide(argv[3]));
    settings->SetUserPass(Wide(std::getenv("QV_PASSWORD") ? std::getenv("QV_PASSWORD") : ""));
    settings->SetDatabaseName(Wide(argv[4]));
    settings->SetCharSet(u"utf8mb4");  // every character, emoji too
    GetDBConnect(&live);
    live->Create(settings);
    GetDBTableSet(&tables);
    tables->Create(live);
    for (tables->MoveFirst(); !tables->GetEOF(); tables->MoveNext())
      std::printf("%s\n", QVNarrow(tables->GetTableName()).c_str());

    GetDBTable(&table);
    table->Create(tables, Wide(argv[5]), u"", 0);
    GetDumpConnectInfo(&dumpSettings);
    dumpSettings->SetOutputFileName(Wide(argv[6]));
    dumpSettings->SetLineFeedChars(u"\n");
    GetDumpConnect(&dump);
    dump->Create(dumpSettings);
    GetDumpTableSet(&dumpTables);
    dumpTables->Create(dump);
    dumpTables->AddTableEx(table->GetTableInfo(), 0);  // CREATE TABLE
    GetDumpTable(&dumpTable);
    dumpTable->Create(dumpTables, Wide(argv[5]), u"", 0);
    GetDumpRecordSet(&dumpRows);
    dumpRows->Create(dumpTable, nullptr, 0);
    GetDBRecordSet(&rows);
    rows->Create(table, nullptr, 0);  // counts the rows; GetNextRecordset reads them
    while (rows->GetNextRecordset(table, nullptr, 1))
      for (; !rows->GetEOF(); rows->MoveNext()) {
        dumpRows->AddNew();
        for (int i = 0; i < rows->GetFieldCount(); ++i) dumpRows->SetFieldValue(i, rows->GetFieldValue(i));
        dumpRows->Update(1);  // one INSERT, in the file before Update returns
      }
  } catch (const CQVException& e) {
    std::fprintf(stderr, "list_and_dump: %s\n", QVNarrow(e.GetErrMessage()).c_str());
    code = 1;
  }
  FreeDumpRecordSet(&dumpRows), FreeDumpTable(&dumpTable), FreeDumpTableSet(&dumpTables), FreeDumpConnect(&dump);
  FreeDumpConnectInfo(&dumpSettings), FreeDBRecordSet(&rows), FreeDBTable(&table), FreeDBTableSet(&tables);
  FreeDBConnect(&live), FreeDBConnectInfo(&settings);
  QVMySQLDestroy();
  return code;
}
