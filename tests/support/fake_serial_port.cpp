/*
 * Simulates a serial line in memory, so that code written against SerialPort can be tested without
 * a device. A port made by the line only forwards; the line holds the open state, the scripted
 * reads and errors, and a log of calls. Tests queue answers first, then run the code, then look at
 * the log through CallsOf, Written or Transcript. Reads come from one queue in order, and a write
 * hook can add to that queue while the code under test is running.
 */
#include "support/fake_serial_port.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <gtest/gtest.h>

namespace rompush::test {

// A name that does not parse marks the test as failed but does not stop it; the caller still gets
// the port as the parser left it.
PortSpec PortNamed(std::string_view typed) {
  PortSpec port;
  std::string error;
  EXPECT_TRUE(ParsePortSpec(typed, port, error)) << error;
  return port;
}


// Holds no state of its own: ports made from one line share its open flag, script and log, so
// opening a second one while the first is open gives EBUSY. Destroying a port does not close the
// line, but the shared pointer keeps the line alive as long as the port.
class FakeSerialPort : public SerialPort {
 public:
  explicit FakeSerialPort(std::shared_ptr<FakeSerialLine> line) : line_(std::move(line)) {}
  int Open(const PortSpec& port, const LineSettings& settings) override {
    return line_->DoOpen(OpenedName(port), settings);
  }
  int Close() override { return line_->DoClose(); }
  bool IsOpen() const override { return line_->open_; }
  int Write(const char* data, std::size_t size) override { return line_->DoWrite(data, size); }
  ReadResult ReadByte(int timeoutMs) override { return line_->DoRead(timeoutMs); }
  int SetDtr(bool on) override { return line_->DoSetDtr(on); }
  int DiscardInput() override { return line_->DoDiscard(); }

 private:
  std::shared_ptr<FakeSerialLine> line_;
};

// The line must already be owned by a shared_ptr; otherwise shared_from_this throws
// std::bad_weak_ptr.
std::unique_ptr<SerialPort> FakeSerialLine::MakePort() {
  return std::make_unique<FakeSerialPort>(shared_from_this());
}

void FakeSerialLine::QueueBytes(std::string_view bytes) {
  for (char c : bytes) {
    reads_.push_back(FakeRead::Byte(static_cast<unsigned char>(c)));
  }
}

// The Arrived mark is what lets DoDiscard drop these bytes; DoRead hands them out like the others.
void FakeSerialLine::QueueArrived(std::string_view bytes) {
  for (char c : bytes) {
    FakeRead read = FakeRead::Byte(static_cast<unsigned char>(c));
    read.Arrived = true;
    reads_.push_back(read);
  }
}

void FakeSerialLine::QueueTimeout() { reads_.push_back(FakeRead::Timeout()); }

void FakeSerialLine::QueueFailure(int systemError) {
  reads_.push_back(FakeRead::Failure(systemError));
}

void FakeSerialLine::Queue(const FakeRead& read) { reads_.push_back(read); }

void FakeSerialLine::ReplyToEachWrite(std::string bytes) {
  // Replaces an earlier write hook. The line comes in as a parameter, since capturing a shared_ptr
  // to it would make the line own itself. Replies go behind whatever is still queued.
  onWrite_ = [bytes = std::move(bytes)](FakeSerialLine& line, std::string_view) {
    line.QueueBytes(bytes);
  };
}

std::vector<FakeCall> FakeSerialLine::CallsOf(FakeCallKind kind) const {
  std::vector<FakeCall> result;
  for (const FakeCall& call : calls_) {
    if (call.Kind == kind) {
      result.push_back(call);
    }
  }
  return result;
}

// Joins the accepted writes only; a failed write stays in the log but adds nothing here.
std::string FakeSerialLine::Written() const {
  std::string bytes;
  for (const FakeCall& call : calls_) {
    if (call.Kind == FakeCallKind::Write && call.Result == 0) {
      bytes += call.Bytes;
    }
  }
  return bytes;
}

namespace {

std::string Printable(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    // Where char is signed, 0xFF would otherwise be -1 and print as FFFFFFFF. The backslash is
    // escaped too, so an escape can't be confused with written text: "A" and a newline give A\x0A.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7E && byte != '\\') {
      text += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    }
  }
  return text;
}

// Success adds nothing; a write of A that failed with 5 reads "w(A)=fail 5".
std::string WithResult(std::string token, int result) {
  if (result != 0) {
    token += "=fail " + std::to_string(result);
  }
  return token;
}

}  // namespace

