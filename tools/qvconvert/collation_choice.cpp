#include "tools/qvconvert/collation_choice.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/text.h"
#include "engine/exception.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/warnings.h"

namespace {

// Collation, Charset, Id, Default, Compiled, Sortlen.
constexpr char16_t kShowCollation[] = u"SHOW COLLATION";

// MySQL 8's language codes of its _0900_ collations and MariaDB's names of the same tailorings.
// Languages without one here (ja, zh, ru, nb, ...) fall back to the root collation.
const std::map<std::u16string, std::u16string>& Languages() {
  static const std::map<std::u16string, std::u16string> languages = {
      {u"cs", u"czech"},     {u"da", u"danish"},        {u"de_pb", u"german2"}, {u"eo", u"esperanto"},
      {u"es", u"spanish"},   {u"es_trad", u"spanish2"}, {u"et", u"estonian"},   {u"hr", u"croatian"},
      {u"hu", u"hungarian"}, {u"is", u"icelandic"},     {u"la", u"roman"},      {u"lt", u"lithuanian"},
      {u"lv", u"latvian"},   {u"pl", u"polish"},        {u"ro", u"romanian"},   {u"sk", u"slovak"},
      {u"sl", u"slovenian"}, {u"sv", u"swedish"},       {u"tr", u"turkish"},    {u"vi", u"vietnamese"},
  };
  return languages;
}

bool IsWordCharacter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$';
}

// The collations to try for a _0900_ one, closest first: `charset`, the language code before
// "_0900_" (may be empty) and what follows it (ai_ci, as_ci, as_cs, as_cs_ks, bin).
std::vector<std::u16string> CandidatesFor0900(const std::u16string& charset, const std::u16string& language,
                                              std::u16string suffix) {
  const std::u16string cs = charset + u"_";
  std::vector<std::u16string> out;
  if (suffix == u"bin") return {cs + u"nopad_bin", cs + u"bin"};
  if (suffix == u"as_cs_ks") suffix = u"as_cs";
  const auto found = Languages().find(language);
  const std::u16string lang = found == Languages().end() ? std::u16string() : found->second;
  const std::u16string uca = cs + u"uca1400_";
  // The language's own tailoring first, then the root collation of UCA 14.0.0.
  if (!lang.empty()) {
    out.push_back(uca + lang + u"_nopad_" + suffix);
    out.push_back(uca + lang + u"_" + suffix);
    if (suffix != u"as_cs") out.push_back(cs + lang + u"_ci");
  }
  out.push_back(uca + u"nopad_" + suffix);
  out.push_back(uca + suffix);
  if (suffix == u"as_cs") {
    // Accents and letter case count: of the older collations only the binary ones tell them apart.
    out.push_back(cs + u"nopad_bin");
    out.push_back(cs + u"bin");
    return out;
  }
  for (const char16_t* root : {u"unicode_520_nopad_ci", u"unicode_520_ci", u"unicode_nopad_ci", u"unicode_ci",
                               u"general_nopad_ci", u"general_ci"})
    out.push_back(cs + root);
  return out;
}

}  // namespace

CollationChoice::CollationChoice(std::vector<Known> target) : known_(std::move(target)) {}

std::vector<CollationChoice::Known> CollationChoice::Read(CQVDatabaseConnection* connection) {
  std::vector<Known> known;
  try {
    for (const auto& row : SqlSession(connection).Query(kShowCollation))
      if (row.size() >= 4) known.push_back({TextOf(row[0]), TextOf(row[1]), qv::EqualsNoCase(TextOf(row[3]), u"Yes")});
  } catch (const CQVException&) {
    known.clear();
  }
  return known;
}

bool CollationChoice::Has(const std::u16string& collation) const {
  for (const Known& k : known_) {
    if (qv::EqualsNoCase(k.name, collation)) return true;
    // MariaDB lists its UCA 14.0.0 collations once for all Unicode character sets.
    if (k.charset.empty()) {
      const size_t at = collation.find(u'_');
      if (at != std::u16string::npos && qv::EqualsNoCase(collation.substr(at + 1), k.name)) return true;
    }
  }
  return false;
}

