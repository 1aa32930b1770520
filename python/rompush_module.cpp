// rompush._rompush: librompush for Python. The Pythonic layer (exceptions,
// the context manager, keyword arguments) is rompush/__init__.py; this is
// the bridge. A download or a command releases the GIL while it runs; in
// the main thread, Ctrl-C during it stops it at once (the port is released)
// and raises KeyboardInterrupt.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <signal.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "rompush/rompush.h"

namespace py = pybind11;

namespace {

std::thread::id mainThread;
volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
  interrupted = 1;
  rompush::Stop();
}

// While a call runs in the main thread, SIGINT stops the call instead of
// tripping Python's handler; the handler is put back when the call ends.
class InterruptStopsCall {
 public:
  InterruptStopsCall() : active_(std::this_thread::get_id() == mainThread) {
    if (!active_) {
      return;
    }
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_);
  }
  ~InterruptStopsCall() {
    if (active_) {
      sigaction(SIGINT, &previous_, nullptr);
    }
  }
  InterruptStopsCall(const InterruptStopsCall&) = delete;
  InterruptStopsCall& operator=(const InterruptStopsCall&) = delete;

  bool Interrupted() const { return active_ && interrupted != 0; }

 private:
  bool active_;
  struct sigaction previous_ {};
};

// A Python callable called from the call's thread with the GIL taken; an
// exception it raises stops the call and is raised again after it.
class PythonProgress {
 public:
  explicit PythonProgress(py::object callable) : callable_(std::move(callable)) {}

  rompush::ProgressCallback Callback() {
    if (callable_.is_none()) {
      return {};
    }
    return [this](std::int64_t done, std::int64_t total) {
      py::gil_scoped_acquire gil;
      if (error_) {
        return;
      }
      try {
        callable_(done, total);
      } catch (py::error_already_set& e) {
        error_.emplace(std::move(e));
        rompush::Stop();
      }
    };
  }
  void RaiseIfFailed() {
    if (error_) {
      rompush::ClearStop();
      py::error_already_set error = std::move(*error_);
      error_.reset();
      throw error;
    }
  }

 private:
  py::object callable_;
  std::optional<py::error_already_set> error_;
};

// A result for Python: the value, or the Failure object.
template <typename T>
py::object Answer(const rompush::Result<T>& result) {
  if (result) {
    return py::cast(result.Value());
  }
  return py::cast(result.Error());
}

// Runs call without the GIL, Ctrl-C stopping it; a stop that came from
// Ctrl-C is raised as KeyboardInterrupt once the port is released.
template <typename Call>
auto Released(PythonProgress* progress, Call call) {
  InterruptStopsCall interrupt;
  std::optional<decltype(call())> result;
  {
    py::gil_scoped_release release;
    result.emplace(call());
  }
  if (progress != nullptr) {
    progress->RaiseIfFailed();
  }
  if (interrupt.Interrupted()) {
    rompush::ClearStop();
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
  }
  return std::move(*result);
}

rompush::LineOptions::StopBits StopBitsFrom(double stopBits) {
  if (stopBits == 1.0) return rompush::LineOptions::StopBits::One;
  if (stopBits == 1.5) return rompush::LineOptions::StopBits::OneAndHalf;
  if (stopBits == 2.0) return rompush::LineOptions::StopBits::Two;
  throw py::value_error("stop_bits must be 1, 1.5 or 2");
}

}  // namespace

