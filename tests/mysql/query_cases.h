// Parsed query trees over a small shop database, built as a host hands them over (nodes of
// the engine-neutral classes in an engine-neutral query description), with the MySQL text the
// builder must produce and, for the server tests, the rows a view made from the tree returns.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/database_info.h"
#include "core/table_info.h"
#include "mysql/query_info.h"
#include "tests/core/query_trees.h"
#include "tests/core/test_descriptions.h"

namespace qvtest {

// The fixture the server tests create; the description below mirrors it.
inline const char* const kShopFixture[] = {
    "CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(40), city VARCHAR(40), vip TINYINT)",
    "INSERT INTO customers VALUES (1,'Ann','Paris',1),(2,'Bob','Oslo',0),(3,'Cy','Paris',0),(4,'Di','Rome',1)",
    "CREATE TABLE orders (id INT PRIMARY KEY, customer_id INT, total DECIMAL(10,2), placed DATE, note VARCHAR(40))",
    "INSERT INTO orders VALUES (10,1,50.00,'2020-01-15','gift*wrap'),(11,1,20.00,'2020-02-01',NULL),"
    "(12,2,75.50,'2020-03-10','rush'),(13,3,5.00,'2021-06-30','O''Brien'),(14,9,99.00,'2020-01-20','orphan')",
    "CREATE TABLE items (order_id INT, product VARCHAR(40), qty INT)",
    "INSERT INTO items VALUES (10,'pen',2),(10,'ink',1),(12,'pad',5),(13,'pen',1)",
};

// Describes the shop without a server. The table pointers come from db.AddTable and are not
// released here. Trees made by Reads hold a pointer to db, so the struct has to outlive every tree
// and every copy built from it.
struct ShopDescription {
  CQVDatabaseInfo db;
  CQVTableInfo* customers;
  CQVTableInfo* orders;
  CQVTableInfo* items;

  ShopDescription() {
    db.SetSchemaName(u"shop");
    // Names must match the CREATE TABLE statements of the fixture, since columns are bound against
    // this description but the finished view runs against the server's tables.
    customers = db.AddTable(MakeTable(u"customers", {u"id", u"name", u"city", u"vip"}));
    orders = db.AddTable(MakeTable(u"orders", {u"id", u"customer_id", u"total", u"placed", u"note"}));
    items = db.AddTable(MakeTable(u"items", {u"order_id", u"product", u"qty"}));
  }

