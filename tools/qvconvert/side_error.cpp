/*
 * Wraps a source's row readers so that a failure while opening or reading says which side and
 * table it came from, and turns engine and tool errors into SourceReadError. The wrappers catch
 * whatever the inner reader throws and call RethrowNamed from inside the handler, which adds the
 * place and the server's explanation. SourceSide hands out these wrappers in place of the source's
 * own readers.
 */
#include "tools/qvconvert/side_error.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <exception>

#include "core/table_info.h"
#include "base/error_numbers.h"
#include "base/text.h"
#include "engine/exception.h"

namespace {

class NamedReader : public RowReader {
 public:
  NamedReader(std::unique_ptr<RowReader> reader, std::string table, int timeout)
      : owned_(std::move(reader)), reader_(owned_.get()), table_(std::move(table)), timeout_(timeout) {}
  // A reader another owns, for as long as it is in use.
  NamedReader(RowReader& reader, std::string table, int timeout)
      : reader_(&reader), table_(std::move(table)), timeout_(timeout) {}
  bool Next(std::vector<CQVVariant>& row) override {
    try {
      return reader_->Next(row);
    } catch (const SourceReadError&) {
      throw;
    } catch (...) {
      Rethrow();
    }
  }
  bool NextValues(Sink& sink) override {
    try {
      return reader_->NextValues(sink);
    } catch (const SourceReadError&) {
      throw;
    } catch (...) {
      Rethrow();
    }
  }
  bool SetRowText(RowTextMaker make) override { return reader_->SetRowText(std::move(make)); }
  bool NextText(std::string_view& text, long long& weight) override {
    try {
      return reader_->NextText(text, weight);
    } catch (const SourceReadError&) {
      throw;
    } catch (...) {
      Rethrow();
    }
  }

 private:
  // Must run inside a catch block, since RethrowNamed throws the current exception again. The text
  // and exit code are kept and only the type changes; an exception that is neither an engine nor a
  // tool error leaves as it is.
  [[noreturn]] void Rethrow() const {
    try {
      RethrowNamed("source", table_, timeout_);
    } catch (const ToolError& e) {
      throw SourceReadError(e.what(), e.GetExitCode());
    }
  }

  // Null for a borrowed reader. Declared before reader_, which the owning constructor sets from
  // it.
  std::unique_ptr<RowReader> owned_;
  RowReader* reader_;
  std::string table_;
  int timeout_;
};

// The parts of a source's tables whose failures name the source and the table.
class NamedParts : public PartedRows {
 public:
  NamedParts(std::unique_ptr<PartedRows> parts, std::vector<std::string> tables, int timeout)
      : parts_(std::move(parts)), tables_(std::move(tables)), timeout_(timeout), readers_(parts_->Readers()) {}
  size_t Readers() const override { return parts_->Readers(); }
  Plan PlanTable(size_t reader, size_t table) override {
    try {
      return parts_->PlanTable(reader, table);
    } catch (const SourceReadError&) {
      throw;
    } catch (...) {
      Rethrow(table);
    }
  }
  RowReader& Open(size_t reader, size_t table, size_t part) override {
    try {
      // Replaces this reader's previous wrapper, so a reference returned earlier for the same
      // `reader` is no longer valid. Other readers keep their own slots.
      readers_[reader] = std::make_unique<NamedReader>(parts_->Open(reader, table, part), tables_[table], timeout_);
    } catch (const SourceReadError&) {
      throw;
    } catch (...) {
      Rethrow(table);
    }
    return *readers_[reader];
  }

 private:
  [[noreturn]] void Rethrow(size_t table) const {
    try {
      RethrowNamed("source", tables_[table], timeout_);
    } catch (const ToolError& e) {
      throw SourceReadError(e.what(), e.GetExitCode());
    }
  }

  // Declared before readers_, which is sized from it and whose wrappers borrow its readers, so
  // they are destroyed first.
  std::unique_ptr<PartedRows> parts_;
  std::vector<std::string> tables_;
  int timeout_;
  std::vector<std::unique_ptr<NamedReader>> readers_;  // each reader's current part
};

}  // namespace

