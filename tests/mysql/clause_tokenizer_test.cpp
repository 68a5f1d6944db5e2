// The constraint-clause tokenizer: blanks and commas separate, parentheses group, quoted
// names and strings stay whole whatever they hold.
#include "mysql/clause_tokenizer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/text.h"

namespace {

// The token tree in one line: tokens joined by "|", a group in parentheses.
std::string Render(const qv::ClauseToken& group) {
  // Builds the text recursively: plain tokens go in as they are, and a child group is rendered by
  // the same function and wrapped in parentheses. The group passed in gets no parentheses of its
  // own, so the root stays invisible: "a (b c" comes out as "a|(b|c)", and a group without
  // children as "()".
  std::string out;
  for (size_t i = 0; i < group.children.size(); ++i) {
    if (i) out += "|";
    const qv::ClauseToken& t = group.children[i];
    if (t.kind == qv::ClauseToken::kGroup) {
      // Only a group's children reach the output, so text left on the group itself would go
      // unnoticed without this check.
      EXPECT_TRUE(t.text.empty());
      out += "(" + Render(t) + ")";
    } else {
      // A lone empty token would render as the empty string, just as no tokens do, so comparing
      // the rendered text alone could not tell the two apart.
      EXPECT_FALSE(t.text.empty()) << "a plain token is never empty";
      out += qv::Utf16ToUtf8(t.text);
    }
  }
  return out;
}

std::string Tokens(const std::string& clause) {
  qv::ClauseToken root = qv::TokenizeClause(qv::Utf8ToUtf16(clause));
  EXPECT_EQ(root.kind, qv::ClauseToken::kGroup);
  EXPECT_TRUE(root.text.empty());
  return Render(root);
}

// The expected tokens are written in Render's notation, where "|" is the joint. No clause in the
// table contains a "|", so an expected text can be split in one way only.
struct TokenCase {
  const char* what;
  const char* clause;
  const char* tokens;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TokenCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.what; }

class ClauseTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ClauseTokens, SplitsAsExpected) { EXPECT_EQ(Tokens(GetParam().clause), GetParam().tokens) << GetParam().what; }

// Backslashes are doubled for C++, so "\\" is one character in the clause. Unclosed groups and
// names are accepted and run to the end of the text; an unclosed name also swallows the blank that
// PrepareClause appends, hence the trailing blank in "`b c) d ".
INSTANTIATE_TEST_SUITE_P(
    Clauses, ClauseTokens,
    ::testing::Values(
        TokenCase{"parentheses right after KEY and the table name",
                  "CONSTRAINT `fk` FOREIGN KEY(`a`,`b`) REFERENCES `t`(`x`,`y`) ON DELETE CASCADE",
                  "CONSTRAINT|`fk`|FOREIGN|KEY|(`a`|`b`)|REFERENCES|`t`|(`x`|`y`)|ON|DELETE|CASCADE"},
        TokenCase{"the server's form: blanks after the commas, a comma ending the line",
                  "CONSTRAINT `fk 1` FOREIGN KEY (`pa`, `pb`) REFERENCES `p` (`a`, `b`) ON DELETE CASCADE,",
                  "CONSTRAINT|`fk 1`|FOREIGN|KEY|(`pa`|`pb`)|REFERENCES|`p`|(`a`|`b`)|ON|DELETE|CASCADE"},
        TokenCase{"blanks, commas and parentheses inside a quoted name", "A `b c,(d)` (`e) f`,`g`)",
                  "A|`b c,(d)`|(`e) f`|`g`)"},
        TokenCase{"an apostrophe inside a quoted name opens no string", "`it's` (`a'`) b", "`it's`|(`a'`)|b"},
        TokenCase{"a doubled backquote stays inside the name", "`a``b c` (`x``)`) d", "`a``b c`|(`x``)`)|d"},
        TokenCase{"a backslash ending a quoted name does not escape the backquote",
                  "CONSTRAINT `fk\\` FOREIGN KEY (`a\\`) REFERENCES `t\\` (`x\\`)",
                  "CONSTRAINT|`fk\\`|FOREIGN|KEY|(`a\\`)|REFERENCES|`t\\`|(`x\\`)"},
        TokenCase{"strings with escaped apostrophes, an escaped backslash and a parenthesis",
                  "CHECK (`w` <> 'it\\'s (' and 'x\\\\' <> 'a b',1)",
                  "CHECK|(`w`|<>|'it\\'s ('|and|'x\\\\'|<>|'a b'|1)"},
        TokenCase{"groups nest", "f((a,b),c)g", "f|((a|b)|c)|g"},
        TokenCase{"runs of blanks and commas give no empty tokens", "  a ,, b,  ,c  ", "a|b|c"},
        TokenCase{"an empty group", "KEY () x", "KEY|()|x"}, TokenCase{"nothing but separators", " , ,  ", ""},
        TokenCase{"empty text", "", ""},
        TokenCase{"an unmatched closing parenthesis is an ordinary character", "a ) b", "a|)|b"},
        TokenCase{"an unclosed group runs to the end", "a (b c", "a|(b|c)"},
        TokenCase{"an unclosed quoted name runs to the end, the appended blank included", "a `b c) d", "a|`b c) d "},
        TokenCase{"a quote after a backslash outside names opens nothing", "a\\`b c", "a\\`b|c"}));

