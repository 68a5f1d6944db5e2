/*
 * Checks the MySQL text built from engine-neutral query trees, from single nodes up to whole
 * statements. A test makes neutral nodes or a neutral query, converts them with qv::ToMySQLItem or
 * the CQVMySQLQueryInfo constructor, builds the copy and compares the text character by character,
 * blanks included. Some tests skip the conversion and fill MySQL items directly. The source kind
 * is state outside the nodes: a node built alone takes it from a MySQLSourceKindScope, while a
 * query publishes its own during the build, and the last tests check that it is restored and does
 * not cross threads.
 */
#include "mysql/query_info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/select_item.h"
#include "mysql/select_item_alias.h"
#include "mysql/select_item_field.h"
#include "mysql/select_item_sub_query.h"
#include "mysql/select_item_union.h"
#include "tests/mysql/query_cases.h"

namespace {

using namespace qvtest;

// Converts to UTF-8 so that a failed comparison prints readable text. Expected and built strings
// both pass through it, so neither side gets a different treatment.
std::string Narrow(const std::u16string& s) { return qv::Utf16ToUtf8(s); }

// Returns 0 when f ends normally, so a test that expects 7 also fails if nothing is thrown. Only
// CQVMySQLException is caught; an exception of another type leaves the helper and reaches the test
// framework, which reports a failure.
int ErrNumberOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CQVMySQLException& e) {
    return e.GetErrNumber();
  }
  return 0;
}

// Every item of the lists, at any depth, is of a MySQL class.
bool AllMySQL(const SelectItem::ItemList& items) {
  for (const auto& item : items) {
    // One neutral node at any level makes the whole check fail. An empty list has nothing to
    // object to and passes, so a caller that needs items must check for them separately.
    if (!qv::IsMySQLItem(item.get())) return false;
    if (!AllMySQL(item->GetChildren())) return false;
    // Items for which the cast gives null skip the query check. For the others only the class of
    // the held query is tested: the walk does not go into that query's own lists.
    if (auto* m = dynamic_cast<CQVMySQLSelectItem*>(item.get()))
      if (m->GetQueryInfo() && !dynamic_cast<CQVMySQLQueryInfo*>(m->GetQueryInfo())) return false;
  }
  return true;
}

TEST(MySQLQueryBuilder, TreesOfTheShop) {
  for (const auto& c : ShopCases()) {
    SCOPED_TRACE(c.label);
    ShopDescription shop;
    // The base view has to be in the database before c.tree runs, because the "view over a view"
    // case looks up v_base by name while it builds its tree. Added later, the lookup would give
    // null and the case would fall back to an empty ID.
    shop.db.AddQuery(BaseView(shop));
    std::unique_ptr<CQVQueryInfo> tree = c.tree(shop);
    // Copies the neutral tree into MySQL classes. The source tree stays alive beside the copy,
    // which lets the end of the loop check that building q wrote nothing into it.
    CQVMySQLQueryInfo q(*tree);
    EXPECT_EQ(Narrow(q.BuildQuerySQL()), Narrow(c.sql));
    // Binding again over an already bound tree gives the same text.
    EXPECT_EQ(Narrow(q.BuildQuerySQL()), Narrow(c.sql));
    // These are the six item lists of a query. The WHERE item is a single node rather than a list,
    // so this loop does not cover it.
    for (auto* list : {&q.GetSelectList(), &q.GetFromList(), &q.GetOrderList(), &q.GetGroupList(), &q.GetHavingList(),
                       &q.GetUnionList()})
      EXPECT_TRUE(AllMySQL(*list));
    // The host's tree is untouched by building the copy.
    EXPECT_EQ(tree->BuildQuerySQL(), u"");
  }
}

// --- function and operator forms --------------------------------------------------------------

struct FunctionCase {
  const char* label;
  // A factory rather than a finished node: each pass of the loop makes its own tree, inside the
  // scope that sets the source kind.
  std::function<ItemPtr()> node;
  std::u16string text;
  // Cases that leave this out run with kind 0. Only the join and ON forms in the table set it to
  // 2, where the text of the same tree can differ.
  int sourceKind = 0;
};

// Sets the node's own text, which is separate from its children. The table shows its different
// effects: it follows the call in COUNT(*) + 1, but stands alone as 'x' when DEF_JOIN has no
// children.
ItemPtr WithText(ItemPtr item, const std::u16string& text) {
  item->SetText(text);
  return item;
}

