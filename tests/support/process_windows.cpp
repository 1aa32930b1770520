// Running a program as a whole process on Windows: CreateProcessW with both
// output streams on pipes and the full 32-bit exit code from
// GetExitCodeProcess. The child inherits exactly its three standard handles
// (a handle list) and gets no console, so no other process (a console host
// started for it, a program started meanwhile) holds the pipes' write ends.
// Every wait is bounded: the output is read with overlapped reads in one
// loop that also waits for the process and its deadline.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "base/wide_text_windows.h"
#include "support/process.h"

namespace rompush::test {
namespace {

// One argument quoted so that CommandLineToArgvW (and the C library's
// startup code) gives it back unchanged.
std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return handle_; }
  HANDLE* Out() { return &handle_; }
  void Reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

using Clock = std::chrono::steady_clock;

// How long the output may stay open after the process ended: longer means
// another process holds a write end, and the run fails instead of hanging.
constexpr std::chrono::seconds kOutputAfterExit{15};

// A pipe for one output stream: our end reads overlapped, the child's end
// writes; neither is inheritable yet.
void MakeOutputPipe(Handle& read, Handle& write) {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = L"\\\\.\\pipe\\rompush-test-" + std::to_wstring(GetCurrentProcessId()) +
                            L"-" + std::to_wstring(counter++);
  *read.Out() = CreateNamedPipeW(name.c_str(),
                                 PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED |
                                     FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr);
  if (read.Get() == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("CreateNamedPipeW failed");
  }
  *write.Out() = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (write.Get() == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("opening the write end of a pipe failed");
  }
}

// Reads one pipe with overlapped reads into out until its writers are gone.
class PipeReader {
 public:
  PipeReader(HANDLE pipe, std::string& out) : pipe_(pipe), out_(out) {
    overlapped_.hEvent = event_.Get();
    if (event_.Get() == nullptr) {
      throw std::runtime_error("CreateEventW failed");
    }
    Read();
  }
  ~PipeReader() {
    if (pending_) {
      CancelIoEx(pipe_, &overlapped_);
      DWORD got = 0;
      GetOverlappedResult(pipe_, &overlapped_, &got, TRUE);
    }
  }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  bool Ended() const { return ended_; }
  // Signaled when the pending read completed.
  HANDLE Event() const { return event_.Get(); }
  // Takes the completed read and starts the next.
  void Complete() {
    pending_ = false;
    DWORD got = 0;
    if (GetOverlappedResult(pipe_, &overlapped_, &got, FALSE)) {
      out_.append(buffer_, got);
      Read();
    } else {
      ended_ = true;  // ERROR_BROKEN_PIPE: every write end is closed
    }
  }

 private:
  // Reads until a read is pending or the pipe ended.
  void Read() {
    while (!ended_) {
      DWORD got = 0;
      if (ReadFile(pipe_, buffer_, sizeof buffer_, &got, &overlapped_)) {
        out_.append(buffer_, got);
        continue;
      }
      if (GetLastError() == ERROR_IO_PENDING) {
        pending_ = true;
        return;
      }
      ended_ = true;
    }
  }

