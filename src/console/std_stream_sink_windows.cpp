// The standard streams on Windows. On a console, text goes to WriteConsoleW
// as UTF-16, so UTF-8 shows correctly whatever the console's code page.
// Redirected, it stays UTF-8 and the C library's text mode writes each line
// end as CR LF, like every Windows console program; the Microsoft C library
// has no line buffering, so each report text is flushed as it is written.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/wide_text_windows.h"
#include "console/std_stream_sink.h"
#include "console/utf8_columns.h"

namespace rompush {
namespace {

bool IsConsoleHandle(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// The length of text without an unfinished UTF-8 sequence at its end.
std::size_t CompleteUtf8Length(std::string_view text) {
  std::size_t start = text.size();
  for (int back = 0; back < 4 && start > 0; ++back) {
    const auto byte = static_cast<unsigned char>(text[start - 1]);
    if ((byte & 0xC0) != 0x80) {
      const std::size_t lead = start - 1;
      const std::size_t need = (byte & 0xE0) == 0xC0   ? 2
                               : (byte & 0xF0) == 0xE0 ? 3
                               : (byte & 0xF8) == 0xF0 ? 4
                                                       : 1;
      return text.size() - lead >= need ? text.size() : lead;
    }
    --start;
  }
  return text.size();
}

// One standard stream: a console (UTF-16 writes) or anything else (bytes
// through the C stream in text mode).
class Stream {
 public:
  Stream(std::FILE* file, DWORD handleId) : file_(file) {
    console_ = IsConsoleHandle(GetStdHandle(handleId)) ? GetStdHandle(handleId) : nullptr;
    if (console_ == nullptr) {
      _setmode(_fileno(file_), _O_TEXT);
    }
  }

  bool IsConsole() const { return console_ != nullptr; }

  void Write(std::string_view text) {
    if (console_ == nullptr) {
      std::fwrite(text.data(), 1, text.size(), file_);
      std::fflush(file_);
      return;
    }
    // A character split between two writes waits for its other bytes.
    held_.append(text);
    const std::size_t complete = CompleteUtf8Length(held_);
    const std::wstring wide = WideFromUtf8(std::string_view(held_).substr(0, complete));
    held_.erase(0, complete);
    const wchar_t* next = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
      DWORD written = 0;
      const DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
      if (!WriteConsoleW(console_, next, chunk, &written, nullptr) || written == 0) {
        return;  // nowhere else to show it
      }
      next += written;
      left -= written;
    }
  }

  void Flush() { std::fflush(file_); }

 private:
  std::FILE* file_;
  HANDLE console_ = nullptr;
  std::string held_;
};

class StdStreamSink final : public OutputSink {
 public:
  StdStreamSink() : out_(stdout, STD_OUTPUT_HANDLE), err_(stderr, STD_ERROR_HANDLE) {}

  void WriteReport(std::string_view text) override {
    ClearProgress();
    out_.Write(text);
  }

  void WriteDiagnostic(std::string_view line) override {
    ClearProgress();
    std::string text = "rompush: ";
    text += line;
    text += '\n';
    err_.Write(text);
  }

  bool ShowsProgress() const override { return err_.IsConsole(); }

  // The console may not know escape sequences: the line is redrawn with a
  // carriage return and blanks over what a longer previous line left.
  void WriteProgress(std::string_view line) override {
    if (!err_.IsConsole()) {
      return;
    }
    const std::size_t width = CountCharacters(line);
    std::string text = "\r";
    text += line;
    if (width < progressWidth_) {
      text.append(progressWidth_ - width, ' ');
    }
    err_.Write(text);
    progressWidth_ = width;
    progressShown_ = true;
  }

  void ClearProgress() override {
    if (progressShown_) {
      err_.Write("\r" + std::string(progressWidth_, ' ') + "\r");
      progressShown_ = false;
      progressWidth_ = 0;
    }
  }

  void Flush() override {
    out_.Flush();
    err_.Flush();
  }

 private:
  Stream out_;
  Stream err_;
  std::size_t progressWidth_ = 0;
  bool progressShown_ = false;
};

}  // namespace

OutputSink& StandardStreams() {
  static StdStreamSink sink;
  return sink;
}

}  // namespace rompush
