/*
 * Checks query descriptions from several sides: how column items are bound to the names a database
 * gives them, how sources and columns are looked up, how a query is validated, and what survives
 * copying, storing and bad input. The usual course is to build a Shop, take a linked query from
 * NewQuery, fill in sources and parsed trees, and call the operation under test. Sources are
 * entered as a name with an ID, so tables and views have to exist before a query can refer to
 * them. Binding leaves its results in the item and its verdict in the query's stored Correct
 * value. Queries point into the Shop's database, so the Shop has to outlive them.
 */
#include "core/query_info.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/database_info.h"
#include "core/table_info.h"
#include "engine/mysql_exception.h"
#include "tests/support/memory_store.h"
#include "tests/core/query_trees.h"
#include "tests/core/test_descriptions.h"

namespace {

using namespace qvtest;

// A column whose source name differs from its name, so tests can tell which one binding prints.
std::unique_ptr<TestField> Field(const std::u16string& srcName, const std::u16string& name) {
  auto f = std::make_unique<TestField>(name);
  f->SetSrcName(srcName);
  return f;
}

// A shop database: tables "orders" (named ORDERS_T, columns Id, Total, Customer named id_m,
// total_m, customer_m) and "customers" (Id, Name); the view "big" reads orders and shows
// orders.Total as "amount".
struct Shop {
  // Owns the tables and the view, which are moved into it. The raw pointers below are shortcuts to
  // those objects and are valid only while this Shop lives.
  CQVDatabaseInfo db;
  CQVTableInfo* orders = nullptr;
  CQVTableInfo* customers = nullptr;
  CQVQueryInfo* big = nullptr;

  Shop() {
    db.SetSchemaName(u"shop");
    auto t = std::make_unique<CQVTableInfo>();
    t->SetSrcName(u"orders");
    t->SetName(u"ORDERS_T");
    t->AddField(Field(u"Id", u"id_m"));
    t->AddField(Field(u"Total", u"total_m"));
    t->AddField(Field(u"Customer", u"customer_m"));
    orders = db.AddTable(std::move(t));
    customers = db.AddTable(MakeTable(u"customers", {u"Id", u"Name"}));

    auto v = Query(u"big");
    // Needs the ID of orders, so the table has to be added before the view is built.
    v->SetSourceName(u"orders", orders->GetID());
    Append(v->GetSelectList(), Items(Col(u"orders", u"Total", u"amount")));
    Append(v->GetFromList(), Items(Table(u"orders")));
    // The view describes the same column three times: as a select item, as reference r1 and as an
    // alias. GetFieldBySrcName reaches the table column through the reference and "amount" through
    // the alias, so a change to one entry has to be made in the others too.
    v->SetColumnReference(u"r1", u"orders", u"Total");
    v->AddAlias(u"amount", Alias(u"amount", u"Total"));
    big = db.AddQuery(std::move(v));
  }

