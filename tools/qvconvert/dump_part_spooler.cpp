#include "tools/qvconvert/dump_part_spooler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/database_info.h"
#include "core/table_info.h"
#include "base/text.h"
#include "core/table.h"
#include "core/table_set.h"
#include "dump/dump_functions.h"
#include "engine/QVCoreMySQL"
#include "tools/qvconvert/dump_script.h"
#include "tools/qvconvert/dump_target.h"
#include "tools/qvconvert/tool_error.h"

namespace {

// The dump writer of a part continues the (empty) file it is given instead of starting a
// script with a header: a database name makes it do so; the name goes nowhere else.
constexpr char16_t kPartDatabase[] = u"part";
constexpr size_t kCopyBlock = size_t{1} << 20;
// Copied in slices, each handed to the disk's write-back as soon as it is in the script.
constexpr size_t kCopyRange = size_t{32} << 20;
constexpr loff_t kWriteBackSlice = loff_t{32} << 20;

std::string MakeFolder(const std::string& scriptPath) {
  const size_t slash = scriptPath.rfind('/');
  std::string beside = slash == std::string::npos ? "." : scriptPath.substr(0, slash == 0 ? 1 : slash);
  // A script that is no file (a pipe, a device) has no folder of its own to share.
  struct stat info {};
  if (scriptPath == "-" || (stat(scriptPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode))) beside.clear();
  const char* tmp = std::getenv("TMPDIR");
  for (const std::string& base : {beside, std::string(tmp && *tmp ? tmp : "/tmp")}) {
    if (base.empty()) continue;
    std::string pattern = base + "/.qvconvert-parts-XXXXXX";
    if (mkdtemp(pattern.data())) return pattern;
  }
  throw ToolError("no folder for the parts of the script could be made beside " + scriptPath + ": " +
                  std::strerror(errno));
}

}  // namespace

class DumpPartSpooler::Part : public TargetSession {
 public:
  Part(const std::string& path, DumpScript& script, CQVTableInfo* table)
      : path_(path), tableSet_(nullptr, [](CQVTableSet* p) { FreeDumpTableSet(&p); }) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw ToolError("cannot make " + path + ": " + std::strerror(errno));
    ::close(fd);
    connection_ = std::make_unique<DumpScript>();
    connection_->Create(kPartDatabase, qv::Utf8ToUtf16(path), script.GetLineFeedChars(), script.GetQuoteNames(),
                        script.GetInsertComments());
    // A part is read only once it is complete.
    connection_->SetWriteInBlocks(true);
    CQVTableSet* tableSet = nullptr;
    if (GetDumpTableSet(&tableSet) != 0 || !tableSet) throw ToolError("the engine could not make a dump table set");
    tableSet_.reset(tableSet);
    tableSet_->Create(connection_->Get());
    QVMySQLDumpAddTableDescription(tableSet_.get(), table);
  }

  CQVTableSet* GetTableSet() override { return tableSet_.get(); }
  EngineObject<CQVTable> NewTable() override {
    CQVTable* made = nullptr;
    if (GetDumpTable(&made) != 0 || !made) throw ToolError("the engine could not make a dump table");
    return EngineObject<CQVTable>(made, [](CQVTable* p) { FreeDumpTable(&p); });
  }
  EngineObject<CQVRecordset> NewRecordset() override {
    CQVRecordset* made = nullptr;
    if (GetDumpRecordSet(&made) != 0 || !made) throw ToolError("the engine could not make a dump row cursor");
    return EngineObject<CQVRecordset>(made, [](CQVRecordset* p) { FreeDumpRecordSet(&p); });
  }
  void AddForeignKey(CQVTable*, CQVForeignKeyInfo*) override {
    throw ToolError("the part of a script holds rows only");
  }
  void Close() {
    tableSet_.reset();
    connection_->Close();
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::unique_ptr<DumpScript> connection_;
  EngineObject<CQVTableSet> tableSet_;
};

DumpPartSpooler::DumpPartSpooler(DumpTarget& target, const std::string& scriptPath, size_t parts)
    : target_(target), folder_(MakeFolder(scriptPath)), parts_(parts), done_(parts, 0), direct_(parts, 0) {
  try {
    worker_ = std::thread([this] { RunTasks(); });
  } catch (...) {
    ::rmdir(folder_.c_str());
    throw;
  }
}

DumpPartSpooler::~DumpPartSpooler() {
  {
    std::lock_guard<std::mutex> guard(taskLock_);
    running_ = false;
  }
  tasksChanged_.notify_all();
  worker_.join();
  if (scriptFd_ >= 0) ::close(scriptFd_);
  for (auto& part : parts_)
    if (part) {
      const std::string path = part->Path();
      part.reset();
      std::remove(path.c_str());
    }
  ::rmdir(folder_.c_str());
}

