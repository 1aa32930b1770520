// Watch mode on Windows: a change notification on the file's folder wakes
// the wait; the file counts as written again when its size or time of last
// writing changed, and as finished when that stays so for the quiet time and
// no program holds it open for writing. A second notification on the folder
// above sees the folder itself go (make clean): the watch then says so once
// and follows the nearest folder that still exists, moving down again as the
// folders come back, until the file's own folder is watched again; a file
// found there then counts as written. Ctrl-C (and Ctrl-Break, closing the
// console) ends the wait.
#include <windows.h>

#include <string>

#include "app/file_watch.h"
#include "base/wide_text_windows.h"
#include "console/console.h"
#include "console/output_sink.h"

namespace rompush {
namespace {

using Clock = std::chrono::steady_clock;

HANDLE g_stopEvent = nullptr;

BOOL WINAPI WakeWatchOnConsoleControl(DWORD) {
  if (g_stopEvent != nullptr) {
    SetEvent(g_stopEvent);
    return TRUE;  // handled: the wait ends, the program does not
  }
  return FALSE;
}

constexpr DWORD kFolderChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
// In the folder above the watched one: folders made, removed or renamed.
constexpr DWORD kFolderNameChanges = FILE_NOTIFY_CHANGE_DIR_NAME;

struct FileState {
  bool Exists = false;
  ULONGLONG Size = 0;
  FILETIME Written{};

  bool operator==(const FileState& o) const {
    return Exists == o.Exists && Size == o.Size && CompareFileTime(&Written, &o.Written) == 0;
  }
};

FileState StateOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  FileState state;
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0 &&
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    state.Exists = true;
    state.Size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    state.Written = data.ftLastWriteTime;
  }
  return state;
}

// False while another program has the file open for writing: opening it
// without sharing write access fails then.
bool NobodyWrites(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return GetLastError() != ERROR_SHARING_VIOLATION;
  }
  CloseHandle(file);
  return true;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder that holds path ("." when it names none; a root stays itself:
// "\", "C:\").
std::string FolderAbove(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) {
    return ".";
  }
  if (slash == 0) {
    return path.substr(0, 1);
  }
  if (slash == 2 && path[1] == ':') {
    return path.substr(0, 3);
  }
  return path.substr(0, slash);
}

// The nearest folder that exists among folder and those above it.
std::string NearestExistingFolder(std::string folder) {
  for (;;) {
    if (IsFolder(folder)) {
      return folder;
    }
    const std::string above = FolderAbove(folder);
    if (above == folder) {
      return folder;  // a root that is not there: watching it fails and says so
    }
    folder = above;
  }
}

// A change notification handle, closed when it goes.
class ChangeNotification {
 public:
  ChangeNotification() = default;
  ~ChangeNotification() { Reset(); }
  ChangeNotification(const ChangeNotification&) = delete;
  ChangeNotification& operator=(const ChangeNotification&) = delete;

  // False with the system's error left for GetLastError.
  bool Open(const std::string& folder, DWORD changes) {
    Reset();
    handle_ = FindFirstChangeNotificationW(WideFromUtf8(folder).c_str(), FALSE, changes);
    return handle_ != INVALID_HANDLE_VALUE;
  }
  void Reset() {
    if (handle_ != INVALID_HANDLE_VALUE) {
      FindCloseChangeNotification(handle_);
      handle_ = INVALID_HANDLE_VALUE;
    }
  }
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

class WindowsFileWatch final : public FileWatch {
 public:
  WindowsFileWatch(const std::string& fileName, std::string folder, std::string name)
      : folder_(std::move(folder)),
        name_(std::move(name)),
        path_(WideFromUtf8(fileName)),
        seen_(StateOf(path_)) {}

