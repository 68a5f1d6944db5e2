// Views and user functions on the real server: views written from parsed trees return the
// expected rows, the stand-in functions compute what they stand for, and the views of a
// database read back as text-only query descriptions.
#include "mysql/query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/database_info.h"
#include "base/text.h"
#include "mysql/database_connection.h"
#include "mysql/function.h"
#include "mysql/name_quoting.h"
#include "mysql/query_info.h"
#include "mysql/recordset_query.h"
#include "tests/support/connection_support.h"
#include "tests/mysql/query_cases.h"

namespace {

using namespace qvtest;

// Every test gets its own scratch database, filled with the shop fixture, plus a connection opened
// on it. WriteView sends a tree to the server as a view, and Rows and Scalar read results back as
// plain strings that the tests can compare. connection_ is declared after scratch_, so C++
// destroys it first; keep that order.
class QueryServer : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_REQUIRE_SERVER();
    scratch_ = std::make_unique<ScratchDatabase>("qvquery");
    CQVMySQLDatabaseConnectionInfo settings = ServerSettings(u"utf8mb4", scratch_->wname());
    connection_.Create(&settings);
    // The statements run one at a time in array order, so a later one may depend on an earlier
    // one.
    for (const char* sql : kShopFixture) connection_.Execute(W(sql));
  }

  // Every row of a statement, columns joined with "|", NULL as "NULL".
  std::vector<std::string> Rows(const std::u16string& sql) {
    std::vector<std::string> rows;
    CQVMySQLRecordsetQuery cursor;
    cursor.Create(&connection_, sql, 0);
    // There is no move to the first row before the loop: it relies on Create leaving the cursor
    // there, or at EOF when the result is empty.
    for (; !cursor.GetEOF(); cursor.MoveNext()) {
      std::string row;
      for (int i = 0; i < cursor.GetFieldCount(); ++i) {
        if (i) row += "|";
        CQVVariant* v = cursor.GetFieldValue(i);
        // The null check keeps SQL NULL apart from an empty text, which adds nothing between the
        // separators. An order 10 with the year 2020 becomes "10|2020".
        row += v->IsNull() ? "NULL" : qv::Utf16ToUtf8(v->GetWideString());
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Gives the first row only. The "<no row>" marker turns an empty result into a readable
  // mismatch, where front() on an empty vector would be undefined.
  std::string Scalar(const std::u16string& sql) {
    std::vector<std::string> rows = Rows(sql);
    return rows.empty() ? "<no row>" : rows.front();
  }

  // Writes a view named `name` from a copy of the tree.
  void WriteView(const CQVQueryInfo& tree, const std::u16string& name) {
    // Renaming happens on this copy, so the caller's tree keeps its name and can be written again
    // under another one. The view holds a pointer to the copy, so info has to be declared before
    // it and outlive it.
    CQVMySQLQueryInfo info(tree);
    info.SetName(name);
    CQVMySQLQuery view(&info);
    view.SetDBConnection(&connection_);
    view.Write();
  }

  std::unique_ptr<ScratchDatabase> scratch_;
  CQVMySQLDatabaseConnection connection_;
};

TEST_F(QueryServer, ViewsFromTreesReturnTheExpectedRows) {
  ShopDescription shop;
  // The base view is added to the shop description and then also written to the server, so both
  // sides know it.
  CQVQueryInfo* base = shop.db.AddQuery(BaseView(shop));
  ASSERT_NO_THROW(WriteView(*base, u"v_base"));

  int written = 0;
  int n = 0;
  for (const auto& c : ShopCases()) {
    // Counts skipped cases as well, so the number in a view name is the position in ShopCases():
    // the third case is v_case3 even if the second was skipped.
    ++n;
    // A case without expected rows has nothing to compare here and is not written.
    if (c.rows.empty()) continue;
    SCOPED_TRACE(c.label);
    std::unique_ptr<CQVQueryInfo> tree = c.tree(shop);
    const std::u16string name = W("v_case" + std::to_string(n));
    auto error = ErrorOf([&] { WriteView(*tree, name); });
    ASSERT_FALSE(error) << Describe(error);
    std::vector<std::string> rows = Rows(u"SELECT * FROM `" + name + u"`");
    std::vector<std::string> expected = c.rows;
    // SQL promises no row order without an ORDER BY, so only cases marked as ordered are compared
    // in sequence; for the others both sides are sorted first.
    if (!c.ordered) {
      std::sort(rows.begin(), rows.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(rows, expected);
    ++written;
  }
  // Keeps the test from passing emptily if cases lose their expected rows and are skipped above.
  EXPECT_GE(written, 8);
}

TEST_F(QueryServer, NodeWithTheUnsupportedMessageMakesTheServerRefuseTheView) {
  ShopDescription shop;
  for (const auto& c : ShopCases()) {
    if (std::string(c.label) != "node carrying the unsupported-function message") continue;
    // The temporary tree lives until the end of the full expression, so it is still there while
    // WriteView copies and writes it.
    auto error = ErrorOf([&] { WriteView(*c.tree(shop), u"v_unsupported"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetErrNumber(), -6);
    // The server quotes the statement from where it stopped reading: inside the message.
    EXPECT_NE(error->GetErrString().find(u"is not supported by this software product."), std::u16string::npos)
        << Describe(error);
    // Leaving here means FAIL below is reached only when no label matched, so renaming the case
    // cannot turn this test into one that checks nothing.
    return;
  }
  FAIL() << "case not found";
}

TEST_F(QueryServer, UserFunctionsAreCreatedTwiceAndComputeTheirValues) {
  for (const char16_t* name :
       {u"CCUR", u"DATE_DIFF", u"DATE_SERIAL", u"DATE_PART", u"STR", u"TIME_SERIAL", u"MyFunc"}) {
    SCOPED_TRACE(qv::Utf16ToUtf8(name));
    CQVMySQLFunction f;
    f.SetName(name);
    f.SetDBConnection(&connection_);
    // The second round meets a function that already exists. It succeeds only because Write drops
    // the function before creating it.
    for (int i = 0; i < 2; ++i) {
      auto error = ErrorOf([&] { f.Write(); });
      EXPECT_FALSE(error) << Describe(error);
    }
  }

  // DATE_DIFF and DATE_SERIAL are called by the names they are created under, DATE_MYDIFF and
  // DATE_MYSERIAL. For 2020-03-15, 'y' is the day of the year: 31 + 29 + 15 = 75. Weeks start on
  // Sunday, so 'w' gives 1 for that Sunday, and 'ww' moves from 1 on Saturday 2020-01-04 to 2 on
  // the next day; ten weeks later it is 12. An interval that is not known, such as 'x', gives
  // NULL.
  const std::pair<const char16_t*, const char*> calls[] = {
      {u"SELECT CCUR(2.5)", "2.5"},
      {u"SELECT DATE_MYDIFF('DAY','2020-01-01','2020-01-11')", "10"},
      {u"SELECT DATE_MYDIFF('MONTH','2020-03-01','2020-01-01')", "2"},
      {u"SELECT DATE_MYDIFF('HOUR','2020-01-01 00:00:00','2020-01-01 05:00:00')", "5"},
      {u"SELECT DATE_MYSERIAL(2020,3,15)", "2020-03-15"},
      {u"SELECT DATE_MYSERIAL(1999,12,31)", "1999-12-31"},
      {u"SELECT DATE_PART('yyyy','2020-03-15 10:20:30')", "2020"},
      {u"SELECT DATE_PART('YEAR','2020-03-15 10:20:30')", "2020"},
      {u"SELECT DATE_PART('q','2020-03-15 10:20:30')", "1"},
      {u"SELECT DATE_PART('m','2020-03-15 10:20:30')", "3"},
      {u"SELECT DATE_PART('y','2020-03-15 10:20:30')", "75"},
      {u"SELECT DATE_PART('d','2020-03-15 10:20:30')", "15"},
      {u"SELECT DATE_PART('w','2020-03-15 10:20:30')", "1"},
      {u"SELECT DATE_PART('ww','2020-03-15 10:20:30')", "12"},
      {u"SELECT DATE_PART('ww','2020-01-04')", "1"},
      {u"SELECT DATE_PART('ww','2020-01-05')", "2"},
      {u"SELECT DATE_PART('h','2020-03-15 10:20:30')", "10"},
      {u"SELECT DATE_PART('n','2020-03-15 10:20:30')", "20"},
      {u"SELECT DATE_PART('s','2020-03-15 10:20:30')", "30"},
      {u"SELECT DATE_PART('x','2020-03-15')", "NULL"},
      {u"SELECT STR(12.5)", "12.5"},
      {u"SELECT TIME_SERIAL(10,30,15)", "10:30:15"},
      {u"SELECT MyFunc()", "NULL"},
  };
  for (const auto& [sql, value] : calls) EXPECT_EQ(Scalar(sql), value) << qv::Utf16ToUtf8(sql);

  // A view calls a user function through a user-function node.
  ShopDescription shop;
  auto tree = shop.Reads({shop.orders});
  auto part = Node(SelectItemUserFunction);
  // Children become the arguments in the order they are added, here DATE_PART('yyyy',
  // orders.placed). The view can only be created because the loop above has already put DATE_PART
  // into this database.
  part->SetName(u"DATE_PART");
  part->AddChild(Str(u"yyyy"));
  part->AddChild(Col(u"orders", u"placed"));
  Append(tree->GetSelectList(), Items(Col(u"orders", u"id"), As(std::move(part), u"y")));
  Append(tree->GetFromList(), Items(Table(u"orders")));
  // The rows are compared below without sorting, so the view itself has to fix their order.
  Append(tree->GetOrderList(), Items(Col(u"orders", u"id")));
  ASSERT_NO_THROW(WriteView(*tree, u"v_years"));
  EXPECT_EQ(Rows(u"SELECT * FROM v_years"),
            (std::vector<std::string>{"10|2020", "11|2020", "12|2020", "13|2021", "14|2020"}));
}

TEST_F(QueryServer, ViewsOfTheDatabaseReadBackAsTextDescriptions) {
  ShopDescription shop;
  CQVQueryInfo* base = shop.db.AddQuery(BaseView(shop));
  ASSERT_NO_THROW(WriteView(*base, u"v_base"));
  std::vector<QueryCase> cases = ShopCases();
  // Serves both as the list of views expected back and as the source of unique names: with v_base
  // already in it, the next views become v_read1, v_read2 and so on.
  std::vector<std::u16string> names = {u"v_base"};
  for (const char* label : {"UNION ALL parts", "IF and CASE", "nested join, source kind 2"}) {
    for (const auto& c : cases) {
      if (std::string(c.label) != label) continue;
      names.push_back(W("v_read" + std::to_string(names.size())));
      ASSERT_NO_THROW(WriteView(*c.tree(shop), names.back()));
    }
  }
  // A view written by hand over several lines, and one whose name holds " AS ".
  connection_.Execute(u"CREATE VIEW `lines`\r\nAS\r\nSELECT\r\n  id,\n  name\nFROM customers\nWHERE vip = 1");
  // The doubled backquote stands for a single one, so the view's real name is the unquoted text
  // added to names below.
  connection_.Execute(u"CREATE VIEW `HAS AS ``x` AS SELECT 'AS ' AS `a`");
  names.push_back(u"lines");
  names.push_back(u"HAS AS `x");

  CQVDatabaseInfo info;
  qv::ReadMySQLViews(connection_, info);
  // Each view written above must come back, and nothing else. The copies made in the loop below do
  // not disturb this, because info is filled before they exist.
  ASSERT_EQ(info.GetQueryCount(), static_cast<int>(names.size()));
  for (const auto& name : names) {
    SCOPED_TRACE(qv::Utf16ToUtf8(name));
    CQVQueryInfo* q = info.GetQueryByName(name);
    ASSERT_NE(q, nullptr);
    // The static_cast further down relies on this type.
    EXPECT_NE(dynamic_cast<CQVMySQLQueryInfo*>(q), nullptr);
    EXPECT_EQ(q->GetSrcName(), name);
    EXPECT_EQ(q->GetDatabaseInfo(), &info);
    const std::u16string& sql = q->GetSQLText();
    // The text starts at the SELECT in the server's lower-case spelling, so the CREATE VIEW header
    // is gone, even for the view typed by hand in capitals.
    EXPECT_EQ(sql.compare(0, 6, u"select"), 0) << qv::Utf16ToUtf8(sql);
    EXPECT_EQ(sql.find_first_of(u"\r\n"), std::u16string::npos);
    // The description carries only the SQL text; no select list is parsed from it.
    EXPECT_TRUE(q->GetSelectList().empty());

    // The text description writes the same view again under another name.
    const std::u16string copyName = name + u"_copy";
    auto* mysql = static_cast<CQVMySQLQueryInfo*>(q);
    mysql->SetName(copyName);
    CQVMySQLQuery again(mysql);
    again.SetDBConnection(&connection_);
    auto error = ErrorOf([&] { again.Write(); });
    ASSERT_FALSE(error) << Describe(error);
    // QuoteName only doubles the backquotes inside a name; the enclosing pair is added where the
    // statement is put together.
    const std::u16string quoted = qv::QuoteName(name);
    std::vector<std::string> original = Rows(u"SELECT * FROM `" + quoted + u"`");
    std::vector<std::string> copy = Rows(u"SELECT * FROM `" + qv::QuoteName(copyName) + u"`");
    std::sort(original.begin(), original.end());
    std::sort(copy.begin(), copy.end());
    EXPECT_EQ(copy, original);
    // Two empty results would compare equal and prove nothing.
    EXPECT_FALSE(original.empty());
  }
  // The loop has renamed this description to its "_copy" name, so it is looked up by its source
  // name, which the renaming leaves alone.
  CQVQueryInfo* odd = info.GetQueryBySrcName(u"HAS AS `x");
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->GetSQLText(), u"select 'AS ' AS `a`");
}

// A union of parenthesised SELECTs keeps the parentheses of its parts: only a pair that
// encloses the whole definition is dropped.
TEST_F(QueryServer, UnionOfParenthesisedSelectsReadsBackWhole) {
  ShopDescription shop;
  for (const auto& c : ShopCases()) {
    if (std::string(c.label) != "union member in the union list") continue;
    ASSERT_NO_THROW(WriteView(*c.tree(shop), u"v_members"));
  }
  CQVDatabaseInfo info;
  qv::ReadMySQLViews(connection_, info);
  // Also proves that the label was found and the view written, and makes GetQuery(0) the right
  // one.
  ASSERT_EQ(info.GetQueryCount(), 1);
  auto* q = static_cast<CQVMySQLQueryInfo*>(info.GetQuery(0));
  EXPECT_EQ(qv::Utf16ToUtf8(q->GetSQLText()),
            "(select `customers`.`city` AS `city` from `customers` where `customers`.`vip` = 1) union "
            "(select `customers`.`city` AS `city` from `customers` where `customers`.`name` = 'Bob')");
  q->SetName(u"v_members_copy");
  CQVMySQLQuery again(q);
  again.SetDBConnection(&connection_);
  ASSERT_NO_THROW(again.Write());
  std::vector<std::string> rows = Rows(u"SELECT * FROM v_members_copy");
  // A union without ORDER BY promises no row order.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"Oslo", "Paris", "Rome"}));
}

TEST_F(QueryServer, CreateReadsOneViewFromACursorRow) {
  connection_.Execute(u"CREATE VIEW vip AS SELECT name FROM customers WHERE vip = 1");
  CQVMySQLRecordsetQuery list;
  list.Create(&connection_, u"SHOW FULL TABLES WHERE Table_type = 'VIEW'", 1);
  // Create reads the view name from the cursor's current row, so the cursor must stand on one.
  ASSERT_FALSE(list.GetEOF());

  CQVMySQLQueryInfo hosts;
  CQVMySQLQuery view(&hosts);
  view.Create(&list);
  EXPECT_EQ(view.GetViewName(), u"vip");
  EXPECT_EQ(qv::Utf16ToUtf8(view.GetViewDefinition()),
            "select `customers`.`name` AS `name` from `customers` where `customers`.`vip` = 1");
  CQVQueryInfo* made = view.GetQueryInfo();
  ASSERT_NE(made, nullptr);
  // Create builds a description of its own and does not fill in the one passed to the constructor.
  EXPECT_NE(made, &hosts);
  EXPECT_EQ(made->GetName(), u"vip");
  EXPECT_EQ(made->GetSQLText(), view.GetViewDefinition());
  // Reading again replaces the description the object made; the host's stays untouched.
  view.Create(&list);
  EXPECT_EQ(view.GetQueryInfo()->GetName(), u"vip");
  EXPECT_EQ(hosts.GetName(), u"");
  // Ownership passes to the caller. Afterwards the object has no description at all; it does not
  // fall back to hosts.
  std::unique_ptr<CQVMySQLQueryInfo> kept = view.DetachQueryInfo();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(view.GetQueryInfo(), nullptr);

  auto missing = ErrorOf([&] {
    CQVMySQLRecordsetQuery none;
    // A literal gives a cursor row that names a view the server does not have, so Create gets as
    // far as asking for its definition and fails there.
    none.Create(&connection_, u"SELECT 'no_such_view'", 1);
    view.Create(&none);
  });
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->GetErrNumber(), -6);
}

}  // namespace