// The expected strings fix the blanks as well as the words. Prefix and join forms end in a blank,
// as in "NOT x ", while the simple infix form does not, as in "a <> b". Enclosing forms add their
// own separators on top, so a change to one trailing blank also shows up in the statements of
// ShopCases.
TEST(MySQLBuildFunction, NamedFormsAndOperators) {
  const FunctionCase cases[] = {
      {"IF with an empty third argument",
       [] { return Fn(u"IF", Items(Infix(Word(u"x"), u"=", Word(u"1")), Str(u"a"), Word(u""))); },
       u"IF (x = 1 , 'a' , NULL)"},
      {"IF with '' as third argument",
       [] { return Fn(u"if", Items(Infix(Word(u"x"), u"=", Word(u"1")), Str(u"a"), Str(u""))); },
       u"IF (x = 1 , 'a' , NULL)"},
      {"IF with double-quoted strings", [] { return Fn(u"IF", Items(Word(u"c"), Text(u"\"it's\""), Text(u"\"b\""))); },
       u"IF (c , 'it\\'s' , 'b')"},
      {"IF with only two arguments", [] { return Fn(u"IF", Items(Word(u"c"), Word(u"1"))); }, u"IF (c , 1 , NULL)"},
      {"group", [] { return Fn(u"(", Items(Word(u"a"), Text(u" + "), Word(u"b"))); }, u"(a + b)"},
      {"group with a sort direction", [] { return Fn(u"(", Items(Word(u"a"), Text(u"\"x\""), Word(u"DESC"))); },
       u"(a'x') DESC"},
      {"BETWEEN", [] { return Fn(u"BETWEEN", Items(Word(u"x"), Word(u"1"), Word(u"5"))); }, u"x BETWEEN 1 AND 5"},
      {"BETWEEN with two arguments", [] { return Fn(u"between", Items(Word(u"x"), Word(u"1"))); }, u"x BETWEEN 1"},
      {"DATE_ADD", [] { return Fn(u"DATE_ADD", Items(Word(u"d"), Op(u"INTERVAL", Items(Word(u"1"), Word(u"DAY"))))); },
       u"DATE_ADD(d, INTERVAL 1 DAY)"},
      {"CASE",
       [] {
         // The clauses are ordinary function nodes, each printed as its name, a blank and its
         // arguments. CASE joins them with blanks and adds END and a closing blank, giving "CASE
         // WHEN a THEN 1 ELSE 2 END ".
         return Fn(u"CASE", Items(Fn(u"WHEN", Items(Word(u"a"))), Fn(u"THEN", Items(Word(u"1"))),
                                  Fn(u"ELSE", Items(Word(u"2")))));
       },
       u"CASE WHEN a THEN 1 ELSE 2 END "},
      {"CASE with a sort direction",
       [] { return Fn(u"CASE", Items(Word(u"x"), Fn(u"when", Items(Word(u"a"))), Word(u"DESC"))); },
       u"CASE x when a END DESC"},
      {"DEF_JOIN", [] { return Fn(u"DEF_JOIN", Items(Word(u"a"), Text(u" JOIN "), Word(u"b"))); }, u"a JOIN b"},
      {"CONCAT", [] { return Fn(u"concat", Items(Word(u"a"), Word(u"b"))); }, u"CONCAT(a, b)"},
      {"empty name", [] { return Fn(u"", Items(Word(u"a"))); }, u"<table build>"},
      {"function call", [] { return Fn(u"UCASE", Items(Word(u"x"))); }, u"UCASE(x)"},
      {"function call with two arguments", [] { return Fn(u"MID", Items(Word(u"x"), Word(u"2"))); }, u"MID(x,2)"},
      {"then", [] { return Fn(u"then", Items(Word(u"a"), Word(u"b"))); }, u"then a,b"},
      {"IN", [] { return Op(u"IN", Items(Word(u"x"), Word(u"1"), Word(u"2"))); }, u"x IN (1, 2)"},
      {"NOT IN is an infix form", [] { return Op(u"NOT IN", Items(Word(u"x"), Group(Items(Word(u"(1)"))))); },
       u"x NOT IN (1)  "},
      {"simple form", [] { return Infix(Word(u"a"), u"<>", Word(u"b")); }, u"a <> b"},
      {"join never takes the simple form", [] { return Op(u"join", Items(Word(u"a"), Word(u"b"), Word(u"c")), true); },
       u"a join b c "},
      {"alias", [] { return Op(u"alias", Items(Word(u"t"), Word(u"x"))); }, u"t  `x`"},
      {"alias of a name already in backticks", [] { return Op(u"alias", Items(Word(u"t"), Word(u"`x`"))); }, u"t  `x`"},
      {"as with a backtick in the name", [] { return Op(u"AS", Items(Word(u"1"), Word(u"a`b"))); }, u"1 AS `a``b`"},
      {"cast_as", [] { return Op(u"cast_as", Items(Word(u"x"), Word(u"CHAR"))); }, u"x AS CHAR"},
      {"INTERVAL", [] { return Op(u"INTERVAL", Items(Word(u"3"), Word(u"MONTH"))); }, u"INTERVAL 3 MONTH"},
      {"on as a prefix", [] { return Op(u"on", Items(Word(u"a = b"))); }, u"on a = b "},
      {"on between two texts", [] { return Op(u"on", Items(Word(u"t1 JOIN t2"), Word(u"a = b"))); },
       u"t1 JOIN t2 on a = b"},
      {"on, source kind 2", [] { return Op(u"on", Items(Word(u"t1"), Word(u"a = b"))); }, u"t1 on a = b ", 2},
      {"on after an ON, source kind 2", [] { return Op(u"ON", Items(Word(u"t2 ON x"), Word(u"a = b"))); },
       u"t2 ON x CLOSE_PAREN ON a = b ", 2},
      {"on after a long JOIN, source kind 2", [] { return Op(u"on", Items(Word(u"tablename1 JOIN t2"), Word(u"c"))); },
       u"tablename1 JOIN t2 on c", 2},
      {"prefix operator", [] { return Op(u"NOT", Items(Word(u"x"))); }, u"NOT x "},
      {"JOIN around a join", [] { return Op(u"JOIN", Items(Word(u"a"), Word(u"b JOIN c"), Word(u"on x"))); },
       u"a JOIN (b JOIN c) on x "},
      {"operator whose second argument is an ON", [] { return Op(u"LEFT JOIN", Items(Word(u"a"), Word(u"on x"))); },
       u"LEFT JOIN a on x "},
      {"operator with four arguments",
       [] { return Op(u"INNER JOIN", Items(Word(u"a"), Word(u"b"), Word(u"c"), Word(u"d"))); }, u"a INNER JOIN b c d"},
      {"source kind 2, nested join without a closing parenthesis",
       [] { return Op(u"JOIN", Items(Group(Items(Word(u"a INNER"))), Word(u"b"), Word(u"c"))); }, u"a INNER JOIN b c ",
       2},
      {"source kind 2, first argument no group",
       [] { return Op(u"JOIN", Items(Word(u"a INNER"), Word(u"b"), Word(u"x CLOSE_PAREN y"))); },
       u"a INNER JOIN b x CLOSE_PAREN y ", 2},
      {"source kind 2, nested join",
       [] { return Op(u"JOIN", Items(Group(Items(Word(u"a INNER"))), Word(u"b"), Word(u"x CLOSE_PAREN y"))); },
       u"(a INNER JOIN b x ) y ", 2},
      {"text after the call", [] { return WithText(Fn(u"COUNT", Items(Word(u"*"))), u" + 1"); }, u"COUNT(*) + 1"},
      {"text of a node that builds nothing", [] { return WithText(Fn(u"DEF_JOIN", {}), u"x"); }, u"'x'"},
      {"text after a CASE", [] { return WithText(Fn(u"CASE", {}), u"x"); }, u"CASE  END x"},
      {"unsupported function",
       [] {
         // Here the node's text replaces the call: neither the name with its parentheses nor the
         // argument a appears in the result, unlike COUNT(*) with " + 1", where the text is
         // appended.
         return WithText(Fn(u"DLookup", Items(Word(u"a"))),
                         u"DLookup function is not supported by this software product.");
       },
       u"DLookup function is not supported by this software product."},
      {"last argument DESC", [] { return Fn(u"UCASE", Items(Word(u"x"), Word(u"DESC"))); }, u"UCASE(x,DESC) DESC"},
      {"last argument NO", [] { return Infix(Word(u"x"), u"=", Word(u"No")); }, u" 0"},
      {"last argument YES", [] { return Infix(Word(u"x"), u"=", Word(u"YES")); }, u" 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Declared before the conversion and the build so that it is alive during both. A fresh scope
    // in each pass keeps a case of kind 2 from influencing the kind 0 case after it.
    qv::MySQLSourceKindScope kind(c.sourceKind);
    // The neutral node is a temporary that dies at the end of this statement. Build runs
    // afterwards, so the converted node must own copies of its text and children and may not point
    // back into the neutral tree.
    std::unique_ptr<SelectItem> node = qv::ToMySQLItem(c.node().get());
    EXPECT_EQ(Narrow(node->Build()), Narrow(c.text));
  }
}

TEST(MySQLBuildFunction, SubQueryAloneAfterINKeepsOneParenthesis) {
  ShopDescription shop;
  auto sub = shop.Reads({shop.orders});
  Append(sub->GetSelectList(), Items(Col(u"orders", u"id")));
  Append(sub->GetFromList(), Items(Table(u"orders")));
  // A sub-query item prints its own parentheses, and IN puts parentheses around its value list, as
  // in x IN (1, 2). With a sub-query as the only value the two must collapse into one pair instead
  // of giving ((SELECT ...)).
  auto node = qv::ToMySQLItem(Op(u"IN", Items(Word(u"x"), SubQuery(std::move(sub)))).get());
  EXPECT_EQ(node->Build(), u"x IN (SELECT `orders`.`id` FROM `orders`)");
}

// --- other kinds ---------------------------------------------------------------------------

TEST(MySQLSelectItem, BuildByKind) {
  struct KindCase {
    const char* label;
    std::function<ItemPtr()> node;
    std::u16string text;
  } const cases[] = {
      {"word", [] { return Word(u"42"); }, u"42"},
      {"plain text", [] { return Text(u" AND "); }, u" AND "},
      {"string with *", [] { return Str(u"ab*"); }, u"'ab%'"},
      {"string with apostrophe and backslash", [] { return Str(u"it's C:\\x"); }, u"'it\\'s C:\\\\x'"},
      {"group without children", [] { return Node(SelectItemGroup, u"g"); }, u"g"},
      {"group with one child", [] { return Group(Items(Word(u"a"))); }, u"a"},
      {"group with children", [] { return Group(Items(Word(u"a"), Word(u"b"), Word(u"c"))); }, u"a b c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Narrow(qv::ToMySQLItem(c.node().get())->Build()), Narrow(c.text));
  }

  // A user function takes its name from SetName, not from its text. Its form has a blank before
  // the parenthesis and a bare comma between arguments, unlike UCASE(x).
  auto function = Node(SelectItemUserFunction);
  function->SetName(u"DATE_PART");
  function->AddChild(Str(u"yyyy"));
  function->AddChild(Word(u"d"));
  EXPECT_EQ(qv::ToMySQLItem(function.get())->Build(), u"DATE_PART ('yyyy',d)");

  // A string literal is rewritten in place.
  CQVMySQLSelectItem literal;
  literal.SetKind(SelectItemString);
  literal.SetText(u"a*b");
  literal.Build();
  // The star has become a percent sign in the item itself, while the apostrophes appear only in
  // the returned string. A caller that needs the original literal must keep it before calling
  // Build.
  EXPECT_EQ(literal.GetText(), u"a%b");

  CQVMySQLSelectItemSubQuery empty;
  // Neither item has been given a query, so there is nothing to print in the parentheses. Both
  // classes must report error 7 rather than return empty text.
  EXPECT_EQ(ErrNumberOf([&] { empty.Build(); }), 7);
  CQVMySQLSelectItemUnion emptyMember;
  EXPECT_EQ(ErrNumberOf([&] { emptyMember.Build(); }), 7);
}

// The item's text has several roles. With no owner and no column it is printed as it stands; with
// an owner it replaces the owner's name, so owner t, column c and text a give `a`.`c`; and a text
// of * without a column gives `t`.*. Backticks inside a name are doubled, so c`1 is printed as
// `c``1`.
TEST(MySQLSelectItem, ColumnReferences) {
  struct FieldCase {
    std::u16string owner, column, alias, text;
    // A null pointer means that no child is added. Without a column, a child * selects all columns
    // of the owner, while the child x changes nothing and leaves `t`.
    const char* firstChild;
    std::u16string expected;
  } const cases[] = {
      {u"", u"", u"", u"", nullptr, u""},
      {u"", u"", u"", u"", "*", u"*"},
      {u"", u"", u"", u"lit", nullptr, u"lit"},
      {u"", u"c", u"", u"", nullptr, u"`c`"},
      {u"", u"*", u"", u"", nullptr, u" * "},
      {u"", u"c", u"x", u"", nullptr, u"`c` `x`"},
      {u"t", u"c", u"", u"", nullptr, u"`t`.`c`"},
      {u"t", u"c", u"", u"a", nullptr, u"`a`.`c`"},
      {u"t", u"c", u"x", u"", nullptr, u"`t`.`c` `x`"},
      {u"t", u"c", u"x", u"a", nullptr, u"`a`.`c` `x`"},
      {u"t", u"", u"", u"", nullptr, u"`t`"},
      {u"t", u"", u"", u"*", nullptr, u"`t`.*"},
      {u"t", u"", u"", u"", "*", u"`t`.*"},
      {u"t", u"", u"", u"", "x", u"`t`"},
      {u"we`ird", u"c`1", u"", u"", nullptr, u"`we``ird`.`c``1`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.owner + u"." + c.column + u" " + c.alias + u" " + c.text));
    CQVMySQLSelectItemField f;
    // The bound names are set by hand because the item belongs to no query here, so no binding
    // step fills them in.
    f.SetBoundOwner(c.owner);
    f.SetBoundColumn(c.column);
    f.SetColumnAlias(c.alias);
    f.SetText(c.text);
    if (c.firstChild) f.AddChild(qv::ToMySQLItem(Word(qv::FromAscii(c.firstChild)).get()));
    EXPECT_EQ(Narrow(f.Build()), Narrow(c.expected));
  }

  // A column called YES or no, in any mix of case used here, is a truth value and not a name.
  // Build turns the item into a plain word 1 or 0, drops the owner t and clears the column, so the
  // item has changed its kind after the first build.
  for (const auto& [column, value] : {std::pair{u"YES", u"1"}, std::pair{u"no", u"0"}}) {
    CQVMySQLSelectItemField f;
    f.SetColumn(column);
    f.SetBoundColumn(column);
    f.SetBoundOwner(u"t");
    EXPECT_EQ(f.Build(), value);
    EXPECT_EQ(f.GetKind(), SelectItemWord);
    EXPECT_EQ(f.GetText(), value);
    EXPECT_EQ(f.GetColumn(), u"");
  }
}

// Each step adds a stronger source for the text, and the earlier settings stay in place. A child
// wins over everything, then the owner, then the source owner, and with none of them the alias
// name stands alone.
TEST(MySQLSelectItem, AliasReferences) {
  CQVMySQLSelectItemAlias a;
  EXPECT_EQ(a.GetKind(), SelectItemAliasRef);
  a.SetAliasName(u"amount");
  EXPECT_EQ(a.Build(), u"`amount`");
  a.SetSourceOwner(u"src");
  EXPECT_EQ(a.Build(), u"`src`.`amount`");
  a.SetOwner(u"o");
  EXPECT_EQ(a.Build(), u"`o`.`amount`");
  a.AddChild(qv::ToMySQLItem(Word(u"expr").get()));
  EXPECT_EQ(a.Build(), u"expr");
  std::unique_ptr<SelectItem> copy(a.Clone());
  EXPECT_EQ(copy->GetKind(), SelectItemAliasRef);
  EXPECT_NE(dynamic_cast<CQVMySQLSelectItemAlias*>(copy.get()), nullptr);
}

// The separator decides the order of the parts. Slashes are month first, so #1/15/2020# is 15
// January; dots are day first; dashes are year first or day first, depending on where the four
// digits stand. Years of two digits give 1999 for 99 and 2005 for 05. An impossible date such as
// 13/45/2020 keeps its text and only gets apostrophes, and input without delimiters is merely
// trimmed.
TEST(MySQLSelectItem, DateLiterals) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"#1/15/2020#", u"'2020-01-15'"},
      {u" #01/05/2020# ", u"'2020-01-05'"},
      {u"#2020-01-15#", u"'2020-01-15'"},
      {u"'2020/1/5'", u"'2020-01-05'"},
      {u"\"15.01.2020\"", u"'2020-01-15'"},
      {u"'15-01-2020'", u"'2020-01-15'"},
      {u"'15-Jan-2020'", u"'2020-01-15'"},
      {u"'Oct-3-2021'", u"'2021-10-03'"},
      {u"#1/15/99#", u"'1999-01-15'"},
      {u"#1/15/05#", u"'2005-01-15'"},
      {u"#1/15/2020 10:30:00 PM#", u"'2020-01-15 22:30:00'"},
      {u"#1/15/2020 12:05 AM#", u"'2020-01-15 00:05:00'"},
      {u"'2020-01-15 10:30:15.25'", u"'2020-01-15 10:30:15.25'"},
      {u"'2020-01-15T10:30'", u"'2020-01-15 10:30:00'"},
      {u"#10:30#", u"'10:30:00'"},
      {u"#9:05:01 PM#", u"'21:05:01'"},
      {u"{d '2020-01-15'}", u"'2020-01-15'"},
      {u"{ts '2020-01-15 08:00:00'}", u"'2020-01-15 08:00:00'"},
      {u"#13/45/2020#", u"'13/45/2020'"},
      {u"'no date'", u"'no date'"},
      {u"#it's#", u"'it\\'s'"},
      {u"#", u"''"},
      {u"NOW()", u"NOW()"},
      {u" 2020-01-01 ", u"2020-01-01"},
  };
  CQVMySQLSelectItem item;
  for (const auto& [in, out] : cases) EXPECT_EQ(Narrow(item.ConvertDateTimeMySQL(in)), Narrow(out)) << Narrow(in);
  // Goes through a date node as a query would, to show that Build applies the same conversion as
  // the direct calls above.
  auto date = qv::ToMySQLItem(Date(u"#12/31/1999#").get());
  EXPECT_EQ(date->Build(), u"'1999-12-31'");
}