  // Watches the file's folder or, while it is missing, the nearest one above,
  // and the folder above the watched one. False with error set when no folder
  // can be watched.
  bool Rewatch(std::string& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      watched_ = NearestExistingFolder(folder_);
      const bool own = watched_ == folder_;
      if (!folder_changes_.Open(watched_, own ? kFolderChanges | kFolderNameChanges
                                              : kFolderNameChanges)) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
          continue;  // removed between the look and the watch: look again
        }
        break;
      }
      const std::string above = FolderAbove(watched_);
      folder_above_.Reset();
      if (above != watched_ && watched_ != ".") {
        folder_above_.Open(above, kFolderNameChanges);  // without it, the own watch still wakes
      }
      // A folder below that came back between the look and the watch would
      // send these watches nothing: look again.
      if (own || NearestExistingFolder(folder_) == watched_) {
        return true;
      }
    }
    error = "cannot watch " + watched_;
    return false;
  }

  WatchResult WaitForRewrite(std::chrono::milliseconds quiet, const std::function<void()>& announce,
                             std::string& error,
                             std::optional<std::chrono::milliseconds> limit) override {
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop == nullptr) {
      error = "cannot create an event";
      return WatchResult::Failed;
    }
    g_stopEvent = stop;
    SetConsoleCtrlHandler(WakeWatchOnConsoleControl, TRUE);
    const WatchResult result = Wait(stop, quiet, announce, error, limit);
    SetConsoleCtrlHandler(WakeWatchOnConsoleControl, FALSE);
    g_stopEvent = nullptr;
    CloseHandle(stop);
    return result;
  }

 private:
  bool WatchesOwnFolder() const { return watched_ == folder_; }

  // After a wake: follows the folders when the nearest existing one is not
  // the one watched. False with error set when no folder can be watched or
  // the watched one can no longer be.
  bool Follow(bool rearmFailed, std::string& error) {
    if (NearestExistingFolder(folder_) == watched_) {
      if (rearmFailed) {
        error = "the folder " + watched_ + " can no longer be watched";
        return false;
      }
      return true;
    }
    const bool wasOwn = WatchesOwnFolder();
    if (!Rewatch(error)) {
      return false;
    }
    if (wasOwn && !WatchesOwnFolder()) {
      PrintDiagnostic("--watch: the folder " + folder_ + " is gone; waiting for it and " + name_ +
                      " to come back (watching " + watched_ + ")");
      CurrentOutput().Flush();
      seen_ = FileState{};  // the file found when the folder is back counts as written
    }
    return true;
  }

  WatchResult Wait(HANDLE stop, std::chrono::milliseconds quiet,
                   const std::function<void()>& announce, std::string& error,
                   std::optional<std::chrono::milliseconds> limit) {
    announce();
    const DWORD pollMs = static_cast<DWORD>(quiet.count() > 4 ? quiet.count() / 4 : 1);
    bool changed = false;
    FileState last = seen_;
    Clock::time_point lastChange{};
    const Clock::time_point giveUp = Clock::now() + limit.value_or(std::chrono::milliseconds(0));
    for (;;) {
      HANDLE handles[3] = {stop, folder_changes_.Get(), folder_above_.Get()};
      const DWORD count = folder_above_.IsOpen() ? 3 : 2;
      DWORD waitMs = changed ? pollMs : INFINITE;
      if (!changed && limit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now());
        if (left.count() <= 0) {
          return WatchResult::TimedOut;
        }
        waitMs = static_cast<DWORD>(left.count());
      }
      const DWORD woke = WaitForMultipleObjects(count, handles, FALSE, waitMs);
      if (woke == WAIT_OBJECT_0) {
        return WatchResult::Interrupted;
      }
      if (woke == WAIT_FAILED) {
        error = "waiting for a change failed";
        return WatchResult::Failed;
      }
      bool rearmFailed = false;
      if (woke > WAIT_OBJECT_0 && woke < WAIT_OBJECT_0 + count) {
        rearmFailed = FindNextChangeNotification(handles[woke - WAIT_OBJECT_0]) == 0;
      }
      if (!Follow(rearmFailed, error)) {
        return WatchResult::Failed;
      }
      const FileState now = StateOf(path_);
      if (!(now == last)) {
        last = now;
        lastChange = Clock::now();
        changed = !(now == seen_);
        continue;
      }
      if (changed && now.Exists && Clock::now() - lastChange >= quiet && NobodyWrites(path_)) {
        seen_ = now;
        return WatchResult::Changed;
      }
    }
  }

  std::string folder_;   // the file's folder, as given
  std::string name_;     // the file's name in it
  std::wstring path_;    // the file
  std::string watched_;  // the folder watched now: folder_, or one above it while it is missing
  ChangeNotification folder_changes_;  // on watched_
  ChangeNotification folder_above_;    // folder names in the folder above watched_
  FileState seen_;
};

}  // namespace

std::unique_ptr<FileWatch> StartFileWatch(const std::string& fileName, std::string& error) {
  const std::size_t slash = fileName.find_last_of("\\/");
  const std::string folder = FolderAbove(fileName);
  const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  auto watch = std::make_unique<WindowsFileWatch>(fileName, folder, name);
  if (!watch->Rewatch(error)) {
    return nullptr;
  }
  return watch;
}

}  // namespace rompush