  // A query "q" of this database (not in its list).
  std::unique_ptr<CQVQueryInfo> NewQuery() {
    auto q = Query(u"q");
    // Stores a plain pointer to a member of this Shop, so the returned query must not be used
    // after the Shop is gone.
    q->SetDatabaseInfo(&db);
    return q;
  }
};

// The qualified call picks the base class getter and so reads the value that binding left behind.
// A plain q.GetCorrect() would run the query's own check of sources and references instead.
int StoredCorrect(CQVObjectInfo& d) { return d.CQVObjectInfo::GetCorrect(); }

struct BindCase {
  const char* label;
  // Runs before the item is bound. A std::function lets a row pass either a shared helper such as
  // ReadsOrders or its own lambda.
  std::function<void(Shop&, CQVQueryInfo&)> setup;
  std::u16string owner, column;
  // Expected bound owner, bound column, schema, column as written afterwards, stored Correct.
  std::u16string boundOwner, boundColumn, schema, columnAfter;
  // It is 1 in the rows whose owner is neither a source nor an alias of the query. A missing
  // column without an owner, such as Bonus, leaves it at 0.
  int correct;
  // Left out by all rows but the star of a table, where binding has to put "*" into the item's
  // text.
  std::u16string text = u"";
};

// Enters orders in both places a query keeps a source: the map from name to ID and the FROM list.
// The FROM item is a column item with an owner and no column, and BindAll binds it as well.
void ReadsOrders(Shop& s, CQVQueryInfo& q) {
  q.SetSourceName(u"orders", s.orders->GetID());
  Append(q.GetFromList(), Items(Table(u"orders")));
}
void ReadsBig(Shop& s, CQVQueryInfo& q) {
  q.SetSourceName(u"big", s.big->GetID());
  Append(q.GetFromList(), Items(Table(u"big")));
}

TEST(QueryBinding, ColumnItemsResolveAgainstTheDatabase) {
  // Preloaded into the bound owner, bound column and schema. A row that expects this value proves
  // that binding did not write the member, which an empty string could not show.
  const std::u16string keep = u"keep";
  // In the first row orders.Total becomes ORDERS_T.total_m in schema shop, while the written
  // column stays Total. Read through the view, big.Total becomes big.amount, the name the view
  // gives it. Without an owner the schema is left alone, and the bound owner is empty for a table
  // column but names the view for a view column.
  const BindCase cases[] = {
      {"table source", ReadsOrders, u"orders", u"Total", u"ORDERS_T", u"total_m", u"shop", u"Total", 0},
      {"table source, other letter case", ReadsOrders, u"ORDERS", u"total", u"ORDERS_T", u"total_m", u"shop", u"total",
       0},
      {"no owner: the column's name replaces the written one", ReadsOrders, u"", u"customer", u"", u"customer_m", keep,
       u"customer_m", 0},
      {"no owner, column of no source: printed as written", ReadsOrders, u"", u"Bonus", u"", u"Bonus", keep, u"Bonus",
       0},
      {"query source: the view's column alias", ReadsBig, u"big", u"Total", u"big", u"amount", u"shop", u"Total", 0},
      {"query source by its alias", ReadsBig, u"big", u"amount", u"big", u"amount", u"shop", u"amount", 0},
      {"no owner, column of a query read", ReadsBig, u"", u"Total", u"big", u"amount", keep, u"Total", 0},
      {"alias hit: the owner is an alias of the query",
       [](Shop& s, CQVQueryInfo& q) {
         // The owner "o" is not a source but an alias held by q itself, so the bound owner becomes
         // q's own name, while Total is still found in orders as total_m.
         ReadsOrders(s, q);
         q.AddAlias(u"o", Alias(u"o"));
       },
       u"o", u"Total", u"q", u"total_m", u"shop", u"Total", 0},
      {"missing source: nothing bound, Correct 1", ReadsOrders, u"nowhere", u"x", keep, keep, keep, u"x", 1},
      {"query without sources: owner missing", [](Shop&, CQVQueryInfo&) {}, u"orders2", u"Id", keep, keep, keep, u"Id",
       1},
      {"alias of a query read, named like the column", ReadsBig, u"zz", u"amount", keep, u"amount", keep, u"amount", 1},
      {"a star source key is no source",
       [](Shop& s, CQVQueryInfo& q) {
         // Entered beside orders, this key sorts first, so a search in key order meets it before
         // the real source and has to pass over it to find Customer.
         q.SetSourceName(u"*", u"");
         ReadsOrders(s, q);
       },
       u"", u"customer", u"", u"customer_m", keep, u"customer_m", 0},
      {"star of a table", ReadsOrders, u"orders", u"*", u"ORDERS_T", keep, keep, u"*", 0, u"*"},
      {"table reference", ReadsOrders, u"orders", u"", u"ORDERS_T", keep, u"shop", u"", 0},
      {"reference to a missing table", ReadsOrders, u"ghost", u"", keep, keep, keep, u"", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new shop and query for each row, because BindItem changes the query's stored Correct value
    // and a 1 from one row must not reach the next.
    Shop shop;
    auto q = shop.NewQuery();
    c.setup(shop, *q);
    auto item = Column(c.owner, c.column);
    item->SetBoundOwner(keep);
    item->SetBoundColumn(keep);
    item->SetSchema(keep);
    // The item is in no clause list. BindItem works in place on the borrowed pointer, and the test
    // keeps ownership.
    q->BindItem(item.get());
    EXPECT_EQ(item->GetBoundOwner(), c.boundOwner);
    EXPECT_EQ(item->GetBoundColumn(), c.boundColumn);
    EXPECT_EQ(item->GetSchema(), c.schema);
    EXPECT_EQ(item->GetColumn(), c.columnAfter);
    EXPECT_EQ(item->GetText(), c.text);
    EXPECT_EQ(StoredCorrect(*q), c.correct);
  }
}

TEST(QueryBinding, ColumnNameTakesTheColumnsCaseMode) {
  Shop shop;
  // With the value 1 the column called Name is delivered in upper case, so the item written as
  // "name" ends up with NAME both as its column and as its bound column.
  shop.customers->GetFieldBySrcName(u"Name")->SetLowerCase(1);
  auto q = shop.NewQuery();
  q->SetSourceName(u"customers", shop.customers->GetID());
  auto item = Column(u"", u"name");
  q->BindItem(item.get());
  EXPECT_EQ(item->GetColumn(), u"NAME");
  EXPECT_EQ(item->GetBoundColumn(), u"NAME");
  EXPECT_EQ(item->GetBoundOwner(), u"");
}

TEST(QueryBinding, MarkerOfTheColumnFoundIsPassedOn) {
  Shop shop;
  shop.orders->GetFieldBySrcName(u"Total")->SetMarker(5);
  auto q = shop.NewQuery();
  ReadsOrders(shop, *q);
  auto marked = Column(u"orders", u"Total");
  auto plain = Column(u"orders", u"Id");
  q->BindItem(marked.get());
  q->BindItem(plain.get());
  // The item gets 1 although the column's marker is 5, so what is passed on is a flag and not the
  // number. Id has no marker set, and its item stays at 0.
  EXPECT_EQ(marked->GetMarker(), 1);
  EXPECT_EQ(plain->GetMarker(), 0);
}

// The pass visits every clause list and the children of function nodes and groups.
TEST(QueryBinding, PassBindsEveryClauseAndNestedItems) {
  Shop shop;
  auto q = shop.NewQuery();
  ReadsOrders(shop, *q);
  // The column sits one level below the select list, so it is bound only if the pass descends into
  // the children of the function node.
  Append(q->GetSelectList(), Items(Fn(u"UCASE", Items(Col(u"orders", u"Customer")))));
  q->SetWhereItem(Where(Items(Infix(Col(u"orders", u"Total"), u">", Word(u"10")))));
  Append(q->GetGroupList(), Items(Col(u"orders", u"Customer")));
  Append(q->GetHavingList(), Items(Group(Items(Col(u"", u"Total")))));
  // A plain word stands next to the column here, so the pass has to accept items in a clause that
  // are not fields.
  Append(q->GetOrderList(), Items(Col(u"orders", u"Id"), Word(u"DESC")));
  q->BindAll();

  auto field = [](SelectItem* item) { return dynamic_cast<SelectItemField*>(item); };
  EXPECT_EQ(field(q->GetSelectList()[0]->GetChild(0))->GetBoundColumn(), u"customer_m");
  EXPECT_EQ(field(q->GetFromList()[0].get())->GetBoundOwner(), u"ORDERS_T");
  // Child 0 of the WHERE group is the ">" node, and child 0 of that node is its left operand, so
  // this column lies two levels below the clause item.
  EXPECT_EQ(field(q->GetWhereItem()->GetChild(0)->GetChild(0))->GetBoundColumn(), u"total_m");
  EXPECT_EQ(field(q->GetGroupList()[0].get())->GetBoundColumn(), u"customer_m");
  EXPECT_EQ(field(q->GetHavingList()[0]->GetChild(0))->GetBoundColumn(), u"total_m");
  EXPECT_EQ(field(q->GetOrderList()[0].get())->GetBoundColumn(), u"id_m");
  EXPECT_EQ(StoredCorrect(*q), 0);
}

TEST(QueryBinding, AliasReferenceDropsItsExpressionWhenTheAliasIsAColumn) {
  Shop shop;
  auto q = shop.NewQuery();
  ReadsOrders(shop, *q);
  // Total is a source column of orders, so this item loses its child and ends with 0 children. The
  // second alias, "nothing", matches no column and keeps its 1 child.
  auto named = AliasRef(u"Total", u"orders");
  named->AddChild(Word(u"expr"));
  auto other = AliasRef(u"nothing", u"orders");
  other->AddChild(Word(u"expr"));
  q->BindItem(named.get());
  q->BindItem(other.get());
  EXPECT_EQ(named->GetChildCount(), 0);
  EXPECT_EQ(other->GetChildCount(), 1);
}

// --- lookups ---------------------------------------------------------------------------------

TEST(QueryLookups, SourcesByNameAndIDTablesFirst) {
  Shop shop;
  auto q = shop.NewQuery();
  // q has no sources of its own, so these lookups are answered by the linked database. They match
  // the source name "orders" in another letter case, not the table's name ORDERS_T.
  EXPECT_EQ(q->GetSourceByName(u"ORDERS"), shop.orders);
  EXPECT_EQ(q->GetSourceByName(u"BIG"), shop.big);
  EXPECT_EQ(q->GetSourceByName(u"none"), nullptr);
  EXPECT_EQ(q->GetSourceByID(shop.big->GetID()), shop.big);
  EXPECT_EQ(q->GetSourceByID(shop.customers->GetID()), shop.customers);
  EXPECT_EQ(q->GetSourceByID(u"{nothing}"), nullptr);
  // A query named like a table is found as the table.
  shop.big->SetSrcName(u"orders");
  EXPECT_EQ(q->GetSourceByName(u"orders"), shop.orders);

  // With no database linked there is nowhere to search, and the lookup returns null instead of
  // failing.
  CQVQueryInfo loose;
  EXPECT_EQ(loose.GetSourceByName(u"orders"), nullptr);
}

TEST(QueryLookups, FieldBySourceNameThroughReferencesAndAliases) {
  Shop shop;
  // big's reference orders.Total resolves to the table column with source name "Total".
  EXPECT_EQ(shop.big->GetFieldBySrcName(u"total"), shop.orders->GetFieldBySrcName(u"Total"));
  // Cleared first, so that the 1 expected below can only have been set by the alias lookup that
  // follows.
  shop.big->SetResolved(0);
  CQVSourceFildInfo* alias = shop.big->GetFieldBySrcName(u"AMOUNT");
  EXPECT_EQ(alias, shop.big->GetAliases().at(u"amount").get());
  EXPECT_EQ(shop.big->GetResolved(), 1);
  // Customer exists in orders, but no reference or alias of big names it, so big does not offer
  // it. The lookups by ID and by name below return null even for Total, which big does read.
  EXPECT_EQ(shop.big->GetFieldBySrcName(u"Customer"), nullptr);
  EXPECT_EQ(shop.big->GetFieldByID(shop.orders->GetFieldBySrcName(u"Total")->GetID()), nullptr);
  EXPECT_EQ(shop.big->GetFieldByName(u"total_m"), nullptr);

  // A "*" reference searches every source.
  auto q = shop.NewQuery();
  q->SetSourceName(u"customers", shop.customers->GetID());
  q->SetColumnReference(u"all", u"customers", u"*");
  EXPECT_EQ(q->GetFieldBySrcName(u"Name"), shop.customers->GetFieldBySrcName(u"Name"));
}

TEST(QueryLookups, EnabledWhenAReferenceNamesAQuery) {
  Shop shop;
  auto q = shop.NewQuery();
  // q has no source names, so the references alone decide the result. A reference to the table
  // orders gives 0, and adding one to BIG, which matches the view "big" regardless of letter case,
  // turns it into 1.
  q->SetColumnReference(u"a", u"orders", u"Id");
  EXPECT_EQ(q->GetEnabled(), 0);
  q->SetColumnReference(u"b", u"BIG", u"amount");
  EXPECT_EQ(q->GetEnabled(), 1);
}

// --- validation ------------------------------------------------------------------------------

struct ValidateCase {
  const char* label;
  // Receives the Shop as well, because several rows damage the tables or the view after linking
  // them to the query.
  std::function<void(Shop&, CQVQueryInfo&)> setup;
  // Either 0 for a valid query, 1 for a broken source or reference, or the error code of a broken
  // table column passed through as it is.
  int expected;
};

TEST(QueryValidation, SourcesReferencesAndSubQueries) {
  const ValidateCase cases[] = {
      {"empty query", [](Shop&, CQVQueryInfo&) {}, 0},
      {"table source", [](Shop& s, CQVQueryInfo& q) { q.SetSourceName(u"orders", s.orders->GetID()); }, 0},
      {"unknown source ID", [](Shop&, CQVQueryInfo& q) { q.SetSourceName(u"x", u"{no such ID}"); }, 1},
      {"unknown source ID named by an alias of the query",
       [](Shop&, CQVQueryInfo& q) {
         // The alias is filed under "a" but carries the unknown ID as its name and source name, so
         // the match is made on the alias item and not on its key.
         q.SetSourceName(u"x", u"{no such ID}");
         q.AddAlias(u"a", Alias(u"{no such ID}"));
       },
       0},
      {"source not selected",
       [](Shop& s, CQVQueryInfo& q) {
         q.SetSourceName(u"orders", s.orders->GetID());
         // The ID still resolves, so the 1 comes from the table being left out and not from a
         // failed lookup.
         s.orders->SetSelected(0);
       },
       1},
      {"query source that is valid", [](Shop& s, CQVQueryInfo& q) { q.SetSourceName(u"big", s.big->GetID()); }, 0},
      {"query source that is not valid",
       [](Shop& s, CQVQueryInfo& q) {
         q.SetSourceName(u"big", s.big->GetID());
         // Gives the view a source that cannot be found. q itself is unchanged, so it fails only
         // because the check goes on into the queries it reads.
         s.big->SetSourceName(u"lost", u"{no such ID}");
       },
       1},
      {"table source with a broken table",
       [](Shop& s, CQVQueryInfo& q) {
         q.SetSourceName(u"orders", s.orders->GetID());
         // The cast holds because Shop builds the columns of orders with Field, which creates
         // TestField objects. The planted code has to come back from the query unchanged, not
         // reduced to 1.
         static_cast<TestField*>(s.orders->GetFieldBySrcName(u"Id"))->SetCorrect(ErrForbiddenSymbol);
       },
       ErrForbiddenSymbol},
      {"reference to a column",
       [](Shop& s, CQVQueryInfo& q) {
         q.SetSourceName(u"orders", s.orders->GetID());
         q.SetColumnReference(u"r", u"orders", u"Total");
       },
       0},
      {"reference to a column left out",
       [](Shop& s, CQVQueryInfo& q) {
         q.SetSourceName(u"orders", s.orders->GetID());
         q.SetColumnReference(u"r", u"orders", u"Total");
         s.orders->GetFieldBySrcName(u"Total")->SetSelected(0);
       },
       1},
      {"reference to no column",
       [](Shop& s, CQVQueryInfo& q) {
         q.SetSourceName(u"orders", s.orders->GetID());
         q.SetColumnReference(u"r", u"orders", u"Nothing");
       },
       1},
      {"reference found as an alias",
       [](Shop& s, CQVQueryInfo& q) {
         q.SetSourceName(u"orders", s.orders->GetID());
         // No column is called total2. The alias below is filed under "t2" but named total2, and
         // that name is what lets this reference pass.
         q.SetColumnReference(u"r", u"", u"total2");
         q.AddAlias(u"t2", Alias(u"total2"));
       },
       0},
      {"Yes and No without owner are words",
       [](Shop& s, CQVQueryInfo& q) {
         q.SetSourceName(u"orders", s.orders->GetID());
         // Neither word is a column of orders, so these two pass only through the rule for
         // ownerless words, which ignores letter case. The "*" reference passes too, although no
         // column has that name.
         q.SetColumnReference(u"y", u"", u"YES");
         q.SetColumnReference(u"n", u"", u"no");
         q.SetColumnReference(u"s", u"orders", u"*");
       },
       0},
      {"sub-query not valid",
       [](Shop& s, CQVQueryInfo& q) {
         auto sub = Query(u"sub");
         sub->SetSourceName(u"x", u"{no such ID}");
         // AddSubQuery takes ownership and hands back the stored query, so the database link can
         // be set on it in the same statement. The sub-query's source IDs are then looked up in
         // the shop.
         q.AddSubQuery(std::move(sub))->SetDatabaseInfo(&s.db);
       },
       1},
      {"sub-query valid",
       [](Shop& s, CQVQueryInfo& q) {
         auto sub = Query(u"sub");
         sub->SetSourceName(u"orders", s.orders->GetID());
         q.AddSubQuery(std::move(sub))->SetDatabaseInfo(&s.db);
       },
       0},
      // "*" sorts before every name, so the unknown source after it is never examined.
      {"star key ends the source check",
       [](Shop&, CQVQueryInfo& q) {
         q.SetSourceName(u"*", u"");
         q.SetSourceName(u"ghost", u"{no such ID}");
       },
       0},
      {"star key after broken references",
       [](Shop&, CQVQueryInfo& q) {
         q.SetSourceName(u"*", u"");
         // The star key cuts short the check of the sources, not that of the references.
         // References have to be examined before it takes effect, or this row would give 0.
         q.SetColumnReference(u"r", u"ghost", u"c");
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Rebuilt for each row, since some setups deselect a table or a column, or plant an error in
    // the database itself.
    Shop shop;
    auto q = shop.NewQuery();
    c.setup(shop, *q);
    EXPECT_EQ(q->GetCorrect(), c.expected);
    // Runs on the same query right after GetCorrect, so the first check must leave nothing behind
    // that alters the second answer.
    EXPECT_EQ(q->GetCorrectAll(1), c.expected);
  }
}

TEST(QueryValidation, ResolvedFlag) {
  Shop shop;
  auto q = shop.NewQuery();
  q->SetSourceName(u"orders", shop.orders->GetID());
  EXPECT_EQ(q->GetCorrect(), 0);
  // A check that runs to its end with the result 0 leaves the flag at 1.
  EXPECT_EQ(q->GetResolved(), 1);

  // With "*" the check returns early and leaves the flag alone.
  q->SetSourceName(u"*", u"");
  q->SetResolved(0);
  EXPECT_EQ(q->GetCorrect(), 0);
  EXPECT_EQ(q->GetResolved(), 0);

  // While the star key is present the check would stop before reaching "x". Once it is erased, the
  // unknown ID is found and the result becomes 1.
  q->GetSourceNames().erase(u"*");
  q->SetSourceName(u"x", u"{no such ID}");
  // Set to 1 beforehand and still 1 below, so a failing check does not clear the flag.
  q->SetResolved(1);
  EXPECT_EQ(q->GetCorrect(), 1);
  EXPECT_EQ(q->GetResolved(), 1);
}

// --- bad input -------------------------------------------------------------------------------

TEST(QueryBadInput, QueriesReadingEachOtherInACircle) {
  Shop shop;
  auto a = Query(u"va");
  auto b = Query(u"vb");
  CQVQueryInfo* va = shop.db.AddQuery(std::move(a));
  CQVQueryInfo* vb = shop.db.AddQuery(std::move(b));
  // Following the sources now leads from va to vb and back to va without end, so validation,
  // lookup and binding each have to stop by themselves. Both queries must already be in the
  // database, because the link is made by ID.
  va->SetSourceName(u"vb", vb->GetID());
  vb->SetSourceName(u"va", va->GetID());
  va->SetColumnReference(u"r", u"vb", u"x");
  vb->SetColumnReference(u"r", u"va", u"x");
  // A "*" reference makes a column lookup search the sources, which opens a second way round the
  // circle besides the named reference.
  va->SetColumnReference(u"s", u"vb", u"*");
  vb->SetColumnReference(u"s", u"va", u"*");
  Append(va->GetSelectList(), Items(Col(u"vb", u"*"), Col(u"vb", u"x")));
  Append(vb->GetSelectList(), Items(Col(u"va", u"*"), Col(u"va", u"x")));
  Append(va->GetFromList(), Items(Table(u"vb")));
  Append(vb->GetFromList(), Items(Table(u"va")));
  va->SetResolved(1);
  vb->SetResolved(1);

  // A circle counts as invalid, and the lookups below answer null for a column that neither query
  // can supply.
  EXPECT_EQ(va->GetCorrect(), 1);
  EXPECT_EQ(vb->GetCorrectAll(0), 1);
  EXPECT_EQ(va->GetFieldBySrcName(u"x"), nullptr);
  EXPECT_EQ(va->FindColumn(u"", u"x"), nullptr);
  EXPECT_EQ(va->FindColumn(u"vb", u"x"), nullptr);
  EXPECT_EQ(va->FindAlias(u"nothing", u""), nullptr);
  // No expectation follows these passes: returning at all is what is being tested.
  va->BindAll();
  vb->BindAll();

  // A query that reads itself.
  auto self = Query(u"self");
  CQVQueryInfo* s = shop.db.AddQuery(std::move(self));
  s->SetSourceName(u"self", s->GetID());
  // The first item reaches the query through its own name, the second through the search over its
  // sources for a column without an owner. Both lead back to the same query.
  Append(s->GetSelectList(), Items(Col(u"self", u"x"), Col(u"", u"y")));
  EXPECT_EQ(s->GetCorrect(), 1);
  s->BindAll();
}

TEST(QueryBadInput, EmptyTreeAndNoDatabase) {
  CQVQueryInfo empty;
  empty.BindAll();
  EXPECT_EQ(empty.GetCorrect(), 0);
  EXPECT_EQ(empty.BuildQuerySQL(), u"");
  EXPECT_EQ(empty.BuildQuerySQL2(), u"");

  // Without a database every owner is unknown.
  CQVQueryInfo loose;
  loose.SetSourceName(u"t", u"{id}");
  // The last node has the column kind but is a plain SelectItem, not a SelectItemField, so binding
  // must not rely on the kind alone when it treats an item as a field.
  Append(loose.GetSelectList(), Items(Col(u"t", u"c"), Col(u"", u"c"), Table(u"t"), Node(SelectItemColumn)));
  loose.SetWhereItem(Where(Items(Infix(Col(u"t", u"c"), u"=", Word(u"1")))));
  loose.BindAll();
  // Read before GetCorrect is called, so it shows what the binding pass itself recorded.
  EXPECT_EQ(StoredCorrect(loose), 1);
  EXPECT_EQ(loose.GetCorrect(), 1);
}

TEST(QueryBadInput, NullPartsAreRefused) {
  CQVQueryInfo q;
  // Runs the call and returns the number of the CQVMySQLException it throws, or 0 if it throws
  // nothing. Another kind of exception passes through and fails the test.
  auto numberOf = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const CQVMySQLException& e) {
      return e.GetErrNumber();
    }
    return 0;
  };
  EXPECT_EQ(numberOf([&] { q.AddSubQuery(nullptr); }), 7);
  EXPECT_EQ(numberOf([&] { q.AddUnionPart(nullptr, 0); }), 7);
  EXPECT_EQ(numberOf([&] { q.AddAlias(u"a", nullptr); }), 7);
  SelectItem item;
  EXPECT_EQ(numberOf([&] { item.AddChild(nullptr); }), 7);
  // Unlike the calls above, binding a null item is quietly accepted. An exception here would leave
  // the test and fail it.
  q.BindItem(nullptr);
}

// --- copies and settings ---------------------------------------------------------------------

TEST(QueryCopy, DeepCopyOfTheWholeTree) {
  Shop shop;
  auto q = shop.NewQuery();
  q->SetSQLText(u"select 1");
  // The numbers 3, 10, 5, 2, 7, 9 and 4 used here all differ, so a copy that mixes up two of these
  // settings fails a check below.
  q->SetDistinct(3);
  q->SetUseSQLText(1);
  // The offset comes first and the count second. The call also turns on the flag that GetLimit
  // returns as 1.
  q->SetLimit(10, 5);
  q->SetSourceKind(2);
  q->SetShortValue(7);
  q->SetFurtherValue(9);
  q->SetResolved(1);
  q->SetMarker(4);
  ReadsOrders(shop, *q);
  q->SetColumnReference(u"r", u"orders", u"Id");
  auto alias = Alias(u"a", u"Id");
  alias->SetFirstString(u"first");
  alias->SetSecondString(u"second");
  alias->SetExpression(Word(u"1"));
  q->AddAlias(u"a", std::move(alias));
  Append(q->GetSelectList(), Items(Fn(u"UCASE", Items(Col(u"orders", u"Customer")))));
  Append(q->GetOrderList(), Items(Col(u"orders", u"Id")));
  Append(q->GetGroupList(), Items(Col(u"orders", u"Id")));
  Append(q->GetHavingList(), Items(Word(u"1")));
  Append(q->GetUnionList(), Items(UnionMember(Query(u"member"))));
  // This query hangs inside an item of the WHERE tree and not in the sub-query list, so the copy
  // reaches it only by cloning the items.
  q->SetWhereItem(Where(Items(SubQuery(Query(u"inner")))));
  q->AddSubQuery(Query(u"sub"));
  q->AddUnionPart(Query(u"part1"), 0);
  q->AddUnionPart(Query(u"part2"), 1);

  // Clone returns a base class pointer that the caller owns. The cast back is valid because a
  // query clones into a query.
  std::unique_ptr<CQVQueryInfo> copy(static_cast<CQVQueryInfo*>(q->Clone(0)));
  // Kept only to compare addresses later. The item is destroyed by the reset below, so this
  // pointer must not be dereferenced.
  SelectItem* originalSelect = q->GetSelectList()[0].get();
  q.reset();  // the copy owns nothing of the original

  EXPECT_EQ(copy->GetSQLText(), u"select 1");
  EXPECT_EQ(copy->GetDistinct(), 3);
  EXPECT_EQ(copy->GetUseSQLText(), 1);
  EXPECT_EQ(copy->GetLimit(), 1);
  EXPECT_EQ(copy->GetLimitOffset(), 10);
  EXPECT_EQ(copy->GetLimitCount(), 5);
  EXPECT_EQ(copy->GetSourceKind(), 2);
  EXPECT_EQ(copy->GetShortValue(), 7);
  EXPECT_EQ(copy->GetFurtherValue(), 9);
  EXPECT_EQ(copy->GetResolved(), 1);
  EXPECT_EQ(copy->GetMarker(), 4);
  // The copy stays linked to the same database; only the query is duplicated.
  EXPECT_EQ(copy->GetDatabaseInfo(), &shop.db);
  EXPECT_EQ(copy->GetSourceNames().at(u"orders"), shop.orders->GetID());
  EXPECT_EQ(copy->GetColumnReferences().at(u"r").column, u"Id");

  CQVAliasInfo* a = copy->GetAliases().at(u"a").get();
  // The first string is the exception in an alias copy: it was set to "first" and comes out empty,
  // while the second string, the column string and the expression are carried over.
  EXPECT_EQ(a->GetFirstString(), u"");
  EXPECT_EQ(a->GetSecondString(), u"second");
  EXPECT_EQ(a->GetColumnString(), u"Id");
  EXPECT_EQ(a->GetExpression()->GetText(), u"1");

  ASSERT_EQ(copy->GetSelectList().size(), 1u);
  SelectItem* select = copy->GetSelectList()[0].get();
  EXPECT_NE(select, originalSelect);
  EXPECT_EQ(select->GetName(), u"UCASE");
  auto* column = dynamic_cast<SelectItemField*>(select->GetChild(0));
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->GetColumn(), u"Customer");
  EXPECT_EQ(copy->GetOrderList().size(), 1u);
  EXPECT_EQ(copy->GetGroupList().size(), 1u);
  EXPECT_EQ(copy->GetHavingList().size(), 1u);
  auto* member = dynamic_cast<SelectItemUnion*>(copy->GetUnionList()[0].get());
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->GetQueryInfo()->GetName(), u"member");
  auto* inner = dynamic_cast<SelectItemSubQuery*>(copy->GetWhereItem()->GetChild(0));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->GetQueryInfo()->GetName(), u"inner");
  ASSERT_EQ(copy->GetSubQueries().size(), 1u);
  EXPECT_EQ(copy->GetSubQueries()[0]->GetName(), u"sub");
  ASSERT_EQ(copy->GetUnionParts().size(), 2u);
  EXPECT_EQ(copy->GetUnionParts()[1]->GetQueryInfo()->GetName(), u"part2");
  EXPECT_EQ(copy->GetUnionParts()[1]->GetAll(), 1);
  // These two queries differ in name and contents and still compare equal, so the operators say
  // nothing about contents. Whether a copy is complete has to be checked member by member, as
  // above.
  EXPECT_TRUE(*copy == *copy->GetSubQueries()[0]);
  EXPECT_FALSE(*copy != *copy->GetSubQueries()[0]);
}