// Only strings that open with a double quote are rewritten. Double quotes inside apostrophes or
// backticks stay, a doubled quote becomes a single one, and a string that never closes is returned
// unchanged. An apostrophe inside a rewritten string gets a backslash, since it would otherwise
// end the new literal.
TEST(MySQLSelectItem, DoubleQuotedStringsBecomeApostropheStrings) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"\"a\"", u"'a'"},
      {u"x = \"it's\"", u"x = 'it\\'s'"},
      {u"\"say \"\"hi\"\"\"", u"'say \"hi\"'"},
      {u"'keep \"this\"'", u"'keep \"this\"'"},
      {u"`col\"name`", u"`col\"name`"},
      {u"'a\\'b' \"c\"", u"'a\\'b' 'c'"},
      {u"\"unterminated", u"\"unterminated"},
      {u"\"\"", u"''"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Narrow(qv::DoubleQuotesToApostrophes(in)), Narrow(out)) << Narrow(in);
}

// --- the statement ---------------------------------------------------------------------------

TEST(MySQLQueryBuilder, StatementClauses) {
  ShopDescription shop;
  auto tree = shop.Reads({shop.orders});
  Append(tree->GetSelectList(), Items(Col(u"orders", u"id")));
  CQVMySQLQueryInfo q(*tree);
  EXPECT_EQ(q.BuildQuerySQL(), u"SELECT `orders`.`id`");

  // Only 1, 2 and 3 stand for a keyword: ALL, DISTINCT and DISTINCTROW in the cases of ShopCases.
  // Values outside that range must add no text.
  for (int kind : {0, 4, -1}) {
    q.SetDistinct(kind);
    EXPECT_EQ(q.BuildQuerySQL(), u"SELECT `orders`.`id`");
  }
  // The first number is the offset and the second the row count, in the order in which MySQL reads
  // LIMIT 10,5: skip ten rows, return up to five.
  q.SetLimit(10, 5);
  EXPECT_EQ(q.BuildQuerySQL(), u"SELECT `orders`.`id` LIMIT 10,5");
  q.ClearLimit();

  // A sort direction joins the item before it; one standing first stays an item.
  Append(q.GetOrderList(), Items(Word(u"ASC"), Col(u"orders", u"id"), Word(u" asc "), Col(u"orders", u"total")));
  // A direction is joined with a blank instead of a comma and keeps its own text. " asc "
  // therefore has two blanks before it, the separator and its own, and one before the next comma.
  EXPECT_EQ(q.BuildQuerySQL(), u"SELECT `orders`.`id` ORDER BY ASC,`orders`.`id`  asc ,`orders`.`total`");

  // The use-SQL-text flag wins over the tree.
  q.SetSQLText(u"select 1 from dual");
  q.SetUseSQLText(1);
  EXPECT_EQ(q.BuildQuerySQL(), u"select 1 from dual");
  EXPECT_EQ(q.BuildQuerySQL2(), u"select 1 from dual");

  // An item a host put straight into the MySQL description is built as a MySQL item.
  CQVMySQLQueryInfo direct;
  // This query was not copied from a tree, so the database and the source name have to be set by
  // hand before columns of orders can be bound.
  direct.SetDatabaseInfo(&shop.db);
  direct.SetSourceName(u"orders", shop.orders->GetID());
  Append(direct.GetSelectList(), Items(Col(u"orders", u"id")));
  direct.SetWhereItem(Where(Items(Infix(Col(u"orders", u"note"), u"LIKE", Str(u"a*")))));
  EXPECT_EQ(direct.BuildQuerySQL(), u"SELECT `orders`.`id` WHERE `orders`.`note` LIKE 'a%'");
  EXPECT_TRUE(AllMySQL(direct.GetSelectList()));
}