  HANDLE pipe_;
  std::string& out_;
  Handle event_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED overlapped_{};
  bool pending_ = false;
  bool ended_ = false;
  char buffer_[16384];
};

DWORD MillisecondsUntil(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

// The folder of the running test program: rompush.exe is built beside it.
std::string ProgramFolder() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
  return Utf8FromWide(std::filesystem::path(std::wstring(path, length)).parent_path().wstring());
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds deadline) {
  Handle outRead, outWrite, errRead, errWrite, input;
  MakeOutputPipe(outRead, outWrite);
  MakeOutputPipe(errRead, errWrite);
  *input.Out() = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  // Only these three go to the child; a handle in the list must be inheritable.
  HANDLE inherited[3] = {input.Get(), outWrite.Get(), errWrite.Get()};
  for (HANDLE handle : inherited) {
    if (handle == INVALID_HANDLE_VALUE || !SetHandleInformation(handle, HANDLE_FLAG_INHERIT,
                                                                HANDLE_FLAG_INHERIT)) {
      throw std::runtime_error("the child's standard handles cannot be made");
    }
  }
  SIZE_T listSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<char> listStorage(listSize);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listStorage.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize)) {
    throw std::runtime_error("InitializeProcThreadAttributeList failed");
  }
  struct ListOwner {
    LPPROC_THREAD_ATTRIBUTE_LIST List;
    ~ListOwner() { DeleteProcThreadAttributeList(List); }
  } listOwner{list};
  if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr)) {
    throw std::runtime_error("UpdateProcThreadAttribute failed");
  }

  std::wstring commandLine = QuoteArgument(WideFromUtf8(program));
  for (const std::string& arg : args) {
    commandLine += L' ';
    commandLine += QuoteArgument(WideFromUtf8(arg));
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.Get();
  startup.StartupInfo.hStdOutput = outWrite.Get();
  startup.StartupInfo.hStdError = errWrite.Get();
  startup.lpAttributeList = list;
  PROCESS_INFORMATION info{};
  const std::wstring application = WideFromUtf8(program);
  // No console: its output goes to the pipes, and a console would be a
  // console host process that inherits them.
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      &startup.StartupInfo, &info)) {
    throw std::runtime_error("CreateProcessW failed for " + program);
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  if (process.Get() == nullptr) {
    return ProcessResult{};  // Wine ran a Unix program: no process to wait for, not run here
  }
  struct EndOnLeaving {  // a run left by an exception leaves nothing running
    HANDLE Process;
    ~EndOnLeaving() {
      if (WaitForSingleObject(Process, 0) != WAIT_OBJECT_0) TerminateProcess(Process, 1);
    }
  } endOnLeaving{process.Get()};
  outWrite.Reset();  // only the child holds the write ends now
  errWrite.Reset();
  input.Reset();

  ProcessResult result;
  PipeReader outReader(outRead.Get(), result.Stdout);
  PipeReader errReader(errRead.Get(), result.Stderr);
  bool ended = false;
  bool killed = false;
  Clock::time_point until = Clock::now() + deadline;
  while (!ended || !outReader.Ended() || !errReader.Ended()) {
    HANDLE waits[3];
    DWORD count = 0;
    if (!ended) waits[count++] = process.Get();
    if (!outReader.Ended()) waits[count++] = outReader.Event();
    if (!errReader.Ended()) waits[count++] = errReader.Event();
    const DWORD woke = WaitForMultipleObjects(count, waits, FALSE, MillisecondsUntil(until));
    if (woke == WAIT_TIMEOUT && !killed) {
      TerminateProcess(process.Get(), 1);  // at the deadline: its end is waited for below
      killed = true;
      until = Clock::now() + kOutputAfterExit;
      continue;
    }
    if (woke == WAIT_TIMEOUT) {
      throw std::runtime_error(program + (ended ? ": its output was still open "
                                                : ": it did not end ") +
                               std::to_string(kOutputAfterExit.count()) +
                               " s after its end (another process holds the pipes)");
    }
    if (woke >= WAIT_OBJECT_0 + count) {
      TerminateProcess(process.Get(), 1);
      throw std::runtime_error("waiting for " + program + " failed");
    }
    const HANDLE signaled = waits[woke - WAIT_OBJECT_0];
    if (signaled == process.Get()) {
      ended = true;
      if (!killed) until = Clock::now() + kOutputAfterExit;
    } else if (signaled == outReader.Event()) {
      outReader.Complete();
    } else {
      errReader.Complete();
    }
  }
  DWORD code = 0;
  if (!killed && GetExitCodeProcess(process.Get(), &code)) {
    result.Exited = true;
    result.ExitStatus = static_cast<int>(code);
  }
  return result;
}

ProcessResult RunRompush(const std::vector<std::string>& args, std::chrono::milliseconds deadline) {
  return RunProcess(ProgramFolder() + "\\rompush.exe", args, deadline);
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  wchar_t base[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  if (length == 0) {
    throw std::runtime_error("GetTempPathW failed");
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = std::wstring(base, length) + L"rompush-test-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter++);
    if (CreateDirectoryW(name.c_str(), nullptr)) {
      path_ = Utf8FromWide(name);
      return;
    }
  }
  throw std::runtime_error("CreateDirectoryW failed");
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(WideFromUtf8(path_)), ignored);
}

}  // namespace rompush::test