TEST(QueryCopy, ItemCopiesKeepTheirClassAndKind) {
  auto field = Column(u"t", u"c", u"x");
  field->SetKind(SelectItemAliasRef);
  field->SetExtra(u"extra");
  field->AddChild(Word(u"w"));
  std::unique_ptr<SelectItem> copy(field->Clone());
  auto* f = dynamic_cast<SelectItemField*>(copy.get());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetKind(), SelectItemAliasRef);
  EXPECT_EQ(f->GetColumnAlias(), u"x");
  EXPECT_EQ(f->GetExtra(), u"extra");
  EXPECT_NE(f->GetChild(0), field->GetChild(0));

  // Any other kind becomes a column item.
  field->SetKind(SelectItemWord);
  // Destroys the first clone, so f is dangling from here on and must not be used again.
  copy.reset(field->Clone());
  EXPECT_EQ(copy->GetKind(), SelectItemColumn);

  auto op = Op(u"+", Items(Word(u"1"), Word(u"2")));
  op->SetNumber(3);
  op->SetMarker(1);
  op->SetQuotes(u"[", u"]");
  SelectItem assigned;
  // Assignment copies the children as well: the target gets two nodes of its own, at addresses
  // other than those in op.
  assigned = *op;
  EXPECT_EQ(assigned.GetName(), u"+");
  EXPECT_EQ(assigned.GetNumber(), 3);
  EXPECT_EQ(assigned.GetMarker(), 1);
  EXPECT_EQ(assigned.GetQuoteClose(), u"]");
  EXPECT_EQ(assigned.GetChildCount(), 2);
  EXPECT_NE(assigned.GetChild(0), op->GetChild(0));
}

