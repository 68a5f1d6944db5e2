// Splits a constraint clause of SHOW CREATE TABLE into tokens.
//
// Blanks and commas separate tokens; a parenthesised part is one group token whose children
// are the tokens inside it. Quoted names (`...`) and string literals ('...') are kept whole,
// whatever they hold: blanks, commas, parentheses, apostrophes, backquotes.
#pragma once

#include <string>
#include <vector>

namespace qv {

struct ClauseToken {
  enum Kind { kPlain = 0, kGroup = 1 };

  // The token's characters; empty for a group.
  std::u16string text;
  int kind = kPlain;
  // The tokens inside a group, in order. Copied deeply with the token.
  std::vector<ClauseToken> children;
};

// Deepest parenthesis nesting that is split into tokens. A group nested deeper keeps its
// inside as one plain token, so a hostile text cannot exhaust the stack; constraint clauses
// need one level.
constexpr int kMaxClauseNesting = 64;

// The clause made ready for tokenizing: a blank appended, and outside names and strings a
// blank put before every opening parenthesis and after every closing one that is not already
// next to a blank or a comma, so a group always stands alone as a segment.
std::u16string PrepareClause(const std::u16string& clause);

// A group token with an empty text whose children are the tokens of the clause. An unmatched
// closing parenthesis is an ordinary character; an unclosed group runs to the end of the
// text. Any text gives a result.
ClauseToken TokenizeClause(const std::u16string& clause);

// The name a token stands for: without its enclosing backquotes, with doubled backquotes
// made single. A token that is not quoted is the name as it is; a group has no name.
std::u16string UnquoteClauseName(const ClauseToken& token);

// A name on its way into a clause built from descriptions. The statement templates end a
// text at a zero character, which would cut the clause inside a quoted name, so a name
// holding one is refused with CQVMySQLException 7; the server allows no such name anyway.
// Returns the name.
const std::u16string& CheckClauseName(const std::u16string& name);

}  // namespace qv
