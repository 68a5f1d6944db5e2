/*
 * Copies a refused SQL statement, hides the password literals in it and hands it to the connection
 * settings to be saved under a fresh name. The masking walks the text once, cutting it into quoted
 * runs, backquoted names, words and single characters, so a keyword inside a literal or a name is
 * not taken for one. Whatever masking, naming or saving throws is swallowed at the end.
 */
#include "mysql/failed_statement_log.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>

#include "base/format.h"
#include "base/text.h"
#include "mysql/database_connection_info.h"

namespace qv {

namespace {

constexpr char16_t kMask[] = u"'****'";

bool IsWordChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$' ||
         c >= 0x80;
}

// End (one past the closing quote) of the quoted run starting at `start`; a backslash escapes
// the next character and a doubled quote stands for one. An unclosed run ends the text.
size_t QuotedEnd(const std::u16string& text, size_t start, bool backslashEscapes) {
  const char16_t quote = text[start];
  size_t i = start + 1;
  while (i < text.size()) {
    const char16_t c = text[i];
    // The jump can pass the end when the text stops at a backslash; the loop then ends and the
    // text's size is returned.
    if (backslashEscapes && c == u'\\') {
      i += 2;
    } else if (c == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        i += 2;
      } else {
        return i + 1;
      }
    } else {
      ++i;
    }
  }
  return text.size();
}

}  // namespace

std::u16string MaskPasswords(const std::u16string& statement) {
  std::u16string out;
  out.reserve(statement.size());
  // Once set this stays set to the end of the statement, so later literals that hold no password,
  // such as a second account's name, are masked as well.
  bool secretsFollow = false;
  size_t i = 0;
  while (i < statement.size()) {
    const char16_t c = statement[i];
    if (c == u'\'' || c == u'"') {
      const size_t end = QuotedEnd(statement, i, true);
      if (secretsFollow) {
        out += kMask;
      } else {
        out.append(statement, i, end - i);
      }
      i = end;
    } else if (c == u'`') {
      // A name such as `password` in backquotes is copied whole and does not start the masking.
      const size_t end = QuotedEnd(statement, i, false);
      out.append(statement, i, end - i);
      i = end;
    } else if (IsWordChar(c)) {
      size_t end = i;
      while (end < statement.size() && IsWordChar(statement[end])) ++end;
      const std::u16string word = ToUpper(std::u16string_view(statement).substr(i, end - i));
      // The underscore is a word character, so OLD_PASSWORD arrives here as one word and the
      // search finds PASSWORD in it.
      if (word == u"IDENTIFIED" || word.find(u"PASSWORD") != std::u16string::npos) secretsFollow = true;
      out.append(statement, i, end - i);
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::u16string NewFailedStatementName() {
  static std::atomic<unsigned> counter{0};
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const long millis =
      static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The counter starts again at 1 in a new process, so the time and process number are needed
  // beside it.
  return Format(u"%04d%02d%02d-%02d%02d%02d-%03ld-%d-%u", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec, millis, static_cast<int>(::getpid()),
                counter.fetch_add(1) + 1);
}

void LogFailedStatement(CQVDatabaseConnectionInfo* settings, const std::u16string& statement) {
  try {
    const std::u16string masked = MaskPasswords(statement);
    if (settings) {
      settings->SaveErrQuery(NewFailedStatementName(), masked);
    } else {
      CQVMySQLDatabaseConnectionInfo defaults;
      defaults.SaveErrQuery(NewFailedStatementName(), masked);
    }
  } catch (...) {
  }
}

}  // namespace qv
