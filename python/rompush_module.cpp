// rompush._rompush: librompush for Python. The Pythonic layer (exceptions,
// the context manager, keyword arguments and their types) is
// rompush/__init__.py; this is the bridge. A call releases the GIL while it
// runs; in the main thread, Ctrl-C during it stops it at once (the port
// stays with its session) and raises KeyboardInterrupt. A Python callable
// that raises (progress, an observer's) stops only its own call, and its
// exception is raised again when the call has ended.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <signal.h>

#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "rompush/rompush.h"

namespace py = pybind11;

namespace {

// The thread that imported the module; the module's init sets it. Calls from any other thread
// leave SIGINT as it is.
std::thread::id mainThread;
// Written in the signal handler and read after the call, hence volatile sig_atomic_t. It is shared
// by the process, so it tells that Ctrl-C came but not which call it was for.
volatile sig_atomic_t interrupted = 0;

// Runs as a signal handler, so it touches no Python object and takes no GIL: it only sets the flag
// and calls rompush::Stop, which may be called from a handler. KeyboardInterrupt is raised later,
// by Released.
void OnInterrupt(int) {
  interrupted = 1;
  rompush::Stop();
}

// While a call runs in the main thread, SIGINT stops the call instead of
// tripping Python's handler; the handler is put back when the call ends.
class InterruptStopsCall {
 public:
  // A signal's handler belongs to the whole process, not to a thread. If calls in several threads
  // swapped it, overlapping saves and restores could leave OnInterrupt installed for good, so only
  // the main thread does.
  InterruptStopsCall() : active_(std::this_thread::get_id() == mainThread) {
    if (!active_) {
      return;
    }
    // Cleared before the handler goes in: the other way round, a Ctrl-C arriving between the two
    // steps would be wiped out. It also drops the flag left by an earlier call.
    interrupted = 0;
    struct sigaction action {};
    // The flags stay zero, so SA_RESTART is not set and a blocking system call can return with
    // EINTR instead of going on waiting.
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

  // The test of active_ matters because the flag is global: a call in another thread must not take
  // the main thread's Ctrl-C for its own.
  bool Interrupted() const { return active_ && interrupted != 0; }

 private:
  bool active_;
  struct sigaction previous_ {};
};

// The Python callables of one call (progress) or of a session (the
// observer's), called from the call's thread with the GIL taken. The first
// exception one raises stops the call of its own session and is kept to be
// raised after it.
class PythonCallbacks {
 public:
  // The pointer is not owned, so the Emulator must stay where it is for as long as callables can
  // run. Until it is set, a callable that raises has its exception kept but stops nothing.
  void SetEmulator(const rompush::Emulator* emulator) { emulator_ = emulator; }

  // Calls f(args...) unless a callable failed already.
  template <typename... Args>
  void Call(const py::object& f, Args&&... args) {
    // Needs no GIL, since it only compares the object with None. An observer without this callable
    // thus costs the running call no wait for the interpreter.
    if (f.is_none()) {
      return;
    }
    // The call runs with the GIL released, and trace lines may come from several lane threads.
    // Taking it here allows the use of Python objects and also lets one thread at a time reach
    // error_.
    py::gil_scoped_acquire gil;
    if (error_) {
      return;
    }
    try {
      f(std::forward<Args>(args)...);
    } catch (py::error_already_set& e) {
      // The exception must not travel up through the library that made the callback, so it is kept
      // here. Once it is set, later callbacks return early, and the first error is the one
      // reported.
      error_.emplace(std::move(e));
      if (emulator_ != nullptr) {
        emulator_->Stop();
      }
    }
  }
  // Must be called with the GIL held, because it moves and throws a Python exception.
  void RaiseIfFailed() {
    if (error_) {
      py::error_already_set error = std::move(*error_);
      // Emptied before the throw because a session's observer keeps this object from call to call:
      // an error left here would silence its callables and be raised again after the next call.
      error_.reset();
      throw error;
    }
  }

 private:
  const rompush::Emulator* emulator_ = nullptr;
  std::optional<py::error_already_set> error_;
};

// The session's observer: four optional callables.
class PythonObserver final : public rompush::Observer {
 public:
  PythonObserver(py::object reportLine, py::object diagnostic, py::object progress,
                 py::object trace)
      : reportLine_(std::move(reportLine)),
        diagnostic_(std::move(diagnostic)),
        progress_(std::move(progress)),
        trace_(std::move(trace)) {}
  ~PythonObserver() override {
    // Members are destroyed after this body, when gil is already gone. Replacing the callables
    // with None here drops the references to them while the GIL is still held.
    py::gil_scoped_acquire gil;
    reportLine_ = py::none();
    diagnostic_ = py::none();
    progress_ = py::none();
    trace_ = py::none();
  }