TEST(QueryCopy, DatabaseCopyLinksItsQueriesAndTheirNestedQueries) {
  Shop shop;
  auto q = Query(u"outer");
  q->AddSubQuery(Query(u"sub"));
  q->SetWhereItem(Where(Items(SubQuery(Query(u"inner")))));
  shop.db.AddQuery(std::move(q));
  // The constructor of Shop has already added "big" at index 0, so outer is query 1. AddQuery has
  // linked the nested sub-query along with it.
  EXPECT_EQ(shop.db.GetQuery(1)->GetSubQueries()[0]->GetDatabaseInfo(), &shop.db);

  std::unique_ptr<CQVDatabaseInfo> copy(static_cast<CQVDatabaseInfo*>(shop.db.Clone(0)));
  CQVQueryInfo* outer = copy->GetQuery(1);
  // The links have to be moved to the new database at every depth, including the query inside the
  // WHERE tree. One left on shop.db would dangle once the shop is gone.
  EXPECT_EQ(outer->GetDatabaseInfo(), copy.get());
  EXPECT_EQ(outer->GetSubQueries()[0]->GetDatabaseInfo(), copy.get());
  auto* inner = dynamic_cast<SelectItemSubQuery*>(outer->GetWhereItem()->GetChild(0));
  EXPECT_EQ(inner->GetQueryInfo()->GetDatabaseInfo(), copy.get());

  // Ownership passes to the caller, and the link is cleared in the query and its sub-query, so
  // neither points to a database it may outlive.
  auto detached = copy->DetachQuery(1);
  EXPECT_EQ(detached->GetDatabaseInfo(), nullptr);
  EXPECT_EQ(detached->GetSubQueries()[0]->GetDatabaseInfo(), nullptr);
}