// A blank goes in before an opening and after a closing parenthesis where a separator is lacking.
// A comma counts as one, so "(b),c" is left alone, while "((a))" is opened up to "( (a) )". One
// blank is appended at the end in each case, even for empty text.
TEST(ClauseTokenizer, PrepareSeparatesGroupsOnlyOutsideNamesAndStrings) {
  EXPECT_EQ(qv::PrepareClause(u"KEY(`a`)REFERENCES"), u"KEY (`a`) REFERENCES ");
  EXPECT_EQ(qv::PrepareClause(u"`x(y)z` 'p(q)r'"), u"`x(y)z` 'p(q)r' ");
  EXPECT_EQ(qv::PrepareClause(u"a (b),c"), u"a (b),c ");
  EXPECT_EQ(qv::PrepareClause(u"((a))"), u"( (a) ) ");
  EXPECT_EQ(qv::PrepareClause(u""), u" ");
}

TEST(ClauseTokenizer, TokensCopyDeeply) {
  qv::ClauseToken original = qv::TokenizeClause(u"a (b (c))");
  qv::ClauseToken copy = original;
  // The path leads through the group "(b (c))" and its inner group "(c)" to the token c. Changing
  // the innermost level shows that no level is shared with the copy.
  original.children[1].children[1].children[0].text = u"changed";
  EXPECT_EQ(Render(copy), "a|(b|(c))");
}

TEST(ClauseTokenizer, DeepNestingEndsInOneTokenInsteadOfExhaustingTheStack) {
  // The walk down is a loop, not a call to Render, so the depth of the tree costs the test no
  // stack either.
  const int depth = 100000;
  std::u16string clause = std::u16string(depth, u'(') + u"x" + std::u16string(depth, u')');
  qv::ClauseToken root = qv::TokenizeClause(clause);
  const qv::ClauseToken* t = &root;
  int groups = 0;
  while (t->children.size() == 1 && t->children[0].kind == qv::ClauseToken::kGroup) {
    t = &t->children[0];
    ++groups;
  }
  // The root is not counted, only the groups entered below it. The innermost one holds whatever is
  // left of the clause as a single plain token.
  EXPECT_EQ(groups, qv::kMaxClauseNesting + 1);
  // Stops the test here if the count is wrong, because the next lines index the first child.
  ASSERT_EQ(t->children.size(), 1u);
  EXPECT_EQ(t->children[0].kind, qv::ClauseToken::kPlain);
  EXPECT_FALSE(t->children[0].text.empty());
}

TEST(ClauseTokenizer, UnquotesNames) {
  auto plain = [](const char16_t* text) {
    qv::ClauseToken t;
    t.text = text;
    return qv::UnquoteClauseName(t);
  };
  EXPECT_EQ(plain(u"`fk`"), u"fk");
  EXPECT_EQ(plain(u"`f``k'\\2%_ x`"), u"f`k'\\2%_ x");
  // The outer pair is removed and the doubled backquote between them becomes one. A single
  // backquote, two lines on, has no closing partner and comes back unchanged.
  EXPECT_EQ(plain(u"````"), u"`");
  EXPECT_EQ(plain(u"``"), u"");
  EXPECT_EQ(plain(u"`"), u"`");
  EXPECT_EQ(plain(u"bare_name"), u"bare_name");
  // A group has no name of its own: the result is empty even though its only child is a quoted
  // name.
  qv::ClauseToken group;
  group.kind = qv::ClauseToken::kGroup;
  group.children.push_back(qv::ClauseToken{u"`a`", qv::ClauseToken::kPlain, {}});
  EXPECT_EQ(qv::UnquoteClauseName(group), u"");
}

}  // namespace