  void ReportLine(const std::string& line) override { calls_.Call(reportLine_, line); }
  void Diagnostic(const std::string& line) override { calls_.Call(diagnostic_, line); }
  void Progress(std::int64_t done, std::int64_t total) override {
    calls_.Call(progress_, done, total);
  }
  // From the thread of the exchange (a lane's, with lanes), the GIL taken.
  void Trace(const std::string& line) override { calls_.Call(trace_, line); }
  // Lets Session hand the observer's callbacks to Released, which raises their kept exception, and
  // lets open give them their Emulator.
  PythonCallbacks& Calls() { return calls_; }

 private:
  py::object reportLine_, diagnostic_, progress_, trace_;
  PythonCallbacks calls_;
};

// An Emulator with its observer, which lives as long as it does.
struct Session {
  // Declared before Emulator on purpose: members are destroyed in reverse order, so the Emulator
  // goes first and never outlives the observer it reports to.
  std::unique_ptr<PythonObserver> Watcher;
  // Optional because the Session is created first: opening the ports already needs the Watcher,
  // and the Emulator exists only once that has succeeded.
  std::optional<rompush::Emulator> Emulator;
};

// A result for Python: the value, or the Failure object.
template <typename T>
py::object Answer(rompush::Result<T> result) {
  // Needs the GIL, as py::cast creates Python objects. A Failure is returned as an ordinary object
  // and not raised, so the Python caller has to tell it from a value.
  if (result) {
    return py::cast(std::move(result.Value()));
  }
  return py::cast(result.Error());
}

// Runs call without the GIL, Ctrl-C stopping it; a stop that came from
// Ctrl-C is raised as KeyboardInterrupt once the call has ended, and an
// exception of a callable as itself.
template <typename Call>
auto Released(std::initializer_list<PythonCallbacks*> callbacks, Call call) {
  // Constructed first and so destroyed last: the old SIGINT handler comes back on every way out,
  // the throws below included.
  InterruptStopsCall interrupt;
  // Lives outside the block so that the result outlasts the GIL's release. It is an optional
  // because Result has no default constructor to start from.
  std::optional<decltype(call())> result;
  {
    // From here to the end of the block, call must not touch Python objects except through
    // PythonCallbacks, which takes the GIL itself. The block's end takes the GIL back, even when
    // call throws.
    py::gil_scoped_release release;
    result.emplace(call());
  }
  // Goes in list order, and the first kept exception ends the loop: for a download, the progress
  // callable's comes before the observer's. Null entries stand for a session without an observer.
  for (PythonCallbacks* told : callbacks) {
    if (told != nullptr) {
      told->RaiseIfFailed();
    }
  }
  if (interrupt.Interrupted()) {
    // A stop request holds until it is cleared, so without this every later call in the process
    // would fail as interrupted too.
    rompush::ClearStop();
    // The Python error has to be set before error_already_set is constructed, because its
    // constructor picks up the error that is current.
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
  }
  return std::move(*result);
}

rompush::LineOptions::StopBits StopBitsFrom(double stopBits) {
  // 1.0 and 1.5 are exact in binary floating point, so comparing with == is reliable here. Every
  // other value, 2.0 included, gives Two.
  if (stopBits == 1.0) return rompush::LineOptions::StopBits::One;
  if (stopBits == 1.5) return rompush::LineOptions::StopBits::OneAndHalf;
  return rompush::LineOptions::StopBits::Two;
}

std::string Name(rompush::Outcome outcome) { return std::string(rompush::OutcomeName(outcome)); }
std::string Name(rompush::Step step) { return std::string(rompush::StepName(step)); }

// Goes through Python's own repr, so quotes, backslashes and control characters in a port or file
// name come out escaped as in a Python literal. Needs the GIL.
std::string Quoted(const std::string& text) { return py::repr(py::str(text)).cast<std::string>(); }

std::string Crc(const std::optional<std::uint16_t>& crc) {
  if (!crc) {
    return "None";
  }
  // Room for "0x", four digits and the terminating zero, seven characters in all. A CRC of 0x1F
  // becomes "0x001F".
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", *crc);
  return text;
}

}  // namespace

PYBIND11_MODULE(_rompush, m) {
  // Runs once, at import, before any call can be made; InterruptStopsCall compares each calling
  // thread with this one.
  mainThread = std::this_thread::get_id();
  m.doc() = "librompush: images into VRX1/VRX2 EPROM emulators (use the rompush package)";

  // Outcome and Step reach Python as their names, so no enum type is registered. An empty optional
  // reads as None, and a vector member is converted to a new list on each access, so changing that
  // list does not change the result.
  py::class_<rompush::LaneResult>(m, "LaneResult")
      .def_readonly("lane", &rompush::LaneResult::Lane)
      .def_readonly("port", &rompush::LaneResult::Port)
      .def_property_readonly("outcome", [](const rompush::LaneResult& r) { return Name(r.Outcome); })
      .def_property_readonly("step", [](const rompush::LaneResult& r) { return Name(r.Step); })
      .def_readonly("exit_status", &rompush::LaneResult::ExitStatus)
      .def_readonly("report_line", &rompush::LaneResult::ReportLine)
      .def_readonly("where", &rompush::LaneResult::Where)
      .def_readonly("bytes_total", &rompush::LaneResult::BytesTotal)
      .def_readonly("bytes_confirmed", &rompush::LaneResult::BytesConfirmed)
      .def_readonly("crc16", &rompush::LaneResult::Crc16)
      .def_readonly("seconds", &rompush::LaneResult::Seconds)
      .def_readonly("diagnostics", &rompush::LaneResult::Diagnostics)
      .def("__repr__", [](const rompush::LaneResult& r) {
        return "LaneResult(lane=" + std::to_string(r.Lane) + ", port=" + Quoted(r.Port) +
               ", outcome=" + Quoted(Name(r.Outcome)) + ", bytes_confirmed=" +
               std::to_string(r.BytesConfirmed) + "/" + std::to_string(r.BytesTotal) +
               ", crc16=" + Crc(r.Crc16) + ", report_line=" + Quoted(r.ReportLine) + ")";
      });

  // Registered so that Answer and Session.open can cast a Failure; py::cast fails for a class
  // pybind11 does not know.
  py::class_<rompush::Failure>(m, "Failure")
      .def_readonly("exit_status", &rompush::Failure::ExitStatus)
      .def_property_readonly("outcome", [](const rompush::Failure& f) { return Name(f.Outcome); })
      .def_property_readonly("step", [](const rompush::Failure& f) { return Name(f.Step); })
      .def_readonly("lane", &rompush::Failure::Lane)
      .def_readonly("port", &rompush::Failure::Port)
      .def_readonly("report_line", &rompush::Failure::ReportLine)
      .def_readonly("where", &rompush::Failure::Where)
      .def_readonly("message", &rompush::Failure::Message)
      .def_readonly("diagnostics", &rompush::Failure::Diagnostics)
      .def_readonly("lanes", &rompush::Failure::Lanes);

  py::class_<rompush::Image>(m, "Image")
      .def_property_readonly("file", &rompush::Image::File)
      .def_property_readonly("format", &rompush::Image::Format)
      .def_property_readonly("load_address", &rompush::Image::LoadAddress)
      .def_property_readonly("size", &rompush::Image::Size)
      .def_property_readonly("crc16", &rompush::Image::Crc16)
      .def_property_readonly("_runs",
                             [](const rompush::Image& image) {
                               // ImageRun is not registered with pybind11, so each run goes out as
                               // a (first, length) tuple.
                               std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
                               for (const rompush::ImageRun& run : image.Runs()) {
                                 runs.emplace_back(run.First, run.Length);
                               }
                               return runs;
                             })
      .def(
          "bytes",
          [](const rompush::Image& image, std::int64_t offset, std::optional<std::int64_t> count) {
            // Without a count, everything from offset to the end is asked for: with a size of 1000
            // and an offset of 200, that is 800 bytes.
            const std::vector<std::uint8_t> bytes =
                image.Bytes(offset, count.value_or(image.Size() - offset));
            // Built by hand because a returned vector would become a list of integers. py::bytes
            // copies the data, so the local vector may go.
            return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
          },
          py::arg("offset") = 0, py::arg("count") = py::none())
      .def("__repr__", [](const rompush::Image& image) {
        char address[16];
        std::snprintf(address, sizeof address, "0x%08X", image.LoadAddress());
        return "Image(file=" + Quoted(image.File()) + ", format=" + Quoted(image.Format()) +
               ", load_address=" + address + ", size=" + std::to_string(image.Size()) +
               ", crc16=" + Crc(image.Crc16()) + ", runs=" + std::to_string(image.Runs().size()) +
               ")";
      });

  py::class_<rompush::DownloadResult>(m, "DownloadResult")
      .def_readonly("bytes_confirmed", &rompush::DownloadResult::BytesConfirmed)
      .def_readonly("crc16", &rompush::DownloadResult::Crc16)
      .def_readonly("lanes", &rompush::DownloadResult::Lanes)
      .def_readonly("report", &rompush::DownloadResult::Report)
      .def_readonly("diagnostics", &rompush::DownloadResult::Diagnostics)
      .def("__repr__", [](const rompush::DownloadResult& r) {
        return "DownloadResult(bytes_confirmed=" + std::to_string(r.BytesConfirmed) +
               ", crc16=" + Crc(r.Crc16) + ", lanes=" + std::to_string(r.Lanes.size()) +
               ", diagnostics=" + std::to_string(r.Diagnostics.size()) + ")";
      });

  py::class_<rompush::FirmwareInformation>(m, "FirmwareInformation")
      .def_readonly("model", &rompush::FirmwareInformation::Model)
      .def_readonly("date", &rompush::FirmwareInformation::Date)
      .def_readonly("time", &rompush::FirmwareInformation::Time)
      .def_readonly("version", &rompush::FirmwareInformation::Version)
      .def_readonly("is_vrx2", &rompush::FirmwareInformation::IsVrx2)
      .def("__repr__", [](const rompush::FirmwareInformation& f) {
        return "FirmwareInformation(model=" + Quoted(f.Model) + ", date=" + Quoted(f.Date) +
               ", time=" + Quoted(f.Time) + ", version=" + Quoted(f.Version) +
               ", is_vrx2=" + (f.IsVrx2 ? "True" : "False") + ")";
      });

  py::class_<rompush::CommandResult>(m, "CommandResult")
      .def_readonly("firmware", &rompush::CommandResult::Firmware)
      .def_readonly("status", &rompush::CommandResult::Status)
      .def_readonly("report", &rompush::CommandResult::Report)
      .def_readonly("diagnostics", &rompush::CommandResult::Diagnostics)
      .def_readonly("lanes", &rompush::CommandResult::Lanes)
      .def("__repr__", [](const rompush::CommandResult& r) {
        // Casting the firmware lets the __repr__ registered for FirmwareInformation write the
        // nested part; after a reset pulse there is none and "None" is printed.
        return "CommandResult(firmware=" +
               (r.Firmware ? py::repr(py::cast(*r.Firmware)).cast<std::string>() : "None") +
               ", status=" + Quoted(r.Status) + ")";
      });

  m.def(
      "load_image",
      [](const std::string& file, std::optional<std::uint32_t> binaryStart) {
        // No callables take part, so the callback list is empty and only Ctrl-C can raise here.
        // Answer runs after Released has returned, with the GIL held again.
        return Answer(Released({}, [&] { return rompush::LoadImage(file, binaryStart); }));
      },
      py::arg("file"), py::arg("binary_start") = py::none());

  m.def(
      "image_map",
      [](const rompush::Image& image, int lanes, std::optional<int> lane) {
        return Answer(rompush::ImageMap(image, lanes, lane));
      },
      py::arg("image"), py::arg("lanes") = 1, py::arg("lane") = py::none());

  py::class_<Session>(m, "Session")
      .def_static(
          "open",
          [](const std::vector<std::string>& ports, int baud, double stopBits, int timeoutMs,
             const std::string& tlsCa, const std::string& tlsCert, const std::string& tlsKey,
             py::object onReportLine, py::object onDiagnostic, py::object onProgress,
             const std::string& traceFile, py::object onTrace) -> py::object {
            rompush::LineOptions line;
            line.BitRate = baud;
            line.Stop = StopBitsFrom(stopBits);
            line.ConfirmationTimeoutMs = timeoutMs;
            line.TlsCa = tlsCa;
            line.TlsCert = tlsCert;
            line.TlsKey = tlsKey;
            line.TraceFile = traceFile;
            auto session = std::make_unique<Session>();
            // With no callable given, no observer is made: the library gets a null pointer and a
            // call never has to take the GIL to report.
            if (!onReportLine.is_none() || !onDiagnostic.is_none() || !onProgress.is_none() ||
                !onTrace.is_none()) {
              session->Watcher = std::make_unique<PythonObserver>(
                  std::move(onReportLine), std::move(onDiagnostic), std::move(onProgress),
                  std::move(onTrace));
            }
            PythonCallbacks* told = session->Watcher ? &session->Watcher->Calls() : nullptr;
            // The observer already hears the opening but has no Emulator to stop yet. If one of
            // its callables raises now, the opening runs to its end and Released raises the
            // exception afterwards.
            rompush::Result<rompush::Emulator> opened = Released(
                {told}, [&] { return rompush::Emulator::Open(ports, line, session->Watcher.get()); });
            if (!opened) {
              return py::cast(opened.Error());
            }
            session->Emulator.emplace(std::move(opened.Value()));
            if (told != nullptr) {
              // Only after emplace, as the pointer goes into the Session's own optional. It stays
              // valid when the unique_ptr is moved into Python below, since the Session itself
              // does not move.
              told->SetEmulator(&*session->Emulator);
            }
            return py::cast(std::move(session));
          },
          py::arg("ports"), py::arg("baud"), py::arg("stop_bits"), py::arg("timeout_ms"),
          py::arg("tls_ca"), py::arg("tls_cert"), py::arg("tls_key"), py::arg("on_report_line"),
          py::arg("on_diagnostic"), py::arg("on_progress"), py::arg("trace_file") = "",
          py::arg("on_trace") = py::none())
      .def_property_readonly("ports", [](const Session& s) { return s.Emulator->Ports(); })
      .def_property_readonly("is_open", [](const Session& s) { return s.Emulator->IsOpen(); })
      .def("stop", [](const Session& s) { s.Emulator->Stop(); })
      .def("close",
           [](const Session& s) {
             // Close first stops a call running in another thread, and that call needs the GIL for
             // its callbacks and to return to Python. Holding it here could leave both waiting for
             // each other.
             py::gil_scoped_release release;
             s.Emulator->Close();
           })
      .def(
          "download",
          [](Session& s, const rompush::Image& image, std::optional<int> epromType, bool block,
             bool verify, std::optional<int> sramBank, std::optional<int> resetTime,
             std::optional<int> lanes, std::optional<int> lane, py::object progress, bool console) {
            // The progress callable's errors belong to this one call, so they get an object of
            // their own; the observer's stay with the session.
            PythonCallbacks told;
            told.SetEmulator(&*s.Emulator);
            rompush::DownloadOptions options;
            options.EpromType = epromType;
            options.Block = block;
            options.Verify = verify;
            options.SramBank = sramBank;
            options.ResetTime = resetTime;
            options.Lanes = lanes;
            options.Lane = lane;
            if (!progress.is_none()) {
              // Captured by reference, so copying the std::function without the GIL changes no
              // Python reference count. Both objects outlive the call, and progress is not
              // reported after it has returned.
              options.Progress = [&told, &progress](std::int64_t done, std::int64_t total) {
                told.Call(progress, done, total);
              };
            }
            options.Show = console ? rompush::Console::Show : rompush::Console::Quiet;
            PythonCallbacks* watched = s.Watcher ? &s.Watcher->Calls() : nullptr;
            return Answer(
                Released({&told, watched}, [&] { return s.Emulator->Download(image, options); }));
          },
          py::arg("image"), py::arg("eprom_type"), py::arg("block"), py::arg("verify"),
          py::arg("sram_bank"), py::arg("reset_time"), py::arg("lanes"), py::arg("lane"),
          py::arg("progress"), py::arg("console"))
      .def(
          "command",
          [](Session& s, bool reset, std::optional<int> relay, std::optional<int> bank,
             std::optional<int> resetTime, bool console) {
            rompush::CommandOptions options;
            options.ResetPulse = reset;
            options.RelayValue = relay;
            options.MirrorBank = bank;
            options.ResetTime = resetTime;
            options.Show = console ? rompush::Console::Show : rompush::Console::Quiet;
            PythonCallbacks* watched = s.Watcher ? &s.Watcher->Calls() : nullptr;
            // Commands have no progress callable, so the observer's callbacks are the only ones
            // whose exception can surface here.
            return Answer(Released({watched}, [&] { return s.Emulator->Command(options); }));
          },
          py::arg("reset"), py::arg("relay"), py::arg("bank"), py::arg("reset_time"),
          py::arg("console"));

  // Unlike Session.stop, this stops the calls of every session and holds until clear_stop. Another
  // Python thread can reach it during a call because Released gives up the GIL.
  m.def("stop", &rompush::Stop);
  m.def("clear_stop", &rompush::ClearStop);
  m.def("version", &rompush::Version);
}