  // A neutral query that reads the named tables under their own names.
  std::unique_ptr<CQVQueryInfo> Reads(std::initializer_list<CQVTableInfo*> tables, const std::u16string& name = u"v") {
    auto q = Query(name);
    // Registers each table under its own name together with its ID, which is how items that name
    // the source are tied to a table. A query that uses another name, such as o for orders, passes
    // an empty list and calls SetSourceName itself.
    for (CQVTableInfo* t : tables) q->SetSourceName(t->GetSrcName(), t->GetID());
    // Done for an empty table list as well, so union parents and queries that add their sources
    // later still know the database.
    q->SetDatabaseInfo(&db);
    return q;
  }
};

// One tree with the results expected of it. The tree is made on demand from a shop supplied by the
// caller, so cases share no nodes and can run in any order.
struct QueryCase {
  const char* label;
  // The shop passed in must already contain v_base for the view over a view; the other cases need
  // only the three tables.
  std::function<std::unique_ptr<CQVQueryInfo>(ShopDescription&)> tree;
  std::u16string sql;
  // Rows of SELECT * FROM the view, each row's columns joined with "|" (NULL as "NULL"); empty
  // when the case is checked as text only.
  std::vector<std::string> rows;
  // The rows come in this order; otherwise they are compared sorted.
  bool ordered = true;
};

inline ItemPtr Eq(ItemPtr a, ItemPtr b) { return Infix(std::move(a), u"=", std::move(b)); }
// Writes the name as a plain word and leaves the backticks to the operator. The lower-case
// operator name is kept in the output, so the expected texts have "as" and not "AS".
inline ItemPtr As(ItemPtr expression, const std::u16string& name) {
  return Op(u"as", Items(std::move(expression), Word(name)));
}

inline std::vector<QueryCase> ShopCases() {
  using S = ShopDescription;
  std::vector<QueryCase> cases;

  // Four customers live in three cities, with Paris twice, so a lost DISTINCT would show as a
  // fourth row. The ORDER BY makes the row order fixed.
  cases.push_back({"DISTINCT, ORDER BY",
                   [](S& s) {
                     auto q = s.Reads({s.customers});
                     q->SetDistinct(2);
                     Append(q->GetSelectList(), Items(Col(u"customers", u"city")));
                     Append(q->GetFromList(), Items(Table(u"customers")));
                     Append(q->GetOrderList(), Items(Col(u"customers", u"city")));
                     return q;
                   },
                   u"SELECT DISTINCT `customers`.`city` FROM `customers` ORDER BY `customers`.`city`",
                   {"Oslo", "Paris", "Rome"}});

  cases.push_back({"DISTINCTROW, column written without owner",
                   [](S& s) {
                     auto q = s.Reads({s.customers});
                     q->SetDistinct(3);
                     // No owner is given and the name is in capitals. The expected `vip` has the
                     // spelling of the table description, so the column is found without regard to
                     // case and is still printed without an owner.
                     Append(q->GetSelectList(), Items(Col(u"", u"VIP")));
                     Append(q->GetFromList(), Items(Table(u"customers")));
                     return q;
                   },
                   u"SELECT DISTINCTROW `vip` FROM `customers`",
                   {"0", "1"},
                   false});

  cases.push_back({"ALL, table alias and column alias, DESC",
                   [](S& s) {
                     auto q = s.Reads({});
                     // The source is registered as o instead of orders, so the columns below can
                     // name o as their owner and still be bound to the orders table.
                     q->SetSourceName(u"o", s.orders->GetID());
                     q->AddAlias(u"o", Alias(u"o"));
                     q->SetDistinct(1);
                     auto id = Column(u"o", u"id");
                     // The text takes the owner's place in the output, so the column prints as
                     // `o`.`id`. MySQL requires the alias here, because a table that has been
                     // given an alias can no longer be addressed by its real name in that query.
                     id->SetText(u"o");
                     auto total = Column(u"o", u"total", u"amount");
                     total->SetText(u"o");
                     auto where = Column(u"o", u"total");
                     where->SetText(u"o");
                     Append(q->GetSelectList(), Items(std::move(id), std::move(total)));
                     // The alias form puts two blanks between the table and its alias, and the
                     // expected FROM clause keeps both.
                     Append(q->GetFromList(), Items(Op(u"alias", Items(Table(u"orders"), Word(u"o")))));
                     q->SetWhereItem(Where(Items(Infix(std::move(where), u">", Word(u"50")))));
                     // AliasRef prints only `amount`, the column alias of the select list, and
                     // DESC is attached to it without a comma. The filter is a strict comparison,
                     // so order 10 with exactly 50.00 is left out and 99.00 comes before 75.50.
                     Append(q->GetOrderList(), Items(AliasRef(u"amount"), Word(u"DESC")));
                     return q;
                   },
                   u"SELECT ALL `o`.`id`,`o`.`total` `amount` FROM `orders`  `o` WHERE `o`.`total` > 50 "
                   u"ORDER BY `amount` DESC",
                   {"14|99.00", "12|75.50"}});

  cases.push_back(
      {"inner join, any source kind but 2",
       [](S& s) {
         // Order 14 belongs to customer 9, who does not exist, so the inner join returns four of
         // the five orders. The three blanks before ORDER BY are one from the ON prefix, one from
         // the join form and one from the clause.
         auto q = s.Reads({s.orders, s.customers});
         Append(q->GetSelectList(), Items(Col(u"orders", u"id"), Col(u"customers", u"name")));
         Append(q->GetFromList(),
                Items(Op(u"INNER JOIN",
                         Items(Table(u"orders"), Table(u"customers"),
                               Op(u"on", Items(Eq(Col(u"orders", u"customer_id"), Col(u"customers", u"id"))))))));
         Append(q->GetOrderList(), Items(Col(u"orders", u"id")));
         return q;
       },
       u"SELECT `orders`.`id`,`customers`.`name` FROM `orders` INNER JOIN `customers` "
       u"on `orders`.`customer_id` = `customers`.`id`   ORDER BY `orders`.`id`",
       {"10|Ann", "11|Ann", "12|Bob", "13|Cy"}});

  cases.push_back(
      {"nested join, any source kind but 2",
       [](S& s) {
         auto q = s.Reads({s.orders, s.customers, s.items});
         Append(q->GetSelectList(), Items(Col(u"customers", u"name"), Col(u"items", u"product")));
         // This join is the second argument of the outer one. Because its text contains a JOIN,
         // the outer operator wraps it in parentheses, which makes MySQL join orders with items
         // first. The two blanks before the closing parenthesis are the endings of the inner ON
         // and the inner join.
         auto inner = Op(u"JOIN", Items(Table(u"orders"), Table(u"items"),
                                        Op(u"on", Items(Eq(Col(u"orders", u"id"), Col(u"items", u"order_id"))))));
         Append(
             q->GetFromList(),
             Items(Op(u"JOIN", Items(Table(u"customers"), std::move(inner),
                                     Op(u"on", Items(Eq(Col(u"customers", u"id"), Col(u"orders", u"customer_id"))))))));
         return q;
       },
       u"SELECT `customers`.`name`,`items`.`product` FROM `customers` JOIN (`orders` JOIN `items` "
       u"on `orders`.`id` = `items`.`order_id`  ) on `customers`.`id` = `orders`.`customer_id`  ",
       {"Ann|ink", "Ann|pen", "Bob|pad", "Cy|pen"},
       false});

  cases.push_back(
      {"left join, source kind 2",
       [](S& s) {
         // Di has no order and must still appear, with NULL, while order 14 has no customer and is
         // absent. The ON node has a single argument, so kind 2 produces the same form here as the
         // other kinds.
         auto q = s.Reads({s.customers, s.orders});
         q->SetSourceKind(2);
         Append(q->GetSelectList(), Items(Col(u"customers", u"name"), Col(u"orders", u"id")));
         Append(q->GetFromList(),
                Items(Op(u"LEFT JOIN",
                         Items(Table(u"customers"), Table(u"orders"),
                               Op(u"on", Items(Eq(Col(u"customers", u"id"), Col(u"orders", u"customer_id"))))))));
         Append(q->GetOrderList(), Items(Col(u"customers", u"id"), Col(u"orders", u"id")));
         return q;
       },
       u"SELECT `customers`.`name`,`orders`.`id` FROM `customers` LEFT JOIN `orders` "
       u"on `customers`.`id` = `orders`.`customer_id`   ORDER BY `customers`.`id`,`orders`.`id`",
       {"Ann|10", "Ann|11", "Bob|12", "Cy|13", "Di|NULL"}});

  // Source kind 2 writes a join group without its own parentheses: the join opens one before
  // the group and the ON node of the outer join carries the closing one.
  cases.push_back(
      {"nested join, source kind 2",
       [](S& s) {
         auto q = s.Reads({s.customers, s.orders, s.items});
         q->SetSourceKind(2);
         Append(q->GetSelectList(), Items(Col(u"customers", u"name"), Col(u"items", u"qty")));
         // The group ends with the first word of the join type. The JOIN operator built around it
         // supplies the second, and together they read `orders` INNER JOIN.
         auto group = Group(Items(Table(u"orders"), Word(u"INNER")));
         // The first argument already contains an ON, so under kind 2 this node writes the marker
         // CLOSE_PAREN before its own "on". That marks the place where the nested join ends and
         // the condition of the outer join begins.
         auto on =
             Op(u"on",
                Items(Group(Items(Table(u"items"), Word(u"ON"), Eq(Col(u"orders", u"id"), Col(u"items", u"order_id")))),
                      Eq(Col(u"customers", u"id"), Col(u"orders", u"customer_id"))));
         // The join finds the marker in its last argument, turns it into a closing parenthesis and
         // puts the opening one before the group: a INNER, b and "x CLOSE_PAREN y" give "(a INNER
         // JOIN b x ) y ". Without a group as first argument the marker would stay in the text.
         auto nested = Op(u"JOIN", Items(std::move(group), Text(u" "), std::move(on)));
         // DEF_JOIN strings its children together with no separators of its own, so the blanks
         // around INNER JOIN have to be part of the text node.
         Append(q->GetFromList(),
                Items(Fn(u"DEF_JOIN", Items(Table(u"customers"), Text(u" INNER JOIN "), std::move(nested)))));
         return q;
       },
       u"SELECT `customers`.`name`,`items`.`qty` FROM `customers` INNER JOIN (`orders` INNER JOIN   "
       u"`items` ON `orders`.`id` = `items`.`order_id` ) on `customers`.`id` = `orders`.`customer_id`  ",
       {"Ann|1", "Ann|2", "Bob|5", "Cy|1"},
       false});

  cases.push_back({"WHERE with AND, OR, BETWEEN of date literals and IN",
                   [](S& s) {
                     auto q = s.Reads({s.orders});
                     Append(q->GetSelectList(), Items(Col(u"orders", u"id")));
                     Append(q->GetFromList(), Items(Table(u"orders")));
                     // Two spellings of a date, one in number signs with the month first and one
                     // in apostrophes with the year first, must both come out as year, month and
                     // day.
                     auto between =
                         Fn(u"BETWEEN", Items(Col(u"orders", u"placed"), Date(u"#1/1/2020#"), Date(u"'2020-02-28'")));
                     auto both = Infix(Infix(Col(u"orders", u"total"), u">", Word(u"10")), u"AND", std::move(between));
                     auto in = Op(u"IN", Items(Col(u"orders", u"customer_id"), Word(u"3"), Word(u"9")));
                     // No parentheses are written, and the result relies on AND binding more
                     // tightly than OR. Orders 10, 11 and 14 pass the first half and order 13
                     // passes through customer 3. OR is made with Op and not Infix, which accounts
                     // for the extra blanks before ORDER BY.
                     q->SetWhereItem(Where(Items(Op(u"OR", Items(std::move(both), std::move(in))))));
                     Append(q->GetOrderList(), Items(Col(u"orders", u"id")));
                     return q;
                   },
                   u"SELECT `orders`.`id` FROM `orders` WHERE `orders`.`total` > 10 AND `orders`.`placed` BETWEEN "
                   u"'2020-01-01' AND '2020-02-28' OR `orders`.`customer_id` IN (3, 9)   ORDER BY `orders`.`id`",
                   {"10", "11", "13", "14"}});

  cases.push_back({"IF and CASE",
                   [](S& s) {
                     auto q = s.Reads({s.customers});
                     // Mixes two kinds of literal on purpose: texts in double quotes, which have
                     // to be rewritten with apostrophes, and a string node, which gets its
                     // apostrophes when it is built.
                     auto iff = Fn(u"IF", Items(Infix(Col(u"customers", u"city"), u"=", Text(u"\"Paris\"")),
                                                Text(u"\"local\""), Str(u"away")));
                     // CASE ends in a blank and the as operator adds another, so the expected text
                     // has two blanks between END and as.
                     auto kase =
                         Fn(u"CASE", Items(Fn(u"when", Items(Eq(Col(u"customers", u"vip"), Word(u"1")))),
                                           Fn(u"then", Items(Str(u"VIP"))), Fn(u"else", Items(Str(u"regular")))));
                     Append(q->GetSelectList(), Items(Col(u"customers", u"name"), As(std::move(iff), u"place"),
                                                      As(std::move(kase), u"rank")));
                     Append(q->GetFromList(), Items(Table(u"customers")));
                     Append(q->GetOrderList(), Items(Col(u"customers", u"id")));
                     return q;
                   },
                   u"SELECT `customers`.`name`,IF (`customers`.`city` = 'Paris' , 'local' , 'away') as `place`,"
                   u"CASE when `customers`.`vip` = 1 then 'VIP' else 'regular' END  as `rank` FROM `customers` "
                   u"ORDER BY `customers`.`id`",
                   {"Ann|local|VIP", "Bob|away|regular", "Cy|local|regular", "Di|away|VIP"}});

  cases.push_back({"CONCAT and a cast",
                   [](S& s) {
                     auto q = s.Reads({s.customers, s.orders});
                     // CONCAT separates its arguments with a comma and a blank. The cast is a
                     // function around a cast_as operator, which prints AS in capitals and leaves
                     // the type CHAR without backticks, because it is a keyword and not a name.
                     auto concat =
                         Fn(u"CONCAT",
                            Items(Col(u"customers", u"name"), Str(u" - "),
                                  Fn(u"CAST", Items(Op(u"cast_as", Items(Col(u"orders", u"total"), Word(u"CHAR")))))));
                     Append(q->GetSelectList(), Items(As(std::move(concat), u"label")));
                     Append(q->GetFromList(), Items(Table(u"customers"), Table(u"orders")));
                     // The FROM list only has a comma between the tables, so this condition does
                     // the joining. It also removes order 14, whose customer 9 has no row.
                     q->SetWhereItem(Where(Items(Eq(Col(u"customers", u"id"), Col(u"orders", u"customer_id")))));
                     Append(q->GetOrderList(), Items(Col(u"orders", u"id")));
                     return q;
                   },
                   u"SELECT CONCAT(`customers`.`name`, ' - ', CAST(`orders`.`total` AS CHAR)) as `label` "
                   u"FROM `customers`,`orders` WHERE `customers`.`id` = `orders`.`customer_id` ORDER BY `orders`.`id`",
                   {"Ann - 50.00", "Ann - 20.00", "Bob - 75.50", "Cy - 5.00"}});

  cases.push_back(
      {"GROUP BY with HAVING",
       [](S& s) {
         auto q = s.Reads({s.orders});
         Append(q->GetSelectList(),
                Items(Col(u"orders", u"customer_id"), As(Fn(u"SUM", Items(Col(u"orders", u"total"))), u"spent")));
         Append(q->GetFromList(), Items(Table(u"orders")));
         Append(q->GetGroupList(), Items(Col(u"orders", u"customer_id")));
         // Repeats the SUM instead of using the alias spent. The sums are 70.00, 75.50, 5.00 and
         // 99.00 for customers 1, 2, 3 and 9, so the limit of 30 removes customer 3 only.
         Append(q->GetHavingList(), Items(Infix(Fn(u"SUM", Items(Col(u"orders", u"total"))), u">", Word(u"30"))));
         return q;
       },
       u"SELECT `orders`.`customer_id`,SUM(`orders`.`total`) as `spent` FROM `orders` "
       u"GROUP BY `orders`.`customer_id` HAVING SUM(`orders`.`total`) > 30",
       {"1|70.00", "2|75.50", "9|99.00"},
       false});

  cases.push_back({"ORDER BY with DESC and LIMIT",
                   [](S& s) {
                     auto q = s.Reads({s.orders});
                     Append(q->GetSelectList(), Items(Col(u"orders", u"id")));
                     Append(q->GetFromList(), Items(Table(u"orders")));
                     // The direction belongs to the total alone, and a comma follows it before the
                     // second key. Sorted this way the orders are 14, 12, 10, 11, 13; LIMIT 1,2
                     // skips the first and returns 12 and 10.
                     Append(q->GetOrderList(), Items(Col(u"orders", u"total"), Word(u"desc"), Col(u"orders", u"id")));
                     q->SetLimit(1, 2);
                     return q;
                   },
                   u"SELECT `orders`.`id` FROM `orders` ORDER BY `orders`.`total` desc,`orders`.`id` LIMIT 1,2",
                   {"12", "10"}});

  // Makes one union part, the cities of the customers that meet a condition. The case lambdas
  // capture it by value because they run after ShopCases has returned, when a reference to this
  // local would no longer be valid.
  auto cityOf = [](S& s, ItemPtr condition) {
    auto part = s.Reads({s.customers}, u"part");
    Append(part->GetSelectList(), Items(Col(u"customers", u"city")));
    Append(part->GetFromList(), Items(Table(u"customers")));
    part->SetWhereItem(Where(Items(std::move(condition))));
    return part;
  };
  cases.push_back({"UNION ALL parts",
                   [cityOf](S& s) {
                     auto q = s.Reads({});
                     q->AddUnionPart(cityOf(s, Eq(Col(u"customers", u"vip"), Word(u"1"))), 0);
                     // The second argument belongs to the join with the part before it: 1 writes
                     // UNION ALL and 0 writes UNION. The value on the first part leaves no trace
                     // in the text. Ann and Cy both give Paris, and UNION ALL keeps both rows.
                     q->AddUnionPart(cityOf(s, Eq(Col(u"customers", u"id"), Word(u"3"))), 1);
                     return q;
                   },
                   u"SELECT `customers`.`city` FROM `customers` WHERE `customers`.`vip` = 1 UNION ALL "
                   u"SELECT `customers`.`city` FROM `customers` WHERE `customers`.`id` = 3",
                   {"Paris", "Paris", "Rome"},
                   false});

  cases.push_back({"UNION parts",
                   [cityOf](S& s) {
                     auto q = s.Reads({});
                     q->AddUnionPart(cityOf(s, Eq(Col(u"customers", u"vip"), Word(u"1"))), 0);
                     // The same two parts with 0 on the second. Plain UNION removes duplicates, so
                     // Paris is returned once.
                     q->AddUnionPart(cityOf(s, Eq(Col(u"customers", u"id"), Word(u"3"))), 0);
                     return q;
                   },
                   u"SELECT `customers`.`city` FROM `customers` WHERE `customers`.`vip` = 1 UNION "
                   u"SELECT `customers`.`city` FROM `customers` WHERE `customers`.`id` = 3",
                   {"Paris", "Rome"},
                   false});

  cases.push_back({"union member in the union list",
                   [cityOf](S& s) {
                     auto q = s.Reads({s.customers});
                     Append(q->GetSelectList(), Items(Col(u"customers", u"city")));
                     Append(q->GetFromList(), Items(Table(u"customers")));
                     q->SetWhereItem(Where(Items(Eq(Col(u"customers", u"vip"), Word(u"1")))));
                     // Unlike the queries above, this one has a select list of its own and gets
                     // the other SELECT through the union list. Both sides are then put in
                     // parentheses, and the blanks around the member are part of the expected
                     // text.
                     Append(q->GetUnionList(),
                            Items(UnionMember(cityOf(s, Eq(Col(u"customers", u"name"), Str(u"Bob"))))));
                     return q;
                   },
                   u"(SELECT `customers`.`city` FROM `customers` WHERE `customers`.`vip` = 1) UNION  "
                   u"(SELECT `customers`.`city` FROM `customers` WHERE `customers`.`name` = 'Bob') ",
                   {"Oslo", "Paris", "Rome"},
                   false});

  cases.push_back(
      {"sub-queries: in the select list and after IN",
       [](S& s) {
         auto count = s.Reads({s.orders}, u"count");
         Append(count->GetSelectList(), Items(Fn(u"COUNT", Items(Word(u"*")))));
         Append(count->GetFromList(), Items(Table(u"orders")));
         // Refers to customers.id although this query registers only orders as a source. The
         // column belongs to the outer query, so the count is worked out anew for each customer.
         count->SetWhereItem(Where(Items(Eq(Col(u"orders", u"customer_id"), Col(u"customers", u"id")))));
         auto paris = s.Reads({s.orders}, u"paris");
         Append(paris->GetSelectList(), Items(Col(u"orders", u"customer_id")));
         Append(paris->GetFromList(), Items(Table(u"orders")));
         paris->SetWhereItem(Where(Items(Infix(Col(u"orders", u"total"), u"<", Word(u"60")))));

         auto q = s.Reads({s.customers});
         Append(q->GetSelectList(), Items(Col(u"customers", u"name"), As(SubQuery(std::move(count)), u"n")));
         Append(q->GetFromList(), Items(Table(u"customers")));
         // The inner query returns customers 1, 1 and 3, from the orders below 60. IN ignores the
         // repeat, so Ann appears once with her two orders and Cy with one.
         q->SetWhereItem(Where(Items(Op(u"IN", Items(Col(u"customers", u"id"), SubQuery(std::move(paris)))))));
         Append(q->GetOrderList(), Items(Col(u"customers", u"id")));
         return q;
       },
       u"SELECT `customers`.`name`,(SELECT COUNT(*) FROM `orders` WHERE `orders`.`customer_id` = "
       u"`customers`.`id`) as `n` FROM `customers` WHERE `customers`.`id` IN (SELECT "
       u"`orders`.`customer_id` FROM `orders` WHERE `orders`.`total` < 60) ORDER BY `customers`.`id`",
       {"Ann|2", "Cy|1"}});

  cases.push_back(
      {"Yes and No columns, a string literal with * and one with an apostrophe",
       [](S& s) {
         auto q = s.Reads({s.customers, s.orders});
         // Needed for order 13. The second half of the OR has no join condition, so that order
         // pairs with both customers whose vip is 0, and DISTINCT merges the two equal rows.
         q->SetDistinct(2);
         Append(q->GetSelectList(), Items(Col(u"orders", u"id")));
         Append(q->GetFromList(), Items(Table(u"orders"), Table(u"customers")));
         // Yes is handed over as a column without an owner, the way a parser sees a bare word, and
         // has to become 1. The lower-case no further down becomes 0.
         auto vip = Eq(Col(u"customers", u"vip"), Col(u"", u"Yes"));
         auto joined = Infix(Eq(Col(u"customers", u"id"), Col(u"orders", u"customer_id")), u"AND", std::move(vip));
         auto like = Infix(Col(u"orders", u"note"), u"LIKE", Str(u"gift*"));
         auto brien = Eq(Col(u"orders", u"note"), Str(u"O'Brien"));
         auto notVip = Infix(Col(u"customers", u"vip"), u"=", Col(u"", u"no"));
         auto second = Infix(std::move(brien), u"AND", std::move(notVip));
         // Infix never writes parentheses here, so the grouping comes from these "(" functions.
         // Inside them the nested AND terms run on in one line.
         auto either = Infix(Fn(u"(", Items(Infix(std::move(joined), u"AND", std::move(like)))), u"OR",
                             Fn(u"(", Items(std::move(second))));
         q->SetWhereItem(Where(Items(std::move(either))));
         Append(q->GetOrderList(), Items(Col(u"orders", u"id")));
         return q;
       },
       u"SELECT DISTINCT `orders`.`id` FROM `orders`,`customers` WHERE (`customers`.`id` = `orders`.`customer_id` "
       u"AND `customers`.`vip` = 1 AND `orders`.`note` LIKE 'gift%') OR (`orders`.`note` = 'O\\'Brien' "
       u"AND `customers`.`vip` = 0) ORDER BY `orders`.`id`",
       {"10", "13"}});

  cases.push_back({"date literals of several dialects",
                   [](S& s) {
                     auto q = s.Reads({s.orders});
                     Append(q->GetSelectList(), Items(Col(u"orders", u"id")));
                     Append(q->GetFromList(), Items(Table(u"orders")));
                     auto from = Infix(Col(u"orders", u"placed"), u">=", Date(u"#3/1/2020#"));
                     // Day first because of the dots, so this is 30 June 2021. The comparison is
                     // strict and order 13 was placed on exactly that day, which leaves only order
                     // 12 of 10 March 2020.
                     auto to = Infix(Col(u"orders", u"placed"), u"<", Date(u"'30.06.2021'"));
                     q->SetWhereItem(Where(Items(Infix(std::move(from), u"AND", std::move(to)))));
                     return q;
                   },
                   u"SELECT `orders`.`id` FROM `orders` WHERE `orders`.`placed` >= '2020-03-01' AND "
                   u"`orders`.`placed` < '2021-06-30'",
                   {"12"}});

  cases.push_back({"view over a view",
                   [](S& s) {
                     auto q = s.Reads({}, u"v");
                     CQVQueryInfo* base = s.db.GetQueryBySrcName(u"v_base");
                     // Without the base view the source gets an empty ID instead of a null pointer
                     // being followed, so the tree can still be made, though its columns have
                     // nothing to bind to.
                     q->SetSourceName(u"v_base", base ? base->GetID() : u"");
                     // Written with the name total, which the column has in orders. The base view
                     // offers it as amount, so the binding has to print `v_base`.`amount` both
                     // here and in the ORDER BY.
                     Append(q->GetSelectList(), Items(Col(u"v_base", u"total")));
                     Append(q->GetFromList(), Items(Table(u"v_base")));
                     Append(q->GetOrderList(), Items(Col(u"v_base", u"total")));
                     return q;
                   },
                   u"SELECT `v_base`.`amount` FROM `v_base` ORDER BY `v_base`.`amount`",
                   {"5.00", "20.00", "50.00", "75.50", "99.00"}});

  cases.push_back({"node carrying the unsupported-function message",
                   [](S& s) {
                     auto q = s.Reads({s.orders});
                     auto lookup = Fn(u"DLookup", Items(Str(u"x")));
                     // With this text set, the message takes the place of the whole call, and the
                     // argument x disappears. The statement cannot run on a server, so the case
                     // has no rows and is compared as text only.
                     lookup->SetText(u"DLookup function is not supported by this software product.");
                     Append(q->GetSelectList(), Items(Col(u"orders", u"id"), std::move(lookup)));
                     Append(q->GetFromList(), Items(Table(u"orders")));
                     return q;
                   },
                   u"SELECT `orders`.`id`,DLookup function is not supported by this software product. FROM `orders`",
                   {}});
  return cases;
}

// The view v_base that "view over a view" reads: SELECT orders.total AS amount FROM orders.
inline std::unique_ptr<CQVQueryInfo> BaseView(ShopDescription& s) {
  // The name given here is the one the outer case looks up, and the caller must add the result to
  // the same shop's database before that lookup.
  auto q = s.Reads({s.orders}, u"v_base");
  Append(q->GetSelectList(), Items(Col(u"orders", u"total", u"amount")));
  Append(q->GetFromList(), Items(Table(u"orders")));
  q->SetColumnReference(u"r1", u"orders", u"total");
  // Connects the outward name amount with the column total. The outer view depends on this link
  // when it asks for total and has to print amount.
  q->AddAlias(u"amount", Alias(u"amount", u"total"));
  return q;
}

}  // namespace qvtest
