// The plain secondary indexes of a table the run has just made, dropped before its rows and
// added back after them in one ALTER TABLE: InnoDB builds an index from sorted rows far faster
// than it keeps one up to date row by row, the more so with several writers at once. Only
// plain KEYs are deferred (never the primary key, a UNIQUE, FULLTEXT or SPATIAL one), and none
// of a table with a foreign key (an index may serve it) or with FULLTEXT, SPATIAL or hashed
// unique keys (the server orders keys by kind, and those might end up among the others). The definitions are the server's own
// lines of SHOW CREATE TABLE, and the table's statement is read again afterwards: a table that
// does not come back as it was is an error, never a silent difference.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

class CQVDatabaseConnection;

class DeferredIndexes {
 public:
  // Drops the table's plain keys over `connection`; null when there is none to defer.
  static std::unique_ptr<DeferredIndexes> Drop(CQVDatabaseConnection* connection, const std::u16string& table);
  // Adds them back and checks that the table's statement is the one from before.
  void Restore(CQVDatabaseConnection* connection);

  // The plain keys of a SHOW CREATE TABLE text: their names and their definitions as written
  // ("KEY `a` (`x`,`y`(10))"); none when the table has a foreign key, a FULLTEXT, SPATIAL or
  // hashed unique key, or is a MERGE table or a MyISAM table (one a MERGE table may name).
  static std::vector<std::pair<std::u16string, std::u16string>> PlainKeys(const std::u16string& createTable);
  // The statement without its AUTO_INCREMENT=N option, which the rows change.
  static std::u16string WithoutCounter(const std::u16string& createTable);

 private:
  std::u16string table_;
  std::u16string before_;
  std::vector<std::pair<std::u16string, std::u16string>> keys_;
};
