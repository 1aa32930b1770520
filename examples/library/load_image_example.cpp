// Loads an image and downloads it into the emulator on a port, with a
// progress line of its own: librompush from a program of your own.
//   load_image_example FILE PORT
#include <rompush/rompush.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: load_image_example FILE PORT\n");
    return 2;
  }
  const rompush::Result<rompush::Image> image = rompush::LoadImage(argv[1]);
  if (!image) {
    std::fprintf(stderr, "%s\n", image.Error().Message.c_str());
    return image.Error().ExitStatus;
  }
  const rompush::Result<rompush::Emulator> emulator = rompush::Emulator::Open({argv[2]});
  if (!emulator) {
    std::fprintf(stderr, "%s\n", emulator.Error().Message.c_str());
    return emulator.Error().ExitStatus;
  }
  rompush::DownloadOptions options;
  options.EpromType = 6;
  options.Block = true;
  options.Progress = [](std::int64_t done, std::int64_t total) {
    std::fprintf(stderr, "\r%lld / %lld bytes", static_cast<long long>(done),
                 static_cast<long long>(total));
  };
  const rompush::Result<rompush::DownloadResult> done =
      emulator.Value().Download(image.Value(), options);
  std::fprintf(stderr, "\n");
  if (!done) {
    std::fprintf(stderr, "%s: %s\n", done.Error().ReportLine.c_str(), done.Error().Message.c_str());
    return done.Error().ExitStatus;
  }
  // One port: the CRC it sent is the whole image's.
  std::printf("%lld bytes, CRC16 %04X\n", static_cast<long long>(done.Value().BytesConfirmed),
              static_cast<unsigned>(done.Value().Crc16.value_or(image.Value().Crc16())));
  return 0;
}