TEST(QuerySettings, OnlyTheBaseDescriptionIsStored) {
  Shop shop;
  auto q = shop.NewQuery();
  q->SetName(u"sales");
  q->SetSrcName(u"Sales");
  q->SetSelected(0);
  q->SetSQLText(u"select 1");
  ReadsOrders(shop, *q);
  Append(q->GetSelectList(), Items(Col(u"orders", u"Id")));

  MemoryStore store;
  q->Serialize(&store);
  // Writing through SerializeBase into a second store gives the reference to compare with. Equal
  // contents mean that Serialize adds nothing of the SQL text, the sources or the select list set
  // above.
  MemoryStore viaBase;
  q->SerializeBase(&viaBase);
  EXPECT_TRUE(*store.At({}) == *viaBase.At({}));

  CQVQueryInfo back;
  back.UnSerialize(&store, nullptr);
  EXPECT_EQ(back.GetName(), u"sales");
  EXPECT_EQ(back.GetSrcName(), u"Sales");
  EXPECT_EQ(back.GetSelected(), 0);
  EXPECT_EQ(back.GetSQLText(), u"");
  EXPECT_TRUE(back.GetSelectList().empty());
  EXPECT_TRUE(back.GetSourceNames().empty());

  CQVQueryInfo taken;
  // Takes over the name but not the source name, whereas reading back from the store restores
  // both.
  taken.CopyBaseFrom(q.get());
  EXPECT_EQ(taken.GetName(), u"sales");
  EXPECT_EQ(taken.GetSrcName(), u"");
  EXPECT_TRUE(taken.GetSelectList().empty());
}

