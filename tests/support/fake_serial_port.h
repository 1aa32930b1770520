// A scripted serial back end for unit tests. The test scripts what each read
// returns and gets back every call the code under test made, in order.
//
// The script and the record live in a FakeSerialLine that the test keeps; the
// SerialPort objects it hands out (MakePort) only forward to it, so the record
// outlives the EmulatorLink that owned the port.
//
//   auto line = std::make_shared<FakeSerialLine>();
//   line->ReplyToEachWrite("\x06");        // the emulator ACKs every write
//   EmulatorLink link(test::PortNamed("COM1"), LineSettings{}, line->MakePort());
//   ...
//   EXPECT_EQ(line->Written(), "X05");
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/serial_port.h"

namespace rompush::test {

enum class FakeCallKind { Open, Close, Write, Read, SetDtr, Discard };

struct FakeCall {
  FakeCallKind Kind = FakeCallKind::Read;
  std::chrono::steady_clock::time_point Time;  // when the call was made
  std::string Device;                          // Open: the device node, or a network URL
  LineSettings Settings;                       // Open
  std::string Bytes;                           // Write: the whole chunk
  int TimeoutMs = 0;                           // Read: as passed in
  bool DtrOn = false;                          // SetDtr
  int Result = 0;                              // Open, Close, Write, SetDtr: what the call returned
  ReadResult Answer;                           // Read: what the call returned
                                               // Discard: Bytes holds what it dropped
};

// One scripted answer to a read.
struct FakeRead {
  static FakeRead Byte(unsigned char byte) { return {ReadResult{ReadStatus::Byte, byte, 0}}; }
  static FakeRead Timeout() { return {ReadResult{ReadStatus::TimedOut, 0, 0}}; }
  static FakeRead Failure(int systemError) {
    return {ReadResult{ReadStatus::Failed, 0, systemError}};
  }
  ReadResult Answer;
  bool Arrived = false;  // on the line already: a discard drops it
};

// The PortSpec of a port name as validation reads it (a malformed network name
// fails the test).
PortSpec PortNamed(std::string_view typed);

class FakeSerialLine : public std::enable_shared_from_this<FakeSerialLine> {
 public:
  // Decides a read's answer when the queue of scripted reads is empty; it sees
  // the line (its record and everything written so far) and the timeout.
  using ReadHandler = std::function<ReadResult(const FakeSerialLine& line, int timeoutMs)>;
  // Called after each successful write with the chunk; may queue answers.
  using WriteHandler = std::function<void(FakeSerialLine& line, std::string_view chunk)>;

  // A new back end that forwards to this line. Several may be made.
  std::unique_ptr<SerialPort> MakePort();

  // --- script -------------------------------------------------------------
  // Queues reads, taken first to last, one per ReadByte call. Queued bytes
  // are answers still to come: DiscardInput keeps them.
  void QueueBytes(std::string_view bytes);
  // Queues bytes that are on the line already (noise, a late or doubled
  // answer): DiscardInput drops such bytes from the front of the queue.
  void QueueArrived(std::string_view bytes);
  void QueueTimeout();
  void QueueFailure(int systemError);
  void Queue(const FakeRead& read);
  // After each write, queue these bytes as the answer (e.g. "\x06").
  void ReplyToEachWrite(std::string bytes);
  void OnWrite(WriteHandler handler) { onWrite_ = std::move(handler); }
  // What a read with an empty queue returns; without a handler: a timeout.
  void OnEmptyRead(ReadHandler handler) { onEmptyRead_ = std::move(handler); }
  // Results of the next call of that kind (0 = success). Each is used once.
  void FailNextOpen(int systemError) { openErrors_.push_back(systemError); }
  void FailNextClose(int systemError) { closeErrors_.push_back(systemError); }
  void FailNextWrite(int systemError) { writeErrors_.push_back(systemError); }
  void FailNextSetDtr(int systemError) { dtrErrors_.push_back(systemError); }
  // Every SetDtr fails with this error (0: none), like a device without DTR.
  void FailEverySetDtr(int systemError) { dtrAlwaysError_ = systemError; }

  // --- record -------------------------------------------------------------
  const std::vector<FakeCall>& Calls() const { return calls_; }
  std::vector<FakeCall> CallsOf(FakeCallKind kind) const;
  // All bytes written successfully, in order.
  std::string Written() const;
  // A compact transcript, one token per call: "open(/dev/ttyS0)", "w(X)",
  // "r(1500)=06", "r(100)=timeout", "r(100)=fail 5", "dtr(0)", "close",
  // "drop(06 0A)" (a discard that dropped bytes; one that dropped none is left
  // out: see CallsOf(FakeCallKind::Discard)).
  // Written bytes outside 0x20..0x7E appear as \xHH.
  std::vector<std::string> Transcript() const;
  std::size_t PendingReads() const { return reads_.size(); }
  bool IsOpen() const { return open_; }

 private:
  friend class FakeSerialPort;
  int DoOpen(const std::string& device, const LineSettings& settings);
  int DoClose();
  int DoWrite(const char* data, std::size_t size);
  ReadResult DoRead(int timeoutMs);
  int DoSetDtr(bool on);
  int DoDiscard();
  static int TakeError(std::deque<int>& errors);

  std::deque<FakeRead> reads_;
  WriteHandler onWrite_;
  ReadHandler onEmptyRead_;
  std::deque<int> openErrors_;
  std::deque<int> closeErrors_;
  std::deque<int> writeErrors_;
  std::deque<int> dtrErrors_;
  int dtrAlwaysError_ = 0;
  bool open_ = false;
  std::vector<FakeCall> calls_;
};

}  // namespace rompush::test