PYBIND11_MODULE(_rompush, m) {
  mainThread = std::this_thread::get_id();
  m.doc() = "librompush: images into VRX1/VRX2 EPROM emulators (use the rompush package)";

  py::class_<rompush::Failure>(m, "Failure")
      .def_readonly("exit_status", &rompush::Failure::ExitStatus)
      .def_readonly("outcome", &rompush::Failure::Outcome)
      .def_readonly("step", &rompush::Failure::Step)
      .def_readonly("report_line", &rompush::Failure::ReportLine)
      .def_readonly("message", &rompush::Failure::Message)
      .def_readonly("diagnostics", &rompush::Failure::Diagnostics);

  py::class_<rompush::Image>(m, "Image")
      .def_property_readonly("file", &rompush::Image::File)
      .def_property_readonly("format", &rompush::Image::Format)
      .def_property_readonly("load_address", &rompush::Image::LoadAddress)
      .def_property_readonly("size", &rompush::Image::Size)
      .def_property_readonly("crc16", &rompush::Image::Crc16)
      .def_property_readonly("runs",
                             [](const rompush::Image& image) {
                               std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
                               for (const rompush::ImageRun& run : image.Runs()) {
                                 runs.emplace_back(run.First, run.Length);
                               }
                               return runs;
                             })
      .def(
          "bytes",
          [](const rompush::Image& image, std::int64_t offset, std::optional<std::int64_t> count) {
            const std::vector<std::uint8_t> bytes =
                image.Bytes(offset, count.value_or(image.Size() - offset));
            return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
          },
          py::arg("offset") = 0, py::arg("count") = py::none());

  py::class_<rompush::LaneResult>(m, "LaneResult")
      .def_readonly("lane", &rompush::LaneResult::Lane)
      .def_readonly("port", &rompush::LaneResult::Port)
      .def_readonly("outcome", &rompush::LaneResult::Outcome)
      .def_readonly("exit_status", &rompush::LaneResult::ExitStatus)
      .def_readonly("report_line", &rompush::LaneResult::ReportLine)
      .def_readonly("bytes_total", &rompush::LaneResult::BytesTotal)
      .def_readonly("bytes_confirmed", &rompush::LaneResult::BytesConfirmed)
      .def_readonly("crc16", &rompush::LaneResult::Crc16)
      .def_readonly("seconds", &rompush::LaneResult::Seconds);

  py::class_<rompush::DownloadResult>(m, "DownloadResult")
      .def_readonly("bytes_confirmed", &rompush::DownloadResult::BytesConfirmed)
      .def_readonly("crc16", &rompush::DownloadResult::Crc16)
      .def_readonly("lanes", &rompush::DownloadResult::Lanes)
      .def_readonly("report", &rompush::DownloadResult::Report);

  py::class_<rompush::FirmwareInformation>(m, "FirmwareInformation")
      .def_readonly("model", &rompush::FirmwareInformation::Model)
      .def_readonly("date", &rompush::FirmwareInformation::Date)
      .def_readonly("time", &rompush::FirmwareInformation::Time)
      .def_readonly("version", &rompush::FirmwareInformation::Version)
      .def_readonly("is_vrx2", &rompush::FirmwareInformation::IsVrx2);

  py::class_<rompush::CommandResult>(m, "CommandResult")
      .def_readonly("firmware", &rompush::CommandResult::Firmware)
      .def_readonly("status", &rompush::CommandResult::Status)
      .def_readonly("report", &rompush::CommandResult::Report);

  m.def(
      "load_image",
      [](const std::string& file, std::optional<std::uint32_t> binaryStart) {
        return Answer(Released(nullptr, [&] { return rompush::LoadImage(file, binaryStart); }));
      },
      py::arg("file"), py::arg("binary_start") = py::none());

  m.def("image_map", &rompush::ImageMap, py::arg("image"), py::arg("lanes") = 1,
        py::arg("lane") = py::none());

  py::class_<rompush::Emulator>(m, "Emulator")
      .def_static(
          "open",
          [](const std::vector<std::string>& ports, int baud, double stopBits, int timeoutMs,
             const std::string& tlsCa, const std::string& tlsCert, const std::string& tlsKey) {
            rompush::LineOptions line;
            line.BitRate = baud;
            line.Stop = StopBitsFrom(stopBits);
            line.ConfirmationTimeoutMs = timeoutMs;
            line.TlsCa = tlsCa;
            line.TlsCert = tlsCert;
            line.TlsKey = tlsKey;
            return Answer(rompush::Emulator::Open(ports, line));
          },
          py::arg("ports"), py::arg("baud"), py::arg("stop_bits"), py::arg("timeout_ms"),
          py::arg("tls_ca"), py::arg("tls_cert"), py::arg("tls_key"))
      .def_property_readonly("ports", &rompush::Emulator::Ports)
      .def(
          "download",
          [](const rompush::Emulator& emulator, const rompush::Image& image,
             std::optional<int> epromType, bool block, bool verify, std::optional<int> sramBank,
             std::optional<int> resetTime, int lanes, std::optional<int> lane, py::object progress,
             bool console) {
            PythonProgress told(std::move(progress));
            rompush::DownloadOptions options;
            options.EpromType = epromType;
            options.Block = block;
            options.Verify = verify;
            options.SramBank = sramBank;
            options.ResetTime = resetTime;
            options.Lanes = lanes;
            options.Lane = lane;
            options.Progress = told.Callback();
            options.Show = console ? rompush::Console::Show : rompush::Console::Quiet;
            return Answer(Released(&told, [&] { return emulator.Download(image, options); }));
          },
          py::arg("image"), py::arg("eprom_type"), py::arg("block"), py::arg("verify"),
          py::arg("sram_bank"), py::arg("reset_time"), py::arg("lanes"), py::arg("lane"),
          py::arg("progress"), py::arg("console"))
      .def(
          "command",
          [](const rompush::Emulator& emulator, bool reset, std::optional<int> relay,
             std::optional<int> bank, std::optional<int> resetTime, bool console) {
            rompush::CommandOptions options;
            options.ResetPulse = reset;
            options.RelayValue = relay;
            options.MirrorBank = bank;
            options.ResetTime = resetTime;
            options.Show = console ? rompush::Console::Show : rompush::Console::Quiet;
            return Answer(Released(nullptr, [&] { return emulator.Command(options); }));
          },
          py::arg("reset"), py::arg("relay"), py::arg("bank"), py::arg("reset_time"),
          py::arg("console"));

  m.def("stop", &rompush::Stop);
  m.def("clear_stop", &rompush::ClearStop);
  m.def("version", &rompush::Version);
}