void DumpPartSpooler::RunTasks() {
  std::unique_lock<std::mutex> guard(taskLock_);
  for (;;) {
    tasksChanged_.wait(guard, [&] { return !running_ || !tasks_.empty(); });
    if (tasks_.empty()) return;
    const Task task = std::move(tasks_.front());
    tasks_.pop_front();
    guard.unlock();
    if (task.path.empty()) {
      // Only a start: the flush before the rename waits for what is left, and reports failures.
      ::sync_file_range(scriptFd_, task.from, task.bytes, SYNC_FILE_RANGE_WRITE);
    } else {
      std::remove(task.path.c_str());
    }
    guard.lock();
  }
}

void DumpPartSpooler::Queue(Task task) {
  {
    std::lock_guard<std::mutex> guard(taskLock_);
    // A write-back goes before the removals waiting: the disk should not idle.
    if (task.path.empty()) {
      auto at = tasks_.begin();
      while (at != tasks_.end() && at->path.empty()) ++at;
      tasks_.insert(at, std::move(task));
    } else {
      tasks_.push_back(std::move(task));
    }
  }
  tasksChanged_.notify_all();
}

TargetSession& DumpPartSpooler::Open(size_t part, const std::u16string& table) {
  std::lock_guard<std::mutex> guard(lock_);
  // Every part before it is in the script, and the script waits for this one: it goes in as
  // it is written.
  if (part == appended_) {
    direct_[part] = 1;
    return target_;
  }
  CQVDatabaseInfo* script = target_.GetConnection().GetDumpDatabaseInfo();
  CQVTableInfo* description = script ? script->GetTableByName(table) : nullptr;
  if (!description) throw ToolError("the script does not know table \"" + qv::Utf16ToUtf8(table) + "\"");
  parts_[part] =
      std::make_unique<Part>(folder_ + "/" + std::to_string(part) + ".sql", target_.GetConnection(), description);
  return *parts_[part];
}

void DumpPartSpooler::Done(size_t part) {
  if (!direct_[part]) parts_[part]->Close();
  {
    std::lock_guard<std::mutex> guard(lock_);
    done_[part] = 1;
  }
  changed_.notify_all();
}

void DumpPartSpooler::Abandon() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    abandoned_ = true;
  }
  changed_.notify_all();
}

void DumpPartSpooler::Append(int fd, const std::string& path, int script) {
  DumpScript& file = target_.GetConnection();
  // Within the kernel where both are plain files: no copy through this process.
  if (script >= 0) {
    // Everything written before is in the file.
    file.SkipToEnd();
    struct stat info {};
    if (::fstat(script, &info) != 0)
      throw ToolError("cannot write the dump file: " + std::string(std::strerror(errno)));
    loff_t end = info.st_size;
    loff_t unsynced = end;
    bool copied = false;
    for (;;) {
      const ssize_t n = ::copy_file_range(fd, nullptr, script, &end, kCopyRange, 0);
      if (n > 0) {
        copied = true;
        // The bytes go to the disk while the rest is copied, not after it.
        if (end - unsynced >= kWriteBackSlice) {
          Queue({std::string(), unsynced, end - unsynced});
          unsynced = end;
        }
        continue;
      }
      if (n == 0) {
        file.SkipToEnd();
        if (end > unsynced) Queue({std::string(), unsynced, end - unsynced});
        return;
      }
      if (errno == EINTR) continue;
      // A kernel or file system that cannot: the copy goes on through this process.
      if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) break;
      throw ToolError("cannot write the dump file: " + std::string(std::strerror(errno)));
    }
    if (copied) file.SkipToEnd();
  }
  std::vector<char> block(kCopyBlock);
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw ToolError("cannot read " + path + ": " + std::strerror(errno));
    if (got == 0) break;
    file.WriteBytes(block.data(), static_cast<size_t>(got));
  }
}

bool DumpPartSpooler::AppendAll() {
  const std::string plain = target_.PlainFilePath();
  if (scriptFd_ < 0 && !plain.empty()) scriptFd_ = ::open(plain.c_str(), O_WRONLY | O_CLOEXEC);
  const int script = scriptFd_;
  for (size_t p = 0; p < parts_.size(); ++p) {
    {
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [&] { return abandoned_ || done_[p]; });
      if (abandoned_) return false;
    }
    if (!direct_[p]) {
      const std::string path = parts_[p]->Path();
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) throw ToolError("cannot read " + path + ": " + std::strerror(errno));
      try {
        Append(fd, path, script);
      } catch (...) {
        ::close(fd);
        throw;
      }
      ::close(fd);
      parts_[p].reset();
      Queue({path});
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      appended_ = p + 1;
    }
  }
  return true;
}