TEST(MySQLQueryBuilder, FromListSeparators) {
  ShopDescription shop;
  auto tree = shop.Reads({shop.orders, shop.customers});
  Append(tree->GetSelectList(), Items(Word(u"1")));
  auto join = Text(u" JOIN ");
  // The separator rule looks at this name. No comma follows the item called join, so it runs
  // straight on to `items`, while the comma before it is still written.
  join->SetName(u"join");
  Append(tree->GetFromList(), Items(Table(u"orders"), Table(u"customers"), std::move(join), Table(u"items")));
  CQVMySQLQueryInfo q(*tree);
  EXPECT_EQ(q.BuildQuerySQL(), u"SELECT 1 FROM `orders`,`customers`, JOIN `items`");
}

TEST(MySQLQueryBuilder, BadTrees) {
  CQVMySQLQueryInfo empty;
  EXPECT_EQ(ErrNumberOf([&] { empty.BuildQuerySQL(); }), 7);
  // Correctness can be asked without building and without an exception: the empty query gives 0,
  // whereas BuildQuerySQL throws.
  EXPECT_EQ(empty.GetCorrect(), 0);

  // Sources that do not exist: the items print as written, and validation says so.
  ShopDescription shop;
  auto tree = shop.Reads({});
  tree->SetSourceName(u"ghost", u"{no such ID}");
  tree->SetColumnReference(u"r", u"ghost", u"c");
  Append(tree->GetSelectList(), Items(Col(u"", u"c"), Col(u"ghost", u"c")));
  Append(tree->GetFromList(), Items(Table(u"ghost")));
  CQVMySQLQueryInfo q(*tree);
  EXPECT_EQ(q.GetCorrect(), 1);
  // The column without an owner still prints as `c`. The column and the table that name the
  // missing source build to empty text, but the separators and the FROM keyword remain, so the
  // comma is followed directly by the clause.
  EXPECT_EQ(q.BuildQuerySQL(), u"SELECT `c`, FROM ");
  EXPECT_EQ(q.CQVObjectInfo::GetCorrect(), 1);

  // A union part's empty select list is refused as well.
  CQVMySQLQueryInfo parts;
  // The outer query's own select list is empty too, which is accepted when there are union parts,
  // as the UNION cases of ShopCases show. The error comes from the part.
  parts.AddUnionPart(std::make_unique<CQVMySQLQueryInfo>(), 0);
  EXPECT_EQ(ErrNumberOf([&] { parts.BuildQuerySQL(); }), 7);
}