// Line breaks become spaces, one for each character, so that the message stays on one line:
// "a\r\nb" gives two spaces between a and b.
std::string ErrorLine(const CQVException& error) {
  std::string text = qv::Utf16ToUtf8(error.GetErrMessage());
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

std::string ServerErrorText(const CQVException& error, int timeout) {
  std::string text = ErrorLine(error);
  // The codes below are MySQL's own and are compared only for an error the server or its client
  // library gave.
  if (error.GetErrNumber() != EngineErrors::ServerError) return text;
  const std::string limit = std::to_string(timeout) + " s (--timeout)";
  switch (error.GetErrCode()) {
    case CR_SERVER_LOST:
    case CR_SERVER_GONE_ERROR:
      if (timeout > 0) text += "; the server did not answer within " + limit + " or closed the session";
      break;
    // With a timeout of 30 the text ends "; another session held a lock on the table for longer
    // than 30 s (--timeout)"; with 0 it ends at "table".
    case ER_LOCK_WAIT_TIMEOUT:
      text += "; another session held a lock on the table";
      if (timeout > 0) text += " for longer than " + limit;
      break;
    default: break;
  }
  return text;
}

bool IsRefusedLogin(const CQVException& error) {
  return error.GetErrNumber() == EngineErrors::ServerError && error.GetErrCode() == ER_ACCESS_DENIED_ERROR;
}

bool IsMissingDatabase(const CQVException& error) {
  return error.GetErrNumber() == EngineErrors::ServerError && error.GetErrCode() == ER_BAD_DB_ERROR;
}

// Call it only while an exception is being handled: a bare throw with none ends the program. Side
// "source" and table "t1" give the prefix `source, table "t1": `, an empty table just `source: `.
void RethrowNamed(const std::string& side, const std::string& table, int timeout) {
  const std::string where = side + (table.empty() ? std::string() : ", table \"" + table + "\"") + ": ";
  try {
    throw;
  } catch (const CQVException& e) {
    throw ToolError(where + ServerErrorText(e, timeout));
  } catch (const SourceReadError&) {
    throw;
  } catch (const ToolError& e) {
    // Only an error with exit code 1 gets the prefix; another code passes with its text and code
    // untouched.
    if (e.GetExitCode() != 1) throw;
    throw ToolError(where + e.what());
  }
}

std::unique_ptr<RowReader> SourceSide::OpenRows(CQVTableInfo* table) {
  const std::string name = qv::Utf16ToUtf8(table->GetName());
  try {
    // The wrapper names failures of later reads; the handlers below cover the opening itself.
    return std::make_unique<NamedReader>(source_.OpenRows(table), name, timeout_);
  } catch (const SourceReadError&) {
    throw;
  } catch (...) {
    try {
      RethrowNamed("source", name, timeout_);
    } catch (const ToolError& e) {
      throw SourceReadError(e.what(), e.GetExitCode());
    }
  }
}

std::unique_ptr<PartedRows> SourceSide::OpenPartedRows(const std::vector<CQVTableInfo*>& tables) {
  // In the order of `tables`, because NamedParts finds a name by the table's index.
  std::vector<std::string> names;
  for (CQVTableInfo* table : tables) names.push_back(qv::Utf16ToUtf8(table->GetName()));
  try {
    std::unique_ptr<PartedRows> parts = source_.OpenPartedRows(tables);
    // Null is passed on to the caller, as NamedParts asks its parts for their number of readers at
    // once.
    if (!parts) return nullptr;
    return std::make_unique<NamedParts>(std::move(parts), std::move(names), timeout_);
  } catch (const SourceReadError&) {
    throw;
  } catch (...) {
    try {
      // The failure belongs to the whole list, so no single table is named.
      RethrowNamed("source", "", timeout_);
    } catch (const ToolError& e) {
      throw SourceReadError(e.what(), e.GetExitCode());
    }
  }
}