std::vector<std::string> FakeSerialLine::Transcript() const {
  std::vector<std::string> tokens;
  for (const FakeCall& call : calls_) {
    switch (call.Kind) {
      case FakeCallKind::Open:
        tokens.push_back(WithResult("open(" + call.Device + ")", call.Result));
        break;
      case FakeCallKind::Close:
        tokens.push_back(WithResult("close", call.Result));
        break;
      case FakeCallKind::Write:
        tokens.push_back(WithResult("w(" + Printable(call.Bytes) + ")", call.Result));
        break;
      case FakeCallKind::Discard:
        // A discard that dropped nothing leaves no token, so transcripts don't depend on it;
        // dropping "AB" gives "drop(41 42)".
        if (!call.Bytes.empty()) {
          std::string token = "drop(";
          for (std::size_t i = 0; i < call.Bytes.size(); ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(call.Bytes[i]));
            token += (i == 0 ? "" : " ") + std::string(hex);
          }
          tokens.push_back(token + ")");
        }
        break;
      case FakeCallKind::SetDtr:
        tokens.push_back(WithResult(call.DtrOn ? "dtr(1)" : "dtr(0)", call.Result));
        break;
      case FakeCallKind::Read: {
        std::string token = "r(" + std::to_string(call.TimeoutMs) + ")=";
        switch (call.Answer.Status) {
          case ReadStatus::Byte: {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", call.Answer.Byte);
            token += hex;
            break;
          }
          case ReadStatus::TimedOut:
            token += "timeout";
            break;
          case ReadStatus::Failed:
            token += "fail " + std::to_string(call.Answer.SystemError);
            break;
        }
        tokens.push_back(token);
        break;
      }
    }
  }
  return tokens;
}

// Each call uses up one entry, and 0 stands for success: with 0, 5 queued the first call succeeds,
// the second fails with 5, and later ones succeed.
int FakeSerialLine::TakeError(std::deque<int>& errors) {
  if (errors.empty()) {
    return 0;
  }
  const int error = errors.front();
  errors.pop_front();
  return error;
}

int FakeSerialLine::DoOpen(const std::string& device, const LineSettings& settings) {
  FakeCall call;
  call.Kind = FakeCallKind::Open;
  call.Time = std::chrono::steady_clock::now();
  call.Device = device;
  call.Settings = settings;
  // An open on a line already open gets EBUSY without using up a scripted error.
  call.Result = open_ ? EBUSY : TakeError(openErrors_);
  if (call.Result == 0) {
    open_ = true;
  }
  calls_.push_back(call);
  return call.Result;
}

// Closing a closed line is logged but takes no scripted error. Unread answers stay queued and are
// there after the next open.
int FakeSerialLine::DoClose() {
  FakeCall call;
  call.Kind = FakeCallKind::Close;
  call.Time = std::chrono::steady_clock::now();
  if (open_) {
    call.Result = TakeError(closeErrors_);
    open_ = false;  // a failed close still leaves the port closed, as close(2) does
  }
  calls_.push_back(call);
  return call.Result;
}

int FakeSerialLine::DoWrite(const char* data, std::size_t size) {
  FakeCall call;
  call.Kind = FakeCallKind::Write;
  call.Time = std::chrono::steady_clock::now();
  call.Bytes.assign(data, size);
  call.Result = open_ ? TakeError(writeErrors_) : EBADF;
  // Logged before the hook runs, so the hook finds this write in the log and calls it makes come
  // after it. The hook's view of the data is valid only during the call.
  calls_.push_back(call);
  if (call.Result == 0 && onWrite_) {
    onWrite_(*this, std::string_view(data, size));
  }
  return call.Result;
}

int FakeSerialLine::DoDiscard() {
  FakeCall call;
  call.Kind = FakeCallKind::Discard;
  call.Time = std::chrono::steady_clock::now();
  call.Result = open_ ? 0 : EBADF;
  // Stops at the first read without the mark, even if marked ones follow, so answers scripted for
  // later survive the discard.
  while (open_ && !reads_.empty() && reads_.front().Arrived) {
    call.Bytes += static_cast<char>(reads_.front().Answer.Byte);
    reads_.pop_front();
  }
  calls_.push_back(call);
  return call.Result;
}

// Never waits: the timeout is only logged and passed to the hook. A closed line fails without
// using up the queue; then queued answers go first, then the hook, and with neither the read times
// out.
ReadResult FakeSerialLine::DoRead(int timeoutMs) {
  FakeCall call;
  call.Kind = FakeCallKind::Read;
  call.Time = std::chrono::steady_clock::now();
  call.TimeoutMs = timeoutMs;
  if (!open_) {
    call.Answer = ReadResult{ReadStatus::Failed, 0, EBADF};
  } else if (!reads_.empty()) {
    call.Answer = reads_.front().Answer;
    reads_.pop_front();
  } else if (onEmptyRead_) {
    call.Answer = onEmptyRead_(*this, timeoutMs);
  } else {
    call.Answer = ReadResult{ReadStatus::TimedOut, 0, 0};
  }
  // Logged after the hook, so calls the hook makes on the line stand before this read in the log,
  // though its Time is earlier.
  calls_.push_back(call);
  return call.Answer;
}

int FakeSerialLine::DoSetDtr(bool on) {
  FakeCall call;
  call.Kind = FakeCallKind::SetDtr;
  call.Time = std::chrono::steady_clock::now();
  call.DtrOn = on;
  if (!open_) {
    call.Result = EBADF;
  } else if (dtrAlwaysError_ != 0) {
    call.Result = dtrAlwaysError_;
  } else {
    call.Result = TakeError(dtrErrors_);
  }
  calls_.push_back(call);
  return call.Result;
}

}  // namespace rompush::test
