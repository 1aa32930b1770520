#include "emulator/sequence_outcome.h"

namespace rompush {

std::string_view SequenceEndName(SequenceEnd end) {
  switch (end) {
    case SequenceEnd::Complete:
      return "complete";
    case SequenceEnd::Failed:
      return "failed";
    case SequenceEnd::Aborted:
      return "aborted";
    case SequenceEnd::Interrupted:
      return "interrupted";
    case SequenceEnd::Held:
      return "held";
  }
  return "failed";
}

std::string_view SequenceStepName(SequenceStep step) {
  switch (step) {
    case SequenceStep::None:
      return "";
    case SequenceStep::Open:
      return "open";
    case SequenceStep::Identify:
      return "identify";
    case SequenceStep::Configure:
      return "configure";
    case SequenceStep::Transfer:
      return "transfer";
    case SequenceStep::Verify:
      return "verify";
    case SequenceStep::Start:
      return "start";
    case SequenceStep::ResetPulse:
      return "reset pulse";
  }
  return "";
}

}  // namespace rompush