std::u16string CollationChoice::Closest(const std::u16string& given) const {
  if (Has(given)) return given;
  const std::u16string collation = qv::ToLower(given);
  const size_t at = collation.find(u'_');
  if (at == std::u16string::npos) return {};
  std::u16string charset = collation.substr(0, at);
  std::u16string rest = collation.substr(at + 1);
  // utf8mb3 is utf8 on older servers, and the other way round.
  for (const auto& [from, to] : {std::pair<std::u16string, std::u16string>{u"utf8mb3", u"utf8"}, {u"utf8", u"utf8mb3"}})
    if (charset == from && Has(to + u"_" + rest)) return to + u"_" + rest;
  std::vector<std::u16string> candidates;
  const size_t uca = rest.find(u"0900_");
  if (uca != std::u16string::npos && (uca == 0 || rest[uca - 1] == u'_'))
    candidates =
        CandidatesFor0900(charset, uca == 0 ? std::u16string() : rest.substr(0, uca - 1), rest.substr(uca + 5));
  for (const std::u16string& candidate : candidates)
    if (Has(candidate)) return candidate;
  // Nothing closer: the character set's default on the target.
  for (const std::u16string& set : {charset, charset == u"utf8mb3" ? std::u16string(u"utf8") : std::u16string()})
    for (const Known& k : known_)
      if (!set.empty() && k.isDefault && qv::EqualsNoCase(k.charset, set)) return k.name;
  return {};
}

std::u16string CollationChoice::ApplyName(const std::u16string& collation, const std::string& object) const {
  if (known_.empty() || collation.empty() || Has(collation)) return collation;
  const std::u16string closest = Closest(collation);
  if (closest.empty()) return collation;
  Warn(object, collation, closest);
  return closest;
}

std::u16string CollationChoice::Apply(const std::u16string& statement, const std::string& object) const {
  if (known_.empty()) return statement;
  static const std::u16string kCollate = u"COLLATE";
  std::u16string out;
  out.reserve(statement.size());
  std::vector<std::pair<std::u16string, std::u16string>> replaced;
  size_t i = 0;
  while (i < statement.size()) {
    const char16_t c = statement[i];
    if (c == u'\'' || c == u'"' || c == u'`') {
      // A string (backslash escapes, doubled quotes) or a quoted name: copied as it is.
      size_t end = i + 1;
      while (end < statement.size()) {
        if (c != u'`' && statement[end] == u'\\') {
          end += 2;
          continue;
        }
        if (statement[end] == c) {
          if (end + 1 < statement.size() && statement[end + 1] == c) {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      end = std::min(end + 1, statement.size());
      out.append(statement, i, end - i);
      i = end;
      continue;
    }
    const bool word = (i == 0 || !IsWordCharacter(statement[i - 1])) && i + kCollate.size() <= statement.size() &&
                      qv::EqualsNoCase(std::u16string_view(statement).substr(i, kCollate.size()), kCollate) &&
                      (i + kCollate.size() == statement.size() || !IsWordCharacter(statement[i + kCollate.size()]));
    if (!word) {
      out += c;
      ++i;
      continue;
    }
    // COLLATE [=] name, the name perhaps between quotes.
    size_t p = i + kCollate.size();
    while (p < statement.size() && (statement[p] == u' ' || statement[p] == u'=')) ++p;
    const bool quoted = p < statement.size() && (statement[p] == u'\'' || statement[p] == u'`');
    const size_t begin = quoted ? p + 1 : p;
    size_t end = begin;
    while (end < statement.size() && IsWordCharacter(statement[end])) ++end;
    out.append(statement, i, begin - i);
    const std::u16string name = statement.substr(begin, end - begin);
    std::u16string written = name;
    if (!name.empty() && !Has(name)) {
      const std::u16string closest = Closest(name);
      if (!closest.empty()) {
        written = closest;
        bool known = false;
        for (const auto& r : replaced) known = known || qv::EqualsNoCase(r.first, name);
        if (!known) replaced.emplace_back(name, closest);
      }
    }
    out += written;
    i = end;
    if (quoted && i < statement.size() && statement[i] == statement[begin - 1]) out += statement[i++];
  }
  for (const auto& [from, to] : replaced) Warn(object, from, to);
  return out;
}

void CollationChoice::Warn(const std::string& object, const std::u16string& from, const std::u16string& to) const {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!warned_.emplace(object, qv::ToLower(from)).second) return;
  }
  Warnings::Add(object,
                "collation " + qv::Utf16ToUtf8(from) + " is not on the target: " + qv::Utf16ToUtf8(to) + " instead");
}
