// Watch mode on Windows: a change notification on the file's folder wakes
// the wait; the file counts as written again when its size or time of last
// writing changed, and as finished when that stays so for the quiet time and
// no program holds it open for writing. Ctrl-C (and Ctrl-Break, closing the
// console) ends the wait.
#include <windows.h>

#include <string>

#include "app/file_watch.h"
#include "base/wide_text_windows.h"

namespace rompush {
namespace {

using Clock = std::chrono::steady_clock;

HANDLE g_stopEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD) {
  if (g_stopEvent != nullptr) {
    SetEvent(g_stopEvent);
    return TRUE;  // handled: the wait ends, the program does not
  }
  return FALSE;
}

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
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0) {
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

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) {
    return L".";
  }
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

class WindowsFileWatch final : public FileWatch {
 public:
  WindowsFileWatch(std::wstring path, HANDLE change)
      : path_(std::move(path)), change_(change), seen_(StateOf(path_)) {}
  ~WindowsFileWatch() override { FindCloseChangeNotification(change_); }
  WindowsFileWatch(const WindowsFileWatch&) = delete;
  WindowsFileWatch& operator=(const WindowsFileWatch&) = delete;

  WatchResult WaitForRewrite(std::chrono::milliseconds quiet, const std::function<void()>& announce,
                             std::string& error) override {
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop == nullptr) {
      error = "cannot create an event";
      return WatchResult::Failed;
    }
    g_stopEvent = stop;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    const WatchResult result = Wait(stop, quiet, announce, error);
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_stopEvent = nullptr;
    CloseHandle(stop);
    return result;
  }

 private:
  WatchResult Wait(HANDLE stop, std::chrono::milliseconds quiet,
                   const std::function<void()>& announce, std::string& error) {
    announce();
    const DWORD pollMs = static_cast<DWORD>(quiet.count() > 4 ? quiet.count() / 4 : 1);
    bool changed = false;
    FileState last = seen_;
    Clock::time_point lastChange{};
    for (;;) {
      const HANDLE handles[2] = {stop, change_};
      const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, changed ? pollMs : INFINITE);
      if (woke == WAIT_OBJECT_0) {
        return WatchResult::Interrupted;
      }
      if (woke == WAIT_OBJECT_0 + 1 && FindNextChangeNotification(change_) == 0) {
        error = "the folder can no longer be watched";
        return WatchResult::Failed;
      }
      if (woke == WAIT_FAILED) {
        error = "waiting for a change failed";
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

  std::wstring path_;
  HANDLE change_;
  FileState seen_;
};

}  // namespace

std::unique_ptr<FileWatch> StartFileWatch(const std::string& fileName, std::string& error) {
  std::wstring path = WideFromUtf8(fileName);
  HANDLE change = FindFirstChangeNotificationW(
      FolderOf(path).c_str(), FALSE,
      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
  if (change == INVALID_HANDLE_VALUE) {
    error = "cannot watch the folder of " + fileName;
    return nullptr;
  }
  return std::make_unique<WindowsFileWatch>(std::move(path), change);
}

}  // namespace rompush
