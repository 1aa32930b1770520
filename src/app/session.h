// A session: one emulator on its port, or one per byte lane, with the line
// settings, a link for each port and the stop of its calls. Every front end
// runs its downloads and commands through a session: the program one per
// run, the library one per Emulator. Each call is its own sequence on the
// line, as one run of the program is; a session that holds its ports keeps
// them open from Open to Close (a network port connects, negotiates and
// shakes hands once), so that DTR and RTS stay as opening set them and other
// programs find the port busy.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "app/exit_status.h"
#include "app/run_record.h"
#include "base/stop_request.h"
#include "console/transcript.h"
#include "emulator/sequence_settings.h"
#include "image/byte_lanes.h"
#include "image/image_buffer.h"
#include "link/line_settings.h"
#include "link/link_trace.h"
#include "link/port_spec.h"

namespace rompush {

class EmulatorLink;

class Session {
 public:
  // holdPorts: the ports stay open between calls (the library); otherwise
  // each sequence opens and closes its port, as the program does.
  Session(PortList ports, const LineSettings& line, bool holdPorts);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const PortList& Ports() const { return ports_; }

  // Opens every port now (the library's Open): the first one that fails is
  // a lane of record, with its report line and the reason; the others are
  // closed again.
  ModeResult Open(RunRecord& record);
  // Closes every port; a call that runs is stopped first. Calls after it
  // fail (Closed()).
  void Close();
  bool Closed() const;

  // The download of image: one port takes all of it, or with lanes.Count >
  // 1 its lane lanes.Lane; a port list takes lane K to port K, all at once.
  // listener hears what the run says as it goes (the lanes' reports after
  // they all ended) and its progress.
  ModeResult Download(const DownloadSettings& settings, const SparseImageBuffer& image,
                      const ByteLanes& lanes, RunRecord& record, TranscriptListener& listener);
  // The command sequence to the (one) port.
  ModeResult Command(const CommandSettings& settings, RunRecord& record,
                     TranscriptListener& listener);

  // The trace of the line for every call from now on, and for opening and
  // closing the ports it holds (null: none); each line of a port list's
  // lane is marked with the lane. A call's own settings.Trace takes its
  // place for that call. trace must outlive the session.
  void SetTrace(LinkTrace* trace);

  // Stops the call that runs, from any thread; it fails as interrupted and
  // the session's next call runs again. Without a call running: nothing.
  void Stop();
  // The stop of the call that runs, for a signal handler of a front end
  // (StopSource::Request is safe there).
  StopSource& Stopper() { return stop_; }

 private:
  class Call;

  // The ports of lanes that failed or were stopped are closed, so that the
  // next call opens them anew.
  void ReleaseBroken(const RunRecord& record);
  // Closes port k, its closing in the trace.
  void Release(std::size_t k);
  LinkTrace* TraceOf(std::size_t k) const;

  PortList ports_;
  LineSettings line_;
  std::vector<std::unique_ptr<EmulatorLink>> links_;
  LinkTrace* trace_ = nullptr;
  std::vector<std::unique_ptr<LaneTrace>> laneTraces_;  // one per link of a port list
  StopSource stop_;
  std::mutex callMutex_;   // one call at a time
  mutable std::mutex stateMutex_;  // running_ and closed_
  bool running_ = false;
  bool closed_ = false;
};

}  // namespace rompush