// The generic text of the engine-neutral items.
TEST(SelectItemText, GenericBuild) {
  EXPECT_EQ(Word(u"42")->Build(), u"42");
  EXPECT_EQ(Fn(u"f", Items(Word(u"a"), Word(u"b")))->BuildFunction(), u"f(a,b)");
  // Three children, yet only the first and the third are printed around the operator name; the
  // middle one, "x", does not appear in the text.
  EXPECT_EQ(Op(u"+", Items(Word(u"a"), Word(u"x"), Word(u"b")))->BuildFunction(), u"a + b");

  struct FieldCase {
    std::u16string owner, column, firstChild, expected;
  };
  // Quotes go around the owner and the column but not around a star: owner "t" with first child
  // "*" gives [t].*, and with column "c" it gives [t].[c]. An empty part is dropped together with
  // its quotes and its dot.
  const FieldCase cases[] = {
      {u"", u"", u"", u""},        {u"", u"", u"*", u"*"},   {u"t", u"", u"", u"[t]"},
      {u"t", u"", u"*", u"[t].*"}, {u"", u"c", u"", u"[c]"}, {u"t", u"c", u"", u"[t].[c]"},
  };
  for (const auto& c : cases) {
    SelectItemField f;
    f.SetQuotes(u"[", u"]");
    // Build prints the bound names, so the cases set these and leave the written owner and column
    // empty.
    f.SetBoundOwner(c.owner);
    f.SetBoundColumn(c.column);
    // An empty entry stands for no child at all, not for a child with empty text.
    if (!c.firstChild.empty()) f.AddChild(Word(c.firstChild));
    // Copying char16_t units into a narrow string keeps the text intact here because the owners
    // are empty or plain ASCII.
    EXPECT_EQ(f.Build(), c.expected) << std::string(c.owner.begin(), c.owner.end());
  }
}

}  // namespace
