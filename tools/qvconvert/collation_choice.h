// Collations of a MySQL source that the target server lacks: MySQL 8's UCA 9.0.0 collations
// (utf8mb4_0900_ai_ci, its default, and the other _0900_ ones), which MariaDB does not have,
// utf8mb3_ names on servers that still call the character set utf8, and the like. Each is
// written as the closest collation the target has (as its SHOW COLLATION lists them): the same
// language, accent and case sensitivity and, since every _0900_ collation compares trailing
// spaces (NO PAD), a NO PAD one first, so that values a unique key tells apart on the source
// stay apart; the character set's default collation where nothing closer is there. Each object
// whose statement changes gets a warning that names what it has instead; a statement is never
// sent with a collation the target would refuse it for.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CQVDatabaseConnection;

class CollationChoice {
 public:
  // One row of the target's SHOW COLLATION: its name, character set (empty for MariaDB's
  // uca1400_... rows, which every Unicode character set takes as <charset>_uca1400_...) and
  // whether it is that character set's default.
  struct Known {
    std::u16string name, charset;
    bool isDefault = false;
  };

  CollationChoice() = default;
  explicit CollationChoice(std::vector<Known> target);
  CollationChoice(const CollationChoice&) = delete;
  CollationChoice& operator=(const CollationChoice&) = delete;
  // The target's collations (SHOW COLLATION over the connection); none where it cannot say.
  static std::vector<Known> Read(CQVDatabaseConnection* connection);

  // Whether the choice knows the target's collations (without them it changes nothing).
  bool Empty() const { return known_.empty(); }
  bool Has(const std::u16string& collation) const;
  // `collation` itself when the target has it; else the closest one it has; empty when it has
  // none of its character set.
  std::u16string Closest(const std::u16string& collation) const;
  // The statement with the name after each COLLATE (outside strings and quoted names) that the
  // target lacks replaced by its closest; one warning for `object` naming each replacement
  // (once per object and collation, however often the statement is asked for).
  std::u16string Apply(const std::u16string& statement, const std::string& object) const;
  // A collation on its own (the connection collation an object was made under), the same way.
  std::u16string ApplyName(const std::u16string& collation, const std::string& object) const;

 private:
  void Warn(const std::string& object, const std::u16string& from, const std::u16string& to) const;

  std::vector<Known> known_;
  mutable std::mutex lock_;
  mutable std::set<std::pair<std::string, std::u16string>> warned_;
};
