/*
 * Collects UTF-8 text in pending_ and moves it to one exclusively opened file. Append goes through
 * AppendBuilt into the buffer, WritePending empties the buffer into file_, and Flush and SkipToEnd
 * run WritePending before they touch the file. A failure in these three is stored by Fail, and
 * ThrowIfBroken throws it again from then on. Closing an open file, or opening the next one,
 * clears the stored failure.
 */
#include "dump/output_file.h"

#include <cerrno>
#include <new>
#include <stdexcept>

#include "base/text.h"
#include "engine/mysql_exception.h"
#include "platform/file_exception.h"

CQVMySQLDumpOutputFile::CQVMySQLDumpOutputFile() = default;

CQVMySQLDumpOutputFile::~CQVMySQLDumpOutputFile() {
  if (!file_.IsOpen()) return;
  // A broken file has already reported its failure; it is only closed.
  if (brokenCause_ != 0) {
    // Close() would throw the stored failure a second time and show it to the user, so file_ is
    // closed directly.
    try {
      file_.Close();
    } catch (CQVFileException* e) {
      delete e;
    }
    return;
  }
  try {
    Close();
  } catch (const CQVMySQLException& e) {
    e.DoMessageBox(nullptr);
  } catch (...) {
  }
}

void CQVMySQLDumpOutputFile::Fail(CQVFileException* error, bool breaks) {
  // Only the first failure is kept, so later calls report the original cause and not a consequence
  // of it.
  if (breaks && brokenCause_ == 0) {
    brokenCause_ = error->GetCause();
    brokenErrno_ = error->GetOsError();
  }
  throw CQVMySQLException(error);
}

void CQVMySQLDumpOutputFile::ThrowIfBroken() const {
  if (brokenCause_ != 0) throw CQVMySQLException(new CQVFileException(brokenCause_, brokenErrno_, fileName_));
}

void CQVMySQLDumpOutputFile::Open(const std::u16string& fileName, bool append) {
  // A failure to finish the former file leaves here, before the new name is taken or the new file
  // touched.
  Close();
  pending_.clear();
  brokenCause_ = 0;
  brokenErrno_ = 0;
  fileName_ = fileName;
  unsigned flags = CQVFile::modeWrite | CQVFile::modeCreate | CQVFile::shareExclusive;
  if (append) flags |= CQVFile::modeNoTruncate;
  try {
    file_.Open(fileName, flags);
    if (append) {
      try {
        file_.SeekToEnd();
      } catch (CQVFileException* e) {
        if (e->GetOsError() != ESPIPE) throw;
        delete e;
      }
    }
  } catch (CQVFileException* e) {
    // The file may have opened and only the seek failed; it is closed so that IsOpen does not
    // report a file whose opening threw.
    if (file_.IsOpen()) {
      try {
        file_.Close();
      } catch (CQVFileException* ignored) {
        delete ignored;
      }
    }
    Fail(e, false);
  }
}

bool CQVMySQLDumpOutputFile::IsOpen() const { return file_.IsOpen(); }

std::u16string CQVMySQLDumpOutputFile::GetFileName() const { return fileName_; }

void CQVMySQLDumpOutputFile::RequireWritable() const {
  if (!file_.IsOpen()) throw CQVMySQLException(EngineErrors::NotConnected);
  ThrowIfBroken();
}

void CQVMySQLDumpOutputFile::Append(std::u16string_view text) {
  AppendBuilt([&](std::string& out) {
    try {
      out += qv::Utf16ToUtf8(text);
    } catch (const std::bad_alloc&) {
      qv::ThrowOutOfMemory();
    } catch (const std::length_error&) {
      qv::ThrowOutOfMemory();
    }
  });
}

void CQVMySQLDumpOutputFile::WritePending() {
  // Must come before the test for an empty buffer: a failed write empties pending_, and the next
  // call would otherwise return as if all had been written.
  ThrowIfBroken();
  if (pending_.empty()) return;
  if (!file_.IsOpen()) throw CQVMySQLException(EngineErrors::NotConnected);
  try {
    file_.Write(pending_.data(), pending_.size());
  } catch (CQVFileException* e) {
    // What part of the block reached the file is unknown: the buffer is dropped and the
    // file stays broken.
    pending_.clear();
    Fail(e, true);
  }
  sinceWriteBack_ += pending_.size();
  pending_.clear();
  // With writeBehind_ at 4 MiB and writes of exactly 1 MiB, the fourth write asks for the
  // write-back and the count starts again at 0.
  if (writeBehind_ && sinceWriteBack_ >= writeBehind_) {
    file_.StartWriteBack();
    sinceWriteBack_ = 0;
  }
}

void CQVMySQLDumpOutputFile::SkipToEnd() {
  // The pending bytes belong at the present position, so they are written before the move.
  WritePending();
  if (!file_.IsOpen()) throw CQVMySQLException(EngineErrors::NotConnected);
  try {
    file_.SeekToEnd();
  } catch (CQVFileException* e) {
    Fail(e, true);
  }
}

void CQVMySQLDumpOutputFile::Flush() {
  WritePending();
  if (!file_.IsOpen()) return;
  try {
    file_.Flush();
  } catch (CQVFileException* e) {
    Fail(e, true);
  }
}

void CQVMySQLDumpOutputFile::Close() {
  if (!file_.IsOpen()) {
    pending_.clear();
    return;
  }
  // The file is closed on every path; the first failure is the one reported.
  CQVFileException* failure = nullptr;
  if (brokenCause_ != 0) {
    // Thrown below, once the file is closed, as the file class throws its failures (by pointer).
    failure = new CQVFileException(brokenCause_, brokenErrno_, fileName_);  // NOLINT(bugprone-throw-keyword-missing)
  } else {
    try {
      // Writes directly, since WritePending would throw before the file is closed.
      if (!pending_.empty()) file_.Write(pending_.data(), pending_.size());
    } catch (CQVFileException* e) {
      failure = e;
    }
  }
  pending_.clear();
  try {
    file_.Close();
  } catch (CQVFileException* e) {
    if (failure)
      delete e;
    else
      failure = e;
  }
  brokenCause_ = 0;
  brokenErrno_ = 0;
  if (failure) throw CQVMySQLException(failure);
}
