// Running a program as a whole process on Windows: CreateProcessW with both
// output streams on pipes, drained by one thread each, and the full 32-bit
// exit code from GetExitCodeProcess.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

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

void Drain(HANDLE pipe, std::string& out) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    out.append(buffer, got);
  }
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
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle outRead, outWrite, errRead, errWrite, input;
  if (!CreatePipe(outRead.Out(), outWrite.Out(), &inherit, 0) ||
      !CreatePipe(errRead.Out(), errWrite.Out(), &inherit, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  SetHandleInformation(outRead.Get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead.Get(), HANDLE_FLAG_INHERIT, 0);
  *input.Out() = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);

  std::wstring commandLine = QuoteArgument(WideFromUtf8(program));
  for (const std::string& arg : args) {
    commandLine += L' ';
    commandLine += QuoteArgument(WideFromUtf8(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.Get();
  startup.hStdOutput = outWrite.Get();
  startup.hStdError = errWrite.Get();
  PROCESS_INFORMATION info{};
  const std::wstring application = WideFromUtf8(program);
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
    throw std::runtime_error("CreateProcessW failed for " + program);
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  outWrite.Reset();  // only the child holds the write ends now
  errWrite.Reset();

  ProcessResult result;
  std::thread outReader(Drain, outRead.Get(), std::ref(result.Stdout));
  std::thread errReader(Drain, errRead.Get(), std::ref(result.Stderr));
  const DWORD waited = WaitForSingleObject(process.Get(), static_cast<DWORD>(deadline.count()));
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(process.Get(), 1);
    WaitForSingleObject(process.Get(), INFINITE);
  }
  outReader.join();
  errReader.join();
  DWORD code = 0;
  if (waited == WAIT_OBJECT_0 && GetExitCodeProcess(process.Get(), &code)) {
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
