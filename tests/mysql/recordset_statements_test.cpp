// The row cursor's statement texts, built from table descriptions: chunk windows, inserts,
// updates, deletes, change statements, parameter types and the key rules behind them.
#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "base/text.h"
#include "mysql/param_binding.h"
#include "mysql/row_statements.h"
#include "mysql/table_info.h"
#include "tests/mysql/table_descriptions.h"
#include "tests/support/values.h"

namespace {

using qvtest::Null;
using qvtest::Text;

using qvtest::AddColumn;
using qvtest::AddIndex;

// Narrow UTF-8 text lets the expectations below compare against plain string literals and keeps
// failure messages readable.
std::string U8(const std::u16string& s) { return qv::Utf16ToUtf8(s); }

// t (id INT NOT NULL, name VARCHAR(20), g GEOMETRY) with PRIMARY KEY (id).
std::unique_ptr<CQVMySQLTableInfo> PointTable() {
  // Columns added without a third value count as nullable, so only id is NOT NULL here. The
  // spatial column g is the one that makes the statements differ, because it is wrapped on reading
  // and takes two parameters on writing.
  auto t = std::make_unique<CQVMySQLTableInfo>();
  t->SetName(u"t");
  AddColumn(*t, {u"id", u"int(11)", 0});
  AddColumn(*t, {u"name", u"varchar(20)"});
  AddColumn(*t, {u"g", u"geometry"});
  AddIndex(*t, u"PRIMARY", {{u"id"}}, 1, 1);
  return t;
}

// Each case builds a small table, derives its row layout and checks four answers: which column can
// window the read, whether a later chunk may continue after that column's last value, which
// columns identify a row, and whether they do so uniquely. The answers are separate, so a table
// can have a chunk key that does not continue, or row key columns that are not unique.
TEST(MySQLRowLayout, KeyRules) {
  struct Case {
    const char* what;
    std::vector<qvtest::ColumnDef> columns;
    // index: name, columns, primary, unique
    std::vector<std::tuple<std::u16string, std::vector<std::u16string>, int, int>> indexes;
    // Columns named here are read out of the selection before the layout is made. A key with one
    // deselected column no longer identifies rows: with b deselected, PRIMARY (a, b) gives way to
    // the unique key on c, so keyColumns is {2}.
    std::vector<std::u16string> deselected;
    // Position of the column, or -1 when there is none. The cases give one only for a
    // single-column numeric key, so (a, b) and a varchar key both yield -1. Selection does not
    // matter here: the last case deselects its only column and still expects 0, while its
    // keyColumns is empty.
    int chunkKey;
    // True for the INT and DECIMAL keys that are NOT NULL. A DOUBLE is inexact, so "greater than
    // the last value read" could miss or repeat a row, and a nullable unique key may hold several
    // NULLs, which no such comparison finds.
    bool continues;
    // Column positions in the table, which may differ from the order of the indexes: the unique
    // decimal sits second in its table, so it is {1}.
    std::vector<int> keyColumns;
    // A unique index over a nullable column still names its column in keyColumns but is not unique
    // here, since MySQL lets many rows hold NULL in it.
    bool keyUnique;
  };
  const std::vector<Case> cases = {
      {"integer primary key",
       {{u"id", u"int(11)", 0}, {u"v", u"text"}},
       {{u"PRIMARY", {u"id"}, 1, 1}},
       {},
       0,
       true,
       {0},
       true},
      {"two-column primary key",
       {{u"a", u"int(11)", 0}, {u"b", u"int(11)", 0}},
       {{u"PRIMARY", {u"a", u"b"}, 1, 1}},
       {},
       -1,
       false,
       {0, 1},
       true},
      {"text primary key",
       {{u"k", u"varchar(10)", 0}, {u"v", u"int(11)"}},
       {{u"PRIMARY", {u"k"}, 1, 1}},
       {},
       -1,
       false,
       {0},
       true},
      {"double key orders but does not continue",
       {{u"d", u"double", 0}},
       {{u"PRIMARY", {u"d"}, 1, 1}},
       {},
       0,
       false,
       {0},
       true},
      {"nullable unique integer",
       {{u"u", u"int(11)", 1}, {u"v", u"text"}},
       {{u"u", {u"u"}, 0, 1}},
       {},
       0,
       false,
       {0},
       false},
      {"NOT NULL unique decimal",
       {{u"v", u"text"}, {u"u", u"decimal(10,2)", 0}},
       {{u"u", {u"u"}, 0, 1}},
       {},
       1,
       true,
       {1},
       true},
      {"plain index is no key", {{u"a", u"int(11)", 0}}, {{u"ia", {u"a"}, 0, 0}}, {}, -1, false, {}, false},
      {"primary key partly deselected falls back to the unique one",
       {{u"a", u"int(11)", 0}, {u"b", u"int(11)", 0}, {u"c", u"int(11)", 0}},
       {{u"PRIMARY", {u"a", u"b"}, 1, 1}, {u"uc", {u"c"}, 0, 1}},
       {u"b"},
       2,
       true,
       {2},
       true},
      {"no key selected", {{u"a", u"int(11)", 0}}, {{u"PRIMARY", {u"a"}, 1, 1}}, {u"a"}, 0, true, {}, false},
  };
  for (const Case& c : cases) {
    // Names the case in any failure, since all cases share the same expectations below.
    SCOPED_TRACE(c.what);
    CQVMySQLTableInfo t;
    t.SetName(u"t");
    for (const auto& column : c.columns) AddColumn(t, column);
    for (const auto& [name, columns, primary, unique] : c.indexes) {
      // The index is filled with its columns before it is moved into the table, because the local
      // pointer is empty after the move.
      auto index = std::make_unique<CQVMySQLIndexInfo>(name, primary, unique, 0, u"");
      for (const auto& col : columns) {
        auto* item = new CQVMySQLIndexFieldInfo(u"", 1, 0, 0);
        item->SetFieldName(col);  // matched by name, as the live indexes are
        index->AddIndexField(item);
      }
      t.AddIndex(std::move(index));
    }
    // The selection has to change before the layout is made, as the layout is what the checks
    // read. The cast result is used directly, so a name listed in deselected must be one of the
    // case's columns.
    for (const auto& name : c.deselected) dynamic_cast<CQVFieldInfo*>(t.GetFieldByName(name))->SetSelected(0);
    const qv::MySQLRowLayout layout = qv::MakeMySQLRowLayout(t);
    EXPECT_EQ(layout.chunkKey, c.chunkKey);
    EXPECT_EQ(layout.chunkKeyContinues, c.continues);
    EXPECT_EQ(layout.keyColumns, c.keyColumns);
    EXPECT_EQ(layout.keyUnique, c.keyUnique);
  }
}

// Every column by name (* would leave INVISIBLE columns out); spatial columns come as their
// text with their SRID, FLOAT columns as DOUBLEs, FLOAT(M,D) and DOUBLE(M,D) within the
// largest magnitude their column takes.
TEST(MySQLRowStatements, SelectListWrapsSpatialAndFloatColumns) {
  auto t = PointTable();
  EXPECT_EQ(U8(qv::MySQLSelectList(qv::MakeMySQLRowLayout(*t))),
            "`id`, `name`, IF(ST_SRID(`g`) = 0, ST_AsText(`g`), CONCAT('SRID=', ST_SRID(`g`), ';', ST_AsText(`g`)))");
  CQVMySQLTableInfo plain;
  plain.SetName(u"p");
  AddColumn(plain, {u"a", u"int(11)"});
  AddColumn(plain, {u"pt", u"point", 0});
  // A backtick inside a name is doubled in the quoted form, so this name comes out as `we``ird`
  // and cannot end the identifier early.
  AddColumn(plain, {u"we`ird", u"int(11)"});
  AddColumn(plain, {u"f", u"float"});
  EXPECT_EQ(
      U8(qv::MySQLSelectList(qv::MakeMySQLRowLayout(plain))),
      "`a`, IF(ST_SRID(`pt`) = 0, ST_AsText(`pt`), CONCAT('SRID=', ST_SRID(`pt`), ';', ST_AsText(`pt`))), `we``ird`, `f` + 0e0");
  // Fields are removed by position and the later ones move up. Taking out pt at 1 leaves a, we`ird
  // and f, which is why the next removal uses 2 to drop f.
  plain.RemoveField(1);
  EXPECT_EQ(U8(qv::MySQLSelectList(qv::MakeMySQLRowLayout(plain))), "`a`, `we``ird`, `f` + 0e0");
  plain.RemoveField(2);
  // A plain DOUBLE is selected by its bare name. Only FLOAT needs the added 0e0, which makes the
  // server return it as a DOUBLE.
  AddColumn(plain, {u"d", u"double"});
  EXPECT_EQ(U8(qv::MySQLSelectList(qv::MakeMySQLRowLayout(plain))), "`a`, `we``ird`, `d`");
  // Seven digits with three after the point leave four before it, so the limits are -9999.999 and
  // 9999.999.
  AddColumn(plain, {u"f74", u"float(7,3)"});
  // Twenty digits and no decimals give a limit of twenty nines. The lower limit stays negative
  // even for an unsigned column.
  AddColumn(plain, {u"d20", u"double(20,0) unsigned"});
  EXPECT_EQ(U8(qv::MySQLSelectList(qv::MakeMySQLRowLayout(plain))),
            "`a`, `we``ird`, `d`, LEAST(GREATEST(`f74` + 0e0, -9999.999), 9999.999), "
            "LEAST(GREATEST(`d20`, -99999999999999999999), 99999999999999999999)");
}

// The prefix is taken off only when it is complete: SRID= in either case, at least one digit and
// nothing but digits, a value that fits 32 bits, then a semicolon. 4294967295 is the largest
// accepted; one more and the whole text is kept with SRID 0. The same happens for "SRID=12", which
// has no semicolon, and empty text stays empty.
TEST(MySQLRowStatements, SpatialTextCarriesItsSrid) {
  struct Case {
    const char16_t* text;
    const char16_t* wkt;
    unsigned long srid;
  };
  const Case cases[] = {
      {u"POINT(1 2)", u"POINT(1 2)", 0},
      {u"SRID=4326;POINT(1 2)", u"POINT(1 2)", 4326},
      {u"srid=3857;LINESTRING(0 0,1 1)", u"LINESTRING(0 0,1 1)", 3857},
      {u"SRID=4294967295;POINT(0 0)", u"POINT(0 0)", 4294967295ul},
      // Not an SRID prefix: the text goes to the server as it is, which judges it.
      {u"SRID=4294967296;POINT(0 0)", u"SRID=4294967296;POINT(0 0)", 0},
      {u"SRID=;POINT(0 0)", u"SRID=;POINT(0 0)", 0},
      {u"SRID=12x;POINT(0 0)", u"SRID=12x;POINT(0 0)", 0},
      {u"SRID=12", u"SRID=12", 0},
      {u"", u"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    const qv::MySQLSpatialText split = qv::SplitSpatialText(c.text);
    EXPECT_EQ(U8(split.wkt), U8(c.wkt));
    EXPECT_EQ(split.srid, c.srid);
  }
}

// Two layouts serve the cases, one with an integer primary key and one with no index. A first
// chunk starts with LIMIT 0, 100; a later one asks for keys above the last one read, so the server
// need not count past rows already delivered and rows removed meanwhile do not shift the window.
TEST(MySQLRowStatements, ChunkWindows) {
  CQVMySQLTableInfo t;
  t.SetName(u"t");
  AddColumn(t, {u"id", u"int(11)", 0});
  AddColumn(t, {u"v", u"varchar(10)"});
  AddIndex(t, u"PRIMARY", {{u"id"}}, 1, 1);
  const qv::MySQLRowLayout keyed = qv::MakeMySQLRowLayout(t);
  CQVMySQLTableInfo k;
  k.SetName(u"k");
  AddColumn(k, {u"v", u"varchar(10)"});
  const qv::MySQLRowLayout keyless = qv::MakeMySQLRowLayout(k);

  struct Case {
    const char* what;
    // Points at one of the two layouts above, which must outlive the list of cases.
    const qv::MySQLRowLayout* layout;
    qv::MySQLChunkRequest request;
    const char* expected;
  };
  // The defaults describe a chunked read on column 0 with a key that continues, no filter and no
  // sort, so each case spells out only what differs. Column positions use -1 for none, and the
  // chunk size is fixed at 100.
  auto req = [](long rowsRead, std::u16string last, std::u16string where = u"", int sort = -1, int key = 0,
                bool continues = true, bool chunked = true) {
    qv::MySQLChunkRequest r;
    r.rowsRead = rowsRead;
    r.lastKey = std::move(last);
    r.where = std::move(where);
    r.sortColumn = sort;
    r.keyColumn = key;
    r.keyContinues = continues;
    r.chunked = chunked;
    r.chunkSize = 100;
    return r;
  };
  // A filter is put in parentheses once a key condition follows it, because AND binds tighter than
  // OR: without them `v`>1 OR `v`<0 AND `id` > 100 would return old rows again. Alone, the filter
  // stands as given. When sorting by another column the key comes second to settle ties, and
  // sorting on the key itself does not list it twice.
  const std::vector<Case> cases = {
      {"first chunk by key", &keyed, req(0, u""), "SELECT `id`, `v` FROM `t` ORDER BY `id` LIMIT 0, 100"},
      {"later chunk continues", &keyed, req(100, u"100"),
       "SELECT `id`, `v` FROM `t` WHERE `id` > 100 ORDER BY `id` LIMIT 100"},
      {"negative last key", &keyed, req(100, u"-7"),
       "SELECT `id`, `v` FROM `t` WHERE `id` > -7 ORDER BY `id` LIMIT 100"},
      {"filter with continuation", &keyed, req(100, u"100", u"`v`>1 OR `v`<0"),
       "SELECT `id`, `v` FROM `t` WHERE (`v`>1 OR `v`<0) AND `id` > 100 ORDER BY `id` LIMIT 100"},
      {"filter on the first chunk", &keyed, req(0, u"", u"`v`>1"),
       "SELECT `id`, `v` FROM `t` WHERE `v`>1 ORDER BY `id` LIMIT 0, 100"},
      // Never windows by offset: without a key that continues, the read is one streamed statement.
      {"key that does not continue is read in one statement", &keyed, req(200, u"", u"", -1, 0, false),
       "SELECT `id`, `v` FROM `t`"},
      {"sort column with the key after it", &keyed, req(100, u"100", u"", 1),
       "SELECT `id`, `v` FROM `t` ORDER BY `v` ASC, `id`"},
      {"sort on the key itself", &keyed, req(0, u"", u"", 0), "SELECT `id`, `v` FROM `t` ORDER BY `id` ASC"},
      {"no key", &keyless, req(300, u"", u"", -1, -1), "SELECT `v` FROM `k`"},
      {"not chunked", &keyed, req(0, u"", u"", -1, 0, true, false), "SELECT `id`, `v` FROM `t`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(U8(qv::MySQLChunkStatement(*c.layout, c.request)), c.expected);
  }

  // A key value that is no plain number cannot change the statement.
  EXPECT_EQ(U8(qv::MySQLChunkStatement(keyed, req(100, u"1 OR 1=1"))),
            "SELECT `id`, `v` FROM `t` WHERE `id` > '1 OR 1=1' ORDER BY `id` LIMIT 100");

  // A sort column of -1 adds no ORDER BY. In the next call column 1 with a last argument of 0
  // sorts by `v` descending.
  EXPECT_EQ(U8(qv::MySQLCountStatement(keyed, u"", -1, 1)), "SELECT count(*) FROM `t`");
  EXPECT_EQ(U8(qv::MySQLCountStatement(keyed, u"`id`>4", 1, 0)),
            "SELECT count(*) FROM `t` WHERE `id`>4 ORDER BY `v` DESC");
  // The numbers are offset and row count: LIMIT 10, 5 skips ten rows and returns five. An empty
  // filter or sort leaves its clause out, as the next call shows.
  EXPECT_EQ(U8(qv::MySQLWindowStatement(keyed, u"`id`>4", 10, 5, u"`v`")),
            "SELECT `id`, `v` FROM `t` WHERE `id`>4 ORDER BY `v` ASC LIMIT 10, 5");
  EXPECT_EQ(U8(qv::MySQLWindowStatement(keyed, u"", 0, 3, u"")), "SELECT `id`, `v` FROM `t` LIMIT 0, 3");
}

// Composite and other keys page after the last key read, in the key's own comparison; a key
// whose values do not compare as they were read leaves the table to one streamed statement.
TEST(MySQLRowStatements, ChunksPageByCompositeKeys) {
  CQVMySQLTableInfo t;
  t.SetName(u"c");
  AddColumn(t, {u"a", u"int(11)", 0});
  AddColumn(t, {u"b", u"varchar(10)", 0});
  AddColumn(t, {u"h", u"varbinary(8)", 0});
  AddColumn(t, {u"v", u"double"});
  AddIndex(t, u"PRIMARY", {{u"a"}, {u"b"}, {u"h"}}, 1, 1);
  const qv::MySQLRowLayout layout = qv::MakeMySQLRowLayout(t);
  // Positions are listed in the order of the index columns, which is the order the rows are sorted
  // and compared in.
  EXPECT_EQ(layout.pageKey, (std::vector<int>{0, 1, 2}));

  // With no last values the request is for the first chunk, so the statement has no key condition
  // and starts at offset 0.
  qv::MySQLChunkRequest first;
  first.chunkSize = 50;
  first.pageKey = layout.pageKey;
  EXPECT_TRUE(qv::MySQLChunksPageByKey(layout, first));
  EXPECT_EQ(U8(qv::MySQLChunkStatement(layout, first)),
            "SELECT `a`, `b`, `h`, `v` FROM `c` ORDER BY `a`, `b`, `h` LIMIT 0, 50");

  qv::MySQLChunkRequest next = first;
  // One value for each page key column, in the same order as pageKey.
  next.lastValues.resize(3);
  next.lastValues[0].SetWideString(u"7", DataTypeString);
  next.lastValues[1].SetWideString(u"it's", DataTypeString);
  // The length is given because the value starts with a zero byte, which would end an ordinary C
  // string. It is written as the hexadecimal literal 0x00ff.
  next.lastValues[2].SetBinary("\x00\xff", 2, DataTypeBinary);
  // The bracketed part accepts rows after (7, it's, 0x00ff) in key order: (8, a, 0x00) passes by
  // its first column, (7, j, 0x00) by its second, (7, it's, 0x0100) by its third, and the last row
  // read passes none. The leading `a` >= 7 follows from the rest and gives the server a simple
  // range on the first key column.
  EXPECT_EQ(U8(qv::MySQLChunkStatement(layout, next)),
            "SELECT `a`, `b`, `h`, `v` FROM `c` WHERE `a` >= 7 AND (`a` > 7 OR `a` = 7 AND `b` > 'it\\'s' OR "
            "`a` = 7 AND `b` = 'it\\'s' AND `h` > 0x00ff) ORDER BY `a`, `b`, `h` LIMIT 50");
  // Only the start of the statement is compared here, enough to show that the filter is bracketed
  // ahead of the key condition.
  next.where = u"`v`>1";
  EXPECT_EQ(U8(qv::MySQLChunkStatement(layout, next)).substr(0, 64),
            "SELECT `a`, `b`, `h`, `v` FROM `c` WHERE (`v`>1) AND `a` >= 7 AN");
  // A text key value cannot end its literal early, a number key value is a number or a string.
  next.where.clear();
  next.lastValues[0].SetWideString(u"1 OR 1=1", DataTypeString);
  EXPECT_EQ(U8(qv::MySQLChunkStatement(layout, next)).substr(0, 66),
            "SELECT `a`, `b`, `h`, `v` FROM `c` WHERE `a` >= '1 OR 1=1' AND (`a");

  struct Case {
    const char* what;
    std::vector<qv::MySQLRowColumn> columns;                           // name, type, data type, nullable
    std::vector<std::pair<int, std::vector<std::u16string>>> indexes;  // primary (1) or unique (0)
    // Expected positions of the paging columns. Empty means that the table cannot be paged by key
    // and is read by one statement without LIMIT.
    std::vector<int> pageKey;
  };
  auto col = [](std::u16string name, std::u16string type, int dataType, bool nullable) {
    qv::MySQLRowColumn c;
    c.name = std::move(name);
    c.sqlType = std::move(type);
    c.dataType = dataType;
    c.nullable = nullable;
    return c;
  };
  // One inexact column rules out a whole key, as with FLOAT beside INT, but an exact unique key
  // can take over from a DOUBLE primary key. ENUM is ruled out because the server sorts it by
  // member number while it is read as text. The key (s, d) over columns d, s gives {1, 0}: index
  // order, not table order.
  const std::vector<Case> cases = {
      {"double primary key", {col(u"d", u"DOUBLE", DataTypeNumber, false)}, {{1, {u"d"}}}, {}},
      {"float in a composite key",
       {col(u"i", u"INT", DataTypeNumber, false), col(u"f", u"FLOAT", DataTypeNumber, false)},
       {{1, {u"i", u"f"}}},
       {}},
      {"inexact primary key, exact unique key",
       {col(u"d", u"DOUBLE", DataTypeNumber, false), col(u"s", u"VARCHAR", DataTypeString, false)},
       {{1, {u"d"}}, {0, {u"s"}}},
       {1}},
      {"nullable unique key", {col(u"s", u"VARCHAR", DataTypeString, true)}, {{0, {u"s"}}}, {}},
      {"enum key", {col(u"e", u"ENUM", DataTypeString, false)}, {{1, {u"e"}}}, {}},
      {"date and text key",
       {col(u"d", u"DATE", DataTypeDateTime, false), col(u"s", u"CHAR", DataTypeString, false)},
       {{0, {u"s", u"d"}}},
       {1, 0}},
      {"no key", {col(u"s", u"VARCHAR", DataTypeString, false)}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CQVMySQLTableInfo table;
    table.SetName(u"x");
    for (const auto& column : c.columns) {
      std::u16string type = column.sqlType;
      // The cases write types in capitals, while table descriptions use lower case as in int(11).
      for (auto& ch : type) ch = static_cast<char16_t>(std::tolower(ch));
      AddColumn(table, {column.name, type, column.nullable ? 1 : 0});
    }
    for (const auto& [primary, names] : c.indexes) {
      // The index starts without columns and gets them in the loop below, before the layout is
      // made. Both kinds are unique; the flag only separates primary from other unique keys.
      auto* index = AddIndex(table, primary ? u"PRIMARY" : u"u", {}, primary, 1);
      for (const auto& name : names) {
        auto* field = dynamic_cast<CQVFieldInfo*>(table.GetFieldByName(name));
        // The item takes the field's own ID and nullability, so the columns must already be in the
        // table.
        auto* item = new CQVMySQLIndexFieldInfo(field->GetID(), 0, field->GetNULLable(), 0);
        item->SetFieldName(name);
        index->AddIndexField(item);
      }
    }
    const qv::MySQLRowLayout made = qv::MakeMySQLRowLayout(table);
    EXPECT_EQ(made.pageKey, c.pageKey);
    qv::MySQLChunkRequest request;
    // The request has to carry the page key itself; the layout's copy alone is not what the caller
    // asks to page by.
    request.pageKey = made.pageKey;
    EXPECT_EQ(qv::MySQLChunksPageByKey(made, request), !c.pageKey.empty());
    if (c.pageKey.empty()) {
      EXPECT_EQ(U8(qv::MySQLChunkStatement(made, request)).find("LIMIT"), std::string::npos);
    }
  }
}

// The braces hold major, minor and patch version. 5.6.40 gets GeomFromText, while 5.7.0 and later
// get ST_GeomFromText, since MySQL 8.0 no longer has the old name. A spatial column takes two
// parameters, its text and its SRID.
TEST(MySQLRowStatements, InsertsByServerVersion) {
  auto t = PointTable();
  const qv::MySQLRowLayout layout = qv::MakeMySQLRowLayout(*t);
  EXPECT_EQ(U8(qv::MySQLInsertStatement(layout, {5, 6, 40})),
            "INSERT INTO `t` (`id`,`name`,`g`) VALUES (?,?,GeomFromText(?, ?));");
  EXPECT_EQ(U8(qv::MySQLInsertStatement(layout, {5, 7, 0})),
            "INSERT INTO `t` (`id`,`name`,`g`) VALUES (?,?,ST_GeomFromText(?, ?));");
  EXPECT_EQ(U8(qv::MySQLInsertStatement(layout, {8, 0, 30})),
            "INSERT INTO `t` (`id`,`name`,`g`) VALUES (?,?,ST_GeomFromText(?, ?));");
  // Three rows share one statement, so the parameters repeat in row order and must be bound that
  // way: four for the first row, then four for the second, then four for the third.
  EXPECT_EQ(U8(qv::MySQLBulkInsertStatement(layout, {10, 11, 0}, 3)),
            "INSERT INTO `t` (`id`,`name`,`g`) VALUES (?,?,ST_GeomFromText(?, ?)), (?,?,ST_GeomFromText(?, ?)), "
            "(?,?,ST_GeomFromText(?, ?));");
  // Each row takes 1 + 1 + 2 parameters, so a hundred rows take 400.
  const std::u16string hundred = qv::MySQLBulkInsertStatement(layout, {10, 11, 0}, 100);
  EXPECT_EQ(std::count(hundred.begin(), hundred.end(), u'?'), 400);  // the spatial column takes its text and its SRID
}

// A generated column (VIRTUAL, STORED, or PERSISTENT as older MariaDB servers call it) is read
// but never written: the server computes it and refuses a value. MySQL's DEFAULT_GENERATED is
// an expression default, a column like any other.
TEST(MySQLRowStatements, GeneratedColumnsAreNeverWritten) {
  CQVMySQLTableInfo t;
  t.SetName(u"g");
  AddColumn(t, {u"id", u"int(11)", 0});
  // The last value is the column's extra text, and it alone decides whether the column counts as
  // generated. The three spellings here do; DEFAULT_GENERATED below does not, although it contains
  // the same word.
  AddColumn(t, {u"v", u"int(11)", 1, std::nullopt, u"", u"VIRTUAL GENERATED"});
  AddColumn(t, {u"s", u"varchar(9)", 1, std::nullopt, u"", u"STORED GENERATED"});
  AddColumn(t, {u"p", u"int(11)", 1, std::nullopt, u"", u"PERSISTENT"});
  AddColumn(t, {u"d", u"date", 1, std::nullopt, u"", u"DEFAULT_GENERATED"});
  AddIndex(t, u"PRIMARY", {{u"id"}}, 1, 1);
  const qv::MySQLRowLayout layout = qv::MakeMySQLRowLayout(t);
  EXPECT_EQ(U8(qv::MySQLSelectList(layout)), "`id`, `v`, `s`, `p`, `d`");
  EXPECT_EQ(U8(qv::MySQLInsertStatement(layout, {10, 11, 0})), "INSERT INTO `g` (`id`,`d`) VALUES (?,?);");
  EXPECT_EQ(U8(qv::MySQLBulkInsertStatement(layout, {10, 11, 0}, 2)),
            "INSERT INTO `g` (`id`,`d`) VALUES (?,?), (?,?);");
  EXPECT_EQ(U8(qv::MySQLUpdateStatement(layout, {10, 11, 0}).statement), "UPDATE `g` SET `id`=?,`d`=? WHERE `id`=?;");
  // The row holds a value for every column, generated ones included, because values are found by
  // column position: the date is taken from position 4 though it is second in the INSERT.
  const std::vector<CQVVariant> row = {Text(u"1", DataTypeNumber), Text(u"2", DataTypeNumber), Text(u"x"),
                                       Text(u"3", DataTypeNumber), Text(u"2024-01-02", DataTypeDateTime)};
  EXPECT_EQ(U8(qv::MySQLDiffInsert(layout, row.data())), "INSERT INTO `g` (`id`,`d`) VALUES (1,'2024-01-02');");
}

TEST(MySQLRowStatements, UpdatesFindTheRowByItsKey) {
  auto t = PointTable();
  qv::MySQLRowLayout layout = qv::MakeMySQLRowLayout(*t);
  // The plan gives the text together with the column positions to bind, first those of SET, then
  // those of WHERE. The three SET columns fill four parameters because the spatial one takes two,
  // so the key is the fifth.
  qv::MySQLUpdatePlan plan = qv::MySQLUpdateStatement(layout, {10, 11, 0});
  EXPECT_EQ(U8(plan.statement), "UPDATE `t` SET `id`=?,`name`=?,`g`=ST_GeomFromText(?, ?) WHERE `id`=?;");
  EXPECT_EQ(plan.setColumns, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(plan.whereColumns, (std::vector<int>{0}));

  // Only the selected columns are written.
  layout.columns[0].selected = false;
  layout.columns[2].selected = false;
  plan = qv::MySQLUpdateStatement(layout, {5, 6, 0});
  EXPECT_EQ(U8(plan.statement), "UPDATE `t` SET `name`=? WHERE `id`=?;");

  // Without a key: every comparable column, NULL-safe where it may be NULL, and one row only.
  CQVMySQLTableInfo k;
  k.SetName(u"k");
  AddColumn(k, {u"a", u"int(11)", 0});
  AddColumn(k, {u"b", u"varchar(5)"});
  AddColumn(k, {u"g", u"point"});
  plan = qv::MySQLUpdateStatement(qv::MakeMySQLRowLayout(k), {10, 11, 0});
  // The point column is written but not compared. `a` is NOT NULL and takes =, while `b` takes
  // <=>, which also matches NULL with NULL. LIMIT 1 keeps identical rows from all being changed at
  // once.
  EXPECT_EQ(U8(plan.statement),
            "UPDATE `k` SET `a`=?,`b`=?,`g`=ST_GeomFromText(?, ?) WHERE `a`=? AND `b`<=>? LIMIT 1;");
  EXPECT_EQ(plan.whereColumns, (std::vector<int>{0, 1}));
}

TEST(MySQLRowStatements, Deletes) {
  auto t = PointTable();
  const qv::MySQLRowLayout keyed = qv::MakeMySQLRowLayout(*t);
  // With a key only its value goes into the statement, so the quote and backslash in the name
  // never reach it.
  std::vector<CQVVariant> row = {Text(u"7", DataTypeNumber), Text(u"O'Brien\\"), Text(u"POINT(1 2)")};
  EXPECT_EQ(U8(qv::MySQLDeleteStatement(keyed, row.data())), "DELETE FROM `t` WHERE `id`=7;");

  CQVMySQLTableInfo k;
  k.SetName(u"k");
  AddColumn(k, {u"a", u"int(11)"});
  AddColumn(k, {u"b", u"varchar(5)"});
  AddColumn(k, {u"c", u"varbinary(5)"});
  // A null value and the text NULL must stay apart: the first becomes IS NULL, the second the
  // quoted string 'NULL'.
  std::vector<CQVVariant> values = {Null(DataTypeNumber), Text(u"NULL"), CQVVariant()};
  values[2].SetBinary("\x00\xab", 2, DataTypeBinary);
  EXPECT_EQ(U8(qv::MySQLDeleteStatement(qv::MakeMySQLRowLayout(k), values.data())),
            "DELETE FROM `k` WHERE `a` IS NULL AND `b`='NULL' AND `c`=0x00ab LIMIT 1;");
}

// Change statements carry their values as literals instead of parameters, and their WHERE compares
// every column with its old value, so a row altered in the meantime is not touched. No index is
// added, so nothing here depends on a key.
TEST(MySQLRowStatements, ChangeStatements) {
  CQVMySQLTableInfo t;
  t.SetName(u"t");
  AddColumn(t, {u"id", u"int(11)", 0, std::nullopt, u"", u"auto_increment"});
  AddColumn(t, {u"name", u"varchar(20)"});
  AddColumn(t, {u"n", u"int(11)"});
  const qv::MySQLRowLayout layout = qv::MakeMySQLRowLayout(t);
  std::vector<CQVVariant> before = {Text(u"3", DataTypeNumber), Text(u"it's"), Null(DataTypeNumber)};
  // The number has a decimal comma on purpose: it must come out as 2.5, as a comma would split the
  // SET list.
  std::vector<CQVVariant> after = {Text(u"3", DataTypeNumber), Null(DataTypeString), Text(u"2,5", DataTypeNumber)};

  EXPECT_EQ(U8(qv::MySQLDiffInsert(layout, before.data())),
            "INSERT INTO `t` (`id`,`name`,`n`) VALUES (3,'it\\'s',NULL);");
  // Filled by the update below and then used to build its reverse, so the two calls must come in
  // this order.
  qv::MySQLKeptTexts kept;
  // id is 3 before and after, so it is left out of SET and appears only in WHERE. A null old value
  // is tested with IS NULL, as = NULL matches no row.
  EXPECT_EQ(U8(qv::MySQLDiffUpdate(layout, before.data(), after.data(), &kept)),
            "UPDATE `t` SET `name` = NULL ,`n`=2.5 WHERE `id` = 3 AND `name` = 'it\\'s' AND `n` IS NULL;");
  // The reverse swaps the roles: SET restores the old values and WHERE expects the new ones.
  EXPECT_EQ(U8(qv::MySQLDiffReverseUpdate(layout, kept)),
            "UPDATE `t` SET `name`='it\\'s',`n` = NULL  WHERE `id` = 3 AND `name` IS NULL AND `n` = 2.5;");
  EXPECT_EQ(U8(qv::MySQLDiffDelete(layout, before.data())),
            "DELETE FROM `t` WHERE `id` = 3 AND `name` = 'it\\'s' AND `n` IS NULL;");
  // With no kept texts there is nothing to reverse and the result is an empty string.
  EXPECT_TRUE(qv::MySQLDiffReverseUpdate(layout, qv::MySQLKeptTexts{}).empty());
}

// Type names come without length and in either case. Fixed and variable length differ: BINARY and
// CHAR map to STRING, VARBINARY and VARCHAR to VAR_STRING. TEXT and JSON also go as VAR_STRING,
// and every spatial name listed goes as GEOMETRY.
TEST(MySQLRowStatements, ParameterTypes) {
  const std::vector<std::pair<std::u16string, int>> cases = {
      {u"bool", MYSQL_TYPE_TINY},
      {u"BIT", MYSQL_TYPE_TINY},
      {u"tinyint", MYSQL_TYPE_TINY},
      {u"DECIMAL", MYSQL_TYPE_DECIMAL},
      {u"bigint", MYSQL_TYPE_LONGLONG},
      {u"SMALLINT", MYSQL_TYPE_SHORT},
      {u"year", MYSQL_TYPE_SHORT},
      {u"INT", MYSQL_TYPE_LONG},
      {u"MEDIUMINT", MYSQL_TYPE_INT24},
      {u"FLOAT", MYSQL_TYPE_FLOAT},
      {u"double", MYSQL_TYPE_DOUBLE},
      {u"DATE", MYSQL_TYPE_DATE},
      {u"TIME", MYSQL_TYPE_TIME},
      {u"DATETIME", MYSQL_TYPE_DATETIME},
      {u"timestamp", MYSQL_TYPE_TIMESTAMP},
      {u"TINYBLOB", MYSQL_TYPE_TINY_BLOB},
      {u"MEDIUMBLOB", MYSQL_TYPE_MEDIUM_BLOB},
      {u"BLOB", MYSQL_TYPE_BLOB},
      {u"LONGBLOB", MYSQL_TYPE_LONG_BLOB},
      {u"BINARY", MYSQL_TYPE_STRING},
      {u"char", MYSQL_TYPE_STRING},
      {u"ENUM", MYSQL_TYPE_ENUM},
      {u"SET", MYSQL_TYPE_SET},
      {u"GEOMETRY", MYSQL_TYPE_GEOMETRY},
      {u"point", MYSQL_TYPE_GEOMETRY},
      {u"TEXT", MYSQL_TYPE_VAR_STRING},
      {u"VARBINARY", MYSQL_TYPE_VAR_STRING},
      {u"VARCHAR", MYSQL_TYPE_VAR_STRING},
      {u"JSON", MYSQL_TYPE_VAR_STRING},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(qv::MySQLParamFieldType(name), type) << U8(name);
}

// Here the database and table names are compared as strings, so they are escaped as string
// literals, not quoted with backticks. The quote in d'b gets a backslash and the single backslash
// in t\x is doubled; the C++ literals double each backslash once more.
TEST(MySQLRowStatements, AutoIncrementQuotesNames) {
  EXPECT_EQ(U8(qv::MySQLAutoIncrementStatement(u"d'b", u"t\\x")),
            "SELECT AUTO_INCREMENT FROM information_schema.TABLES WHERE table_schema='d\\'b' AND "
            "table_name='t\\\\x'");
}

}  // namespace
