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
      : reader_(std::move(reader)), table_(std::move(table)), timeout_(timeout) {}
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
  [[noreturn]] void Rethrow() const {
    try {
      RethrowNamed("source", table_, timeout_);
    } catch (const ToolError& e) {
      throw SourceReadError(e.what(), e.GetExitCode());
    }
  }

  std::unique_ptr<RowReader> reader_;
  std::string table_;
  int timeout_;
};

}  // namespace

std::string ErrorLine(const CQVException& error) {
  std::string text = qv::Utf16ToUtf8(error.GetErrMessage());
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

std::string ServerErrorText(const CQVException& error, int timeout) {
  std::string text = ErrorLine(error);
  if (error.GetErrNumber() != EngineErrors::ServerError) return text;
  const std::string limit = std::to_string(timeout) + " s (--timeout)";
  switch (error.GetErrCode()) {
    case CR_SERVER_LOST:
    case CR_SERVER_GONE_ERROR:
      if (timeout > 0) text += "; the server did not answer within " + limit + " or closed the session";
      break;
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

void RethrowNamed(const std::string& side, const std::string& table, int timeout) {
  const std::string where = side + (table.empty() ? std::string() : ", table \"" + table + "\"") + ": ";
  try {
    throw;
  } catch (const CQVException& e) {
    throw ToolError(where + ServerErrorText(e, timeout));
  } catch (const SourceReadError&) {
    throw;
  } catch (const ToolError& e) {
    if (e.GetExitCode() != 1) throw;
    throw ToolError(where + e.what());
  }
}

std::unique_ptr<RowReader> SourceSide::OpenRows(CQVTableInfo* table) {
  const std::string name = qv::Utf16ToUtf8(table->GetName());
  try {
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
