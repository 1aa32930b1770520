// vrxsim: a VRX1/VRX2 EPROM emulator played on a pseudo-terminal, so that
// rompush can run end to end without hardware.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "crc16_arc.h"
#include "emulator_model.h"
#include "pty_line.h"
#include "sim_loop.h"
#include "sim_options.h"
#include "sim_record.h"

namespace {

using namespace rompush::vrxsim;

int PrintFileCrc(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vrxsim: cannot read %s\n", path.c_str());
    return 1;
  }
  // Without the extra parentheses around the first iterator this line would declare a function.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Crc16Arc crc;
  crc.Add(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  std::printf("%04X\n", static_cast<unsigned>(crc.Value()));
  return 0;
}

bool SaveImage(const std::string& path, const std::vector<std::uint8_t>& image) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
  // Closed before the test, because buffered bytes may fail only when they are written out. A
  // failed open ends up as false too.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  SimOptions options;
  std::string error;
  if (!ParseSimOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "vrxsim: %s\n%s", error.c_str(), kSimUsage);
    return 2;
  }
  if (options.Help) {
    std::fputs(kSimUsage, stdout);
    return 0;
  }
  if (options.Version) {
    std::printf("vrxsim %s\n", VRXSIM_VERSION);
    return 0;
  }
  if (!options.CrcFile.empty()) return PrintFileCrc(options.CrcFile);
  signal(SIGPIPE, SIG_IGN);

  PtyLine pty;
  if (!pty.Open(error) || (options.Lock && !pty.Lock(error))) {
    std::fprintf(stderr, "vrxsim: %s\n", error.c_str());
    return 1;
  }
  TrafficLog log(!options.RecordPath.empty());
  EmulatorAnswers answers{options.Firmware, options.Crystal, options.Status};
  answers.FirmwareEnd = options.AnswerEnd + (options.FirmwareCrLf ? "\n" : "") + options.AnswerSuffix;
  answers.OtherEnd = options.AnswerEnd + options.AnswerSuffix;
  EmulatorModel model(answers, options.Faults, options.HangUpAfter, log);
  model.AnnounceFaults(options.AnnounceFaults);
  LineFacts line;
  line.Model = options.Model;
  line.Port = pty.PortName();
  LoopSettings settings;
  settings.ExitAfterClose = options.ExitAfterClose;
  settings.Stale = options.Stale;
  settings.LineRate = options.LineRate;
  settings.RateMismatch = options.RateMismatch;
  settings.RecordWire = options.RecordWire;
  if (options.LineRate > 0) {
    settings.CharTime = std::chrono::nanoseconds(
        (std::uint64_t{options.CharBits} * 1000000000U + options.LineRate / 2) / options.LineRate);
  }

  const auto announce = [&line] {
    std::printf("%s\n", line.Port.c_str());
    std::fflush(stdout);
  };
  if (!RunLoop(pty, model, log, settings, line, announce, error)) {
    std::fprintf(stderr, "vrxsim: %s\n", error.c_str());
    return 1;
  }
  int status = 0;
  if (!options.RecordPath.empty() && !WriteRecord(options.RecordPath, line, model.Facts(), log)) {
    std::fprintf(stderr, "vrxsim: cannot write %s\n", options.RecordPath.c_str());
    status = 1;
  }
  if (!options.SavePath.empty() && !SaveImage(options.SavePath, model.Image())) {
    std::fprintf(stderr, "vrxsim: cannot write %s\n", options.SavePath.c_str());
    status = 1;
  }
  return status;
}
