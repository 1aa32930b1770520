// What a step of the run says, kept as values: the lines of the report in
// their order (boxed lines, star lines, report text) and the diagnostics for
// people among them. The layers below app/ never print: they append to the
// transcript their caller gives them, and app/ renders it (the console
// renderer writes it to stdout and stderr; the run's record keeps it).
//
// A transcript may have a listener that hears every line as it is added and
// the progress of a transfer, so that a person sees the run as it goes; the
// progress is only shown, never kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rompush {

enum class LineKind : std::uint8_t {
  Boxed,       // "* text *": the text, cut to the box when rendered
  Star,        // the star line
  Closing,     // the star line, then an empty line
  Text,        // report text as it stands (output of our own long options)
  Diagnostic,  // one line for people, without "rompush: "
};

struct TranscriptLine {
  LineKind Kind = LineKind::Boxed;
  std::string Text;

  bool operator==(const TranscriptLine&) const = default;
};

class TranscriptListener {
 public:
  virtual ~TranscriptListener() = default;
  virtual void Heard(const TranscriptLine& line) = 0;
  // True when a progress line would be seen by anyone.
  virtual bool ShowsProgress() const { return false; }
  // A transfer has sent of total bytes; line is its text for a person.
  virtual void TransferProgress(std::int64_t sent, std::int64_t total, std::string_view line) {
    (void)sent;
    (void)total;
    (void)line;
  }
  // A step that waits in one piece (verify).
  virtual void StepProgress(std::string_view line) { (void)line; }
  virtual void ClearProgress() {}
};

class Transcript {
 public:
  Transcript() = default;
  explicit Transcript(TranscriptListener* listener) : listener_(listener) {}

  void Boxed(std::string text) { Add(LineKind::Boxed, std::move(text)); }
  void Star() { Add(LineKind::Star, {}); }
  void Closing() { Add(LineKind::Closing, {}); }
  void Text(std::string text) { Add(LineKind::Text, std::move(text)); }
  void Diagnostic(std::string line) { Add(LineKind::Diagnostic, std::move(line)); }
  // A line said elsewhere, said here again.
  void Say(const TranscriptLine& line) { Add(line.Kind, line.Text); }

  const std::vector<TranscriptLine>& Lines() const { return lines_; }
  // The listener of the live view, or null.
  TranscriptListener* Listener() const { return listener_; }
  void SetListener(TranscriptListener* listener) { listener_ = listener; }

  // The first diagnostic, empty when there is none.
  std::string FirstDiagnostic() const;
  // Every diagnostic, in order.
  std::vector<std::string> Diagnostics() const;

 private:
  void Add(LineKind kind, std::string text);

  std::vector<TranscriptLine> lines_;
  TranscriptListener* listener_ = nullptr;
};

}  // namespace rompush