TEST(MySQLQueryBuilder, CopiesAreMySQLAtEveryDepth) {
  ShopDescription shop;
  auto inner = shop.Reads({shop.orders}, u"inner");
  Append(inner->GetSelectList(), Items(Col(u"orders", u"id")));
  auto tree = shop.Reads({shop.orders});
  // Puts an alias and a column two levels below the select list, inside a group inside a function,
  // so that a conversion that stopped at the first level would be noticed.
  Append(tree->GetSelectList(), Items(Fn(u"f", Items(Group(Items(AliasRef(u"a"), Col(u"orders", u"id")))))));
  tree->SetWhereItem(Where(Items(Op(u"IN", Items(Word(u"1"), SubQuery(std::move(inner)))))));
  tree->AddSubQuery(shop.Reads({}, u"sub"));
  tree->AddUnionPart(shop.Reads({}, u"part"), 1);

  CQVMySQLQueryInfo q(*tree);
  EXPECT_EQ(q.GetDBType(), DBTypeMySQL);
  // The copy refers to the same database object as the source and does not duplicate it, so the
  // database must outlive both.
  EXPECT_EQ(q.GetDatabaseInfo(), &shop.db);
  SelectItem* group = q.GetSelectList()[0]->GetChild(0);
  EXPECT_NE(dynamic_cast<CQVMySQLSelectItem*>(q.GetSelectList()[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<CQVMySQLSelectItemAlias*>(group->GetChild(0)), nullptr);
  EXPECT_NE(dynamic_cast<CQVMySQLSelectItemField*>(group->GetChild(1)), nullptr);
  // The path is the WHERE item, its IN operator, then the operator's second argument. The
  // assertion after the cast stops the test before a null pointer is used.
  auto* sub = dynamic_cast<CQVMySQLSelectItemSubQuery*>(q.GetWhereItem()->GetChild(0)->GetChild(1));
  ASSERT_NE(sub, nullptr);
  EXPECT_NE(dynamic_cast<CQVMySQLQueryInfo*>(sub->GetQueryInfo()), nullptr);
  EXPECT_EQ(sub->GetQueryInfo()->GetDatabaseInfo(), &shop.db);
  EXPECT_NE(dynamic_cast<CQVMySQLQueryInfo*>(q.GetSubQueries()[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<CQVMySQLQueryInfo*>(q.GetUnionParts()[0]->GetQueryInfo()), nullptr);

  // Clones keep the MySQL classes; the database setter reaches the sub-query item's query.
  std::unique_ptr<CQVObjectInfo> clone(q.Clone(0));
  auto* copy = dynamic_cast<CQVMySQLQueryInfo*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(AllMySQL(copy->GetSelectList()));
  CQVDatabaseInfo other;
  copy->SetDatabaseInfo(&other);
  auto* copiedSub = dynamic_cast<CQVMySQLSelectItemSubQuery*>(copy->GetWhereItem()->GetChild(0)->GetChild(1));
  EXPECT_EQ(copiedSub->GetQueryInfo()->GetDatabaseInfo(), &other);
  // The setter on the clone must not reach the query it was cloned from. If the clone shared its
  // sub-query with q, this would now be &other.
  EXPECT_EQ(sub->GetQueryInfo()->GetDatabaseInfo(), &shop.db);
}

// --- the source kind -------------------------------------------------------------------------

// A query whose text depends on its source kind: kind 2 writes the ON of a join with two
// arguments with a trailing blank, other kinds without.
std::unique_ptr<CQVMySQLQueryInfo> KindProbe(ShopDescription& shop, int kind) {
  auto tree = shop.Reads({shop.orders});
  // Set on the neutral tree before the copy is made, so the probe also relies on the constructor
  // to carry the source kind over. The shop must outlive the returned query, which keeps a pointer
  // to its database.
  tree->SetSourceKind(kind);
  Append(tree->GetSelectList(), Items(Col(u"orders", u"id")));
  Append(tree->GetFromList(), Items(Op(u"on", Items(Table(u"orders"), Eq(Word(u"1"), Word(u"1"))))));
  return std::make_unique<CQVMySQLQueryInfo>(*tree);
}

TEST(MySQLQuerySourceKind, PublishedWhileBuildingAndRestored) {
  ShopDescription shop;
  EXPECT_EQ(qv::CurrentMySQLSourceKind(), 0);
  EXPECT_EQ(KindProbe(shop, 2)->BuildQuerySQL(), u"SELECT `orders`.`id` FROM `orders` on 1 = 1 ");
  EXPECT_EQ(KindProbe(shop, 0)->BuildQuerySQL(), u"SELECT `orders`.`id` FROM `orders` on 1 = 1");
  EXPECT_EQ(qv::CurrentMySQLSourceKind(), 0);

  // A sub-query of another kind builds with its own kind; the outer query keeps its own.
  auto inner = shop.Reads({shop.orders}, u"inner");
  inner->SetSourceKind(0);
  Append(inner->GetSelectList(), Items(Word(u"1")));
  auto tree = shop.Reads({shop.orders});
  tree->SetSourceKind(2);
  // The order in the list matters. The sub-query of kind 0 builds first, and the ON node after it
  // must see kind 2 again; its trailing blank in "a on b " is the proof that the inner build
  // restored the outer kind.
  Append(tree->GetSelectList(), Items(SubQuery(std::move(inner)), Op(u"on", Items(Word(u"a"), Word(u"b")))));
  CQVMySQLQueryInfo q(*tree);
  EXPECT_EQ(q.BuildQuerySQL(), u"SELECT (SELECT 1),a on b ");
}

TEST(MySQLQuerySourceKind, ThreadsBuildingQueriesOfOtherKindsDoNotMix) {
  std::atomic<int> wrong{0};
  // Each thread works on its own descriptions, as a host with one connection per thread does.
  auto run = [&](int kind, const std::u16string& expected) {
    ShopDescription shop;
    auto q = KindProbe(shop, kind);
    // Many repetitions give the two threads a chance to overlap. If the current kind were shared
    // between them, one would sometimes build with the other's value and the trailing blank would
    // appear or vanish.
    for (int i = 0; i < 2000; ++i)
      if (q->BuildQuerySQL() != expected) ++wrong;
  };
  std::thread a(run, 2, u"SELECT `orders`.`id` FROM `orders` on 1 = 1 ");
  std::thread b(run, 0, u"SELECT `orders`.`id` FROM `orders` on 1 = 1");
  // Both threads must have ended before the counter is read, and a std::thread destroyed while
  // still joinable would terminate the program.
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
