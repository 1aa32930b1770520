/*
 * Answers the page's requests: Handle picks a method by path and method, which checks the body or
 * query and replies in JSON, apart from page files and traces. Images arrive by Upload or
 * ImageAtPath, are stored by Held under a number, and are found again by Map and Download.
 * Downloads and commands become runs in jobs_, whose number the page then uses to ask for status
 * and trace or to stop them. A watch in watches_ starts such runs by itself at each save. The
 * mutex covers the held images and the counters, and is not kept while files are loaded.
 */
#include "serve/page_api.h"

#include <charconv>
#include <fstream>
#include <system_error>

#include "app/image_map_svg.h"
#include "link/port_diagnosis.h"
#include "link/serial_port_list.h"
#include "serve/page_files.h"

namespace rompush {
namespace {

using Json = nlohmann::json;

// Images held for the page; the oldest go first.
constexpr std::size_t kImagesHeld = 16;

// File names and messages can hold bytes that are not UTF-8; with the replace handler dump
// substitutes them, where the default would throw.
WebAnswer JsonAnswer(const Json& value, int status = 200) {
  WebAnswer answer;
  answer.Status = status;
  answer.Body = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return answer;
}

// The body as a JSON object; false (with the answer to give) when it is none.
bool ParseBody(const WebRequest& request, Json& body, WebAnswer& refusal) {
  // With exceptions turned off a syntax error yields a discarded value. Arrays and bare values
  // parse but are refused too, since the field readers below look up keys.
  body = Json::parse(request.Body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    refusal = ErrorAnswer(400, "the request's body is not a JSON object");
    return false;
  }
  return true;
}

// Takes a number or its text, so a form field can be sent as typed: 5 and "5" both give 5.
// Missing, null, fractional, out of range text and text with a tail such as "5x" all give nothing,
// so a caller cannot tell a bad value from an absent one.
std::optional<int> IntField(const Json& body, const char* name) {
  const auto it = body.find(name);
  if (it == body.end() || it->is_null()) {
    return std::nullopt;
  }
  if (it->is_number_integer()) {
    return it->get<int>();
  }
  if (it->is_string()) {
    const std::string text = it->get<std::string>();
    int value = 0;
    const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (!text.empty() && error == std::errc{} && rest == text.data() + text.size()) {
      return value;
    }
  }
  return std::nullopt;
}

// Only a JSON true counts; the text "true" and the number 1 read as false.
bool BoolField(const Json& body, const char* name) {
  const auto it = body.find(name);
  return it != body.end() && it->is_boolean() && it->get<bool>();
}

// Empty stands for both a missing field and one that is not a string.
std::string TextField(const Json& body, const char* name) {
  const auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "0x8000", "32768", "" (none).
bool ParseAddress(const std::string& text, std::optional<std::uint32_t>& address) {
  if (text.empty()) {
    address.reset();
    return true;
  }
  // The prefix is skipped by hand because from_chars does not accept it, even in base 16. "0x8000"
  // is read from the "8" and gives 32768; a bare "0x" is too short to count as hex, stops at the
  // "x" and is refused.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* first = text.data() + (hex ? 2 : 0);
  std::uint32_t value = 0;
  const auto [rest, error] = std::from_chars(first, text.data() + text.size(), value, hex ? 16 : 10);
  // The whole text has to be used up: "80h" stops at the "h" and is refused, as are a minus sign
  // and a value over 32 bits. The address is left as it was on refusal.
  if (error != std::errc{} || rest != text.data() + text.size()) {
    return false;
  }
  address = value;
  return true;
}

// The ports of a body: "ports": ["PTS3"] or ["PTS3", "PTS4"] (one per lane).
std::vector<std::string> PortsOf(const Json& body) {
  std::vector<std::string> ports;
  const auto it = body.find("ports");
  if (it != body.end() && it->is_array()) {
    for (const Json& port : *it) {
      if (port.is_string() && !port.get<std::string>().empty()) {
        ports.push_back(port.get<std::string>());
      }
    }
  }
  return ports;
}

// Fields that are absent or unreadable leave the bit rate and the timeout at the defaults of
// LineOptions.
LineOptions LineOf(const Json& body) {
  LineOptions line;
  if (const std::optional<int> rate = IntField(body, "bit_rate")) {
    line.BitRate = *rate;
  }
  // Compared as text, so the page has to send a string; whatever is not "1" or "1.5", a missing
  // field included, means two stop bits.
  const std::string stop = TextField(body, "stop_bits");
  line.Stop = stop == "1"     ? LineOptions::StopBits::One
              : stop == "1.5" ? LineOptions::StopBits::OneAndHalf
                              : LineOptions::StopBits::Two;
  if (const std::optional<int> timeout = IntField(body, "timeout_ms")) {
    line.ConfirmationTimeoutMs = *timeout;
  }
  return line;
}

// Here "runs" is the number of runs, while "data_runs" lists where each one begins and how long it
// is.
Json ImageJson(const std::string& name, const Image& image) {
  Json runs = Json::array();
  for (const ImageRun& run : image.Runs()) {
    runs.push_back({{"first", run.First}, {"length", run.Length}});
  }
  return {{"file", name},           {"format", image.Format()},
          {"load_address", image.LoadAddress()}, {"size", image.Size()},
          {"crc16", image.Crc16()}, {"runs", image.Runs().size()},
          {"data_runs", runs}};
}

// Keeps the load address and the runs without the data bytes, which is the form the map drawing in
// Map takes.
LoadedImage LoadedOf(const Image& image) {
  LoadedImage loaded;
  loaded.LoadAddress = image.LoadAddress();
  for (const ImageRun& run : image.Runs()) {
    loaded.Runs.push_back({run.First, run.Length});
  }
  return loaded;
}

// The record of a download: the report's fields, and the report's lines.
Json DownloadRecord(const std::string& name, const Image& image,
                    const Result<DownloadResult>& done) {
  Json record = done ? Json{{"mode", "download"},
                            {"exit_status", 0},
                            {"outcome", "complete"},
                            {"diagnostics", done.Value().Diagnostics},
                            {"report", done.Value().Report}}
                     : FailureRecord("download", done.Error());
  // These fields are set on either outcome, so the record of a failed download still tells which
  // image was meant. The lanes exist only in a successful result and are added below.
  record["schema"] = 2;
  record["rompush"] = Version();
  record["image"] = ImageJson(name, image);
  if (done) {
    record["lanes"] = Json::array();
    for (const LaneResult& lane : done.Value().Lanes) {
      record["lanes"].push_back(LaneRecord(lane));
    }
  }
  return record;
}

// What Download and StartWatch both read from a body. A watch keeps a copy for its later saves, so
// nothing in here may refer back to the request.
struct DownloadRequest {
  std::vector<std::string> Ports;
  LineOptions Line;
  DownloadOptions Options;
};

// Numbers that are not given stay unset rather than becoming 0, so the library can tell "no bank"
// from bank 0.
DownloadRequest DownloadRequestOf(const Json& body) {
  DownloadRequest request;
  request.Ports = PortsOf(body);
  request.Line = LineOf(body);
  DownloadOptions& options = request.Options;
  options.EpromType = IntField(body, "eprom_type");
  options.Block = BoolField(body, "block");
  options.Verify = BoolField(body, "verify");
  options.SramBank = IntField(body, "bank");
  options.ResetTime = IntField(body, "reset_time");
  // One lane is no --lanes at all.
  if (const std::optional<int> lanes = IntField(body, "lanes"); lanes && *lanes != 1) {
    options.Lanes = lanes;
  }
  options.Lane = IntField(body, "lane");
  return request;
}

// The download on the emulator's session; its observer hears the progress.
JobWork DownloadWork(std::string name, Image image, DownloadOptions options) {
  // The work owns its name, image and options. It runs on the run's thread after the request has
  // been answered, when the image may already have been dropped from the held ones.
  return [name = std::move(name), image = std::move(image),
          options = std::move(options)](const Emulator& emulator) {
    return DownloadRecord(name, image, emulator.Download(image, options));
  };
}

// A command of the page: "firmware" (the firmware's answers and the
// status), "reset" (the reset pulse), "relay", "bank", "reset-time" (ms),
// each with the value the library checks as the program does.
bool CommandOf(const Json& body, CommandOptions& options, std::string& error) {
  const std::string command = TextField(body, "command");
  const std::optional<int> value = IntField(body, "value");
  // Leaves the options at their defaults: a command without further settings is the one that asks
  // for the firmware.
  if (command == "firmware") {
    return true;
  }
  if (command == "reset") {
    options.ResetPulse = true;
    return true;
  }
  if (command != "relay" && command != "bank" && command != "reset-time") {
    error = "unknown command \"" + command + "\" (firmware, reset, relay, bank, reset-time)";
    return false;
  }
  // Tests whether a number was given, not what it is, so 0 passes here and its range is left to
  // the library.
  if (!value) {
    error = "the " + command + " command needs a number as its value";
    return false;
  }
  (command == "relay" ? options.RelayValue
                      : command == "bank" ? options.MirrorBank : options.ResetTime) = value;
  return true;
}

Json CommandRecord(const Result<CommandResult>& done) {
  if (!done) {
    return FailureRecord("command", done.Error());
  }
  Json lanes = Json::array();
  for (const LaneResult& lane : done.Value().Lanes) {
    lanes.push_back(LaneRecord(lane));
  }
  Json record = {{"mode", "command"},
                 {"exit_status", 0},
                 {"outcome", "complete"},
                 {"diagnostics", done.Value().Diagnostics},
                 {"status", done.Value().Status},
                 {"report", done.Value().Report},
                 {"lanes", lanes}};
  // Present only when the result carries firmware details; the page has to expect a record without
  // this field.
  if (const std::optional<FirmwareInformation>& firmware = done.Value().Firmware) {
    record["firmware"] = {{"model", firmware->Model},
                          {"date", firmware->Date},
                          {"time", firmware->Time},
                          {"version", firmware->Version},
                          {"vrx2", firmware->IsVrx2}};
  }
  return record;
}

// A name for the scratch file that keeps the upload's extension (the
// loader is chosen by it) and nothing of its path.
std::string ScratchName(const std::string& uploaded, int number) {
  // Cuts at the last slash, backslash or colon, whichever system the name came from:
  // "C:\roms\game.hex" as upload 7 becomes "7-game.hex". Without a separator the whole name is
  // taken.
  std::string base = uploaded.substr(uploaded.find_last_of("/\\:") == std::string::npos
                                         ? 0
                                         : uploaded.find_last_of("/\\:") + 1);
  std::string safe;
  for (const char c : base) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    safe += plain ? c : '_';
  }
  // The end is kept, not the beginning, because the extension stands there.
  if (safe.size() > 64) {
    safe = safe.substr(safe.size() - 64);
  }
  // A name that is only an extension gets a stem, ".hex" becoming "image.hex"; an empty one
  // becomes "image".
  if (safe.empty() || safe.front() == '.') {
    safe = "image" + safe;
  }
  // The number keeps two uploads of the same name from sharing a scratch file.
  return std::to_string(number) + "-" + safe;
}

// A file the page names in its body ("path" under the root, "start" of a
// binary file); the refusal when it names none.
struct NamedFile {
  std::string Name;
  std::filesystem::path File;
  std::optional<std::uint32_t> Start;
};

// Returns nothing on success and the answer to send otherwise. The parsed body is handed back as
// well, since StartWatch reads the ports and options from it. Name holds the path as the page gave
// it, for messages, and File the resolved one, for loading.
std::optional<WebAnswer> NamedFileOf(const WebRequest& request, const std::filesystem::path& root,
                                     Json& body, NamedFile& named) {
  WebAnswer refusal;
  if (!ParseBody(request, body, refusal)) {
    return refusal;
  }
  named.Name = TextField(body, "path");
  std::string error;
  if (!FileUnderRoot(root, named.Name, named.File, error)) {
    return ErrorAnswer(403, error);
  }
  if (!ParseAddress(TextField(body, "start"), named.Start)) {
    return ErrorAnswer(400, "the start address must be a number (0x8000 or 32768)");
  }
  return std::nullopt;
}

// Gives 0 for text that is empty or not a plain number. The watch and run counters begin at 1, so
// 0 finds none of them; Map also relies on 0 for parameters left out.
int IdOf(const std::string& text) {
  int id = 0;
  const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  return error == std::errc{} && rest == text.data() + text.size() ? id : 0;
}

}  // namespace

// Checks the name in two stages: first its text, then the place it resolves to on disk, since a
// link can lead elsewhere without any ".." in the name. The file is set only on success, to the
// resolved path.
bool FileUnderRoot(const std::filesystem::path& root, const std::string& name,
                   std::filesystem::path& file, std::string& error) {
  namespace fs = std::filesystem;
  if (root.empty()) {
    error = "no folder is served: start rompush with --serve-root DIR to name files under it";
    return false;
  }
  // Normalizing first lets "a/../b.hex" pass as "b.hex", while "../b.hex" keeps its ".." and is
  // refused by the loop below. A name with a root is refused because joining it to the base would
  // replace the base.
  const fs::path relative = fs::path(name).lexically_normal();
  bool plain = !name.empty() && !relative.has_root_name() && !relative.has_root_directory();
  for (const fs::path& part : relative) {
    plain = plain && part != ".." && part != ".";
  }
  // Outside Windows a backslash is an ordinary character and not a separator, so the loop above
  // would see "..\x" as one harmless part; such names are refused on every platform.
  if (!plain || name.find('\\') != std::string::npos) {
    error = name + " is not a path under the served folder: give a relative path without ..";
    return false;
  }
  std::error_code failed;
  const fs::path base = fs::canonical(root, failed);
  // A root that does not resolve skips this step and keeps its error, so one check serves both
  // calls. Both paths must exist for canonical to succeed.
  const fs::path real = failed ? fs::path() : fs::canonical(base / relative, failed);
  if (failed) {
    error = name + ": " + failed.message();
    return false;
  }
  // Compares whole path components: for the root /srv/roms the file /srv/roms2/a.hex differs at
  // "roms2", where a comparison of text prefixes would match. The file lies under the root exactly
  // when every component of the base was matched.
  const auto [rootEnd, unused] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
  (void)unused;
  if (rootEnd != base.end()) {
    error = name + " leads outside the served folder (a link): refused";
    return false;
  }
  if (!fs::is_regular_file(real, failed)) {
    error = name + " is not a regular file";
    return false;
  }
  file = real;
  return true;
}

// An empty root means that no folder is served, and FileUnderRoot then refuses each name. The
// scratch folder has to exist before the first upload, because opening a file in it does not
// create it.
PageApi::PageApi(std::filesystem::path root, std::filesystem::path scratch)
    : root_(std::move(root)), scratch_(std::move(scratch)) {}

// The action of a watch calls jobs_.Start, so watches_, whose destructor joins its threads, has to
// be destroyed before jobs_. Members go in the reverse order of their declaration.
PageApi::~PageApi() = default;

WebAnswer PageApi::Handle(const WebRequest& request) {
  const std::string& path = request.Path;
  // HEAD is routed as GET. Any other method takes the !get branches, which is how /api/watch can
  // both report a watch and start one.
  const bool get = request.Method == "GET" || request.Method == "HEAD";
  if (get && FindPageFile(path) != nullptr) {
    return PageFileAnswer(request);
  }
  if (get && path == "/api/ports") return Ports();
  if (get && path == "/api/map") return Map(request);
  if (get && path == "/api/job") return Job(request);
  if (get && path == "/api/watch") return Watch(request);
  if (!get && path == "/api/image") return Upload(request);
  if (!get && path == "/api/image-path") return ImageAtPath(request);
  if (!get && path == "/api/download") return Download(request);
  if (!get && path == "/api/command") return Command(request);
  if (!get && path == "/api/watch") return StartWatch(request);
  if (!get && path == "/api/watch-stop") return StopWatch(request);
  if (!get && path == "/api/stop") return StopRun(request);
  if (!get && path == "/api/release") return Release(request);
  if (get && path == "/api/trace") return Trace(request);
  return ErrorAnswer(404, request.Method + " " + path + " is not served here");
}

WebAnswer PageApi::PageFileAnswer(const WebRequest& request) const {
  // Used without a test for null: Handle comes here only after it has found the file, and another
  // caller would have to do the same.
  const PageFile* file = FindPageFile(request.Path);
  WebAnswer answer;
  answer.ContentType = std::string(file->ContentType);
  answer.Body.assign(reinterpret_cast<const char*>(file->Bytes), file->Size);
  return answer;
}

WebAnswer PageApi::Ports() const {
  Json ports = Json::array();
  for (const SerialPortInfo& port : ListSerialPorts()) {
    const std::string why = WhyPortCannotBeOpened(port.Device);
    ports.push_back({{"name", port.Name},
                     {"device", port.Device},
                     {"product", port.Product},
                     {"line", FormatSerialPortLine(port)},
                     {"cannot_open", why},
                     {"busy", jobs_.Busy(port.Name)},
                     {"held", jobs_.HeldBySession(port.Name)}});
  }
  // The page learns whether a folder is served, not which one.
  return JsonAnswer({{"ports", ports},
                     {"serve_root", !root_.empty()},
                     {"max_upload", kMaxUploadBytes},
                     {"rompush", Version()}});
}

// The common end of Upload and ImageAtPath. A failed load is answered with 422 and its record and
// takes no number; a loaded image is stored and answered with its number, its description and its
// map.
WebAnswer PageApi::Held(const std::string& name, const Result<Image>& loaded) {
  if (!loaded) {
    return JsonAnswer({{"error", loaded.Error().Message}, {"record", FailureRecord("load", loaded.Error())}},
                      422);
  }
  int id = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    id = nextImage_++;
    images_[id] = std::make_shared<const HeldImage>(HeldImage{name, loaded.Value()});
    // Numbers only rise and the map is ordered by them, so begin() is the oldest: storing a 17th
    // image drops the first. Requests still using a dropped image keep it alive through their
    // shared_ptr.
    while (images_.size() > kImagesHeld) {
      images_.erase(images_.begin());
    }
  }
  // Made after the lock is released. If no map can be made the image is held all the same, and the
  // page gets an empty list.
  const Result<std::vector<std::string>> map = ImageMap(loaded.Value());
  return JsonAnswer({{"id", id},
                     {"image", ImageJson(name, loaded.Value())},
                     {"map", map ? map.Value() : std::vector<std::string>{}}});
}

// The pointer shares ownership, so the image remains valid for the caller after the lock is gone
// and even if a later upload pushes it out.
std::shared_ptr<const PageApi::HeldImage> PageApi::FindImage(const std::string& id) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = images_.find(IdOf(id));
  return it == images_.end() ? nullptr : it->second;
}

// The body is the file itself, not JSON; the name comes with the request and the start address
// from the query.
WebAnswer PageApi::Upload(const WebRequest& request) {
  const std::string name = request.FileName.empty() ? "image.hex" : request.FileName;
  std::optional<std::uint32_t> start;
  if (!ParseAddress(request.QueryValue("start"), start)) {
    return ErrorAnswer(400, "the start address must be a number (0x8000 or 32768)");
  }
  int number = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    number = nextUpload_++;
  }
  // The loaders read files: the upload goes to the private folder for as
  // long as it is loaded, then only the loaded image is held.
  const std::filesystem::path scratch = scratch_ / ScratchName(name, number);
  {
    // The inner block closes the stream before the loader opens the file.
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    out.write(request.Body.data(), static_cast<std::streamsize>(request.Body.size()));
    // The flush brings out errors that buffering would hide, such as a full disk; it also fails
    // when the file could not be opened.
    if (!out.flush()) {
      std::error_code ignored;
      std::filesystem::remove(scratch, ignored);
      return ErrorAnswer(500, "the upload could not be held for loading");
    }
  }
  Result<Image> loaded = LoadImage(scratch.string(), start);
  std::error_code ignored;
  // Removed whether the load succeeded or not; a failure to remove it does not affect the answer.
  std::filesystem::remove(scratch, ignored);
  if (!loaded) {
    Failure failure = loaded.Error();
    // The page's words name the file it sent, not the scratch copy.
    std::vector<std::string*> texts = {&failure.Message, &failure.ReportLine};
    for (std::string& line : failure.Diagnostics) {
      texts.push_back(&line);
    }
    for (std::string* text : texts) {
      // Goes on until the path no longer occurs, as one text may name it several times.
      for (std::size_t at; (at = text->find(scratch.string())) != std::string::npos;) {
        text->replace(at, scratch.string().size(), name);
      }
    }
    // The reworded failure converts to a failed Result, so Held answers it like any other load
    // that failed.
    return Held(name, failure);
  }
  return Held(name, loaded);
}

// Loads from the resolved path but holds the image under the name the page gave.
WebAnswer PageApi::ImageAtPath(const WebRequest& request) {
  Json body;
  NamedFile named;
  if (std::optional<WebAnswer> refused = NamedFileOf(request, root_, body, named)) {
    return *refused;
  }
  return Held(named.Name, LoadImage(named.File.string(), named.Start));
}

WebAnswer PageApi::Map(const WebRequest& request) const {
  const std::shared_ptr<const HeldImage> held = FindImage(request.QueryValue("image"));
  if (!held) {
    return ErrorAnswer(404, "no such image: send it again");
  }
  ByteLanes lanes;
  // A missing or unreadable count gives 0 and is raised to 1, so leaving it out means one lane; 3
  // is refused below.
  lanes.Count = std::max(1, IdOf(request.QueryValue("lanes")));
  if (lanes.Count != 1 && lanes.Count != 2 && lanes.Count != 4) {
    return ErrorAnswer(400, "lanes must be 1, 2 or 4");
  }
  // With a single lane the lane parameter is ignored.
  if (const std::string lane = request.QueryValue("lane"); !lane.empty() && lanes.Count > 1) {
    lanes.Lane = IdOf(lane);
  }
  const int type = IdOf(request.QueryValue("type"));
  // Made before the drawing because it can refuse the lane and count; that refusal becomes a 400
  // and nothing is drawn.
  const Result<std::vector<std::string>> map = ImageMap(held->Loaded, lanes.Count, lanes.Lane);
  if (!map) {
    return ErrorAnswer(400, map.Error().Message);
  }
  const std::string svg = ImageMapSvg(LoadedOf(held->Loaded),
                                      static_cast<std::uint64_t>(held->Loaded.Size()), lanes, type);
  int smallest = 0;
  for (const MapBand& band : MapBands(LoadedOf(held->Loaded),
                                      static_cast<std::uint64_t>(held->Loaded.Size()), lanes)) {
    smallest = band.SmallestType == 0 ? 0 : std::max(smallest, band.SmallestType);
  }
  return JsonAnswer({{"svg", svg}, {"map", map.Value()}, {"smallest_type", smallest}});
}

WebAnswer PageApi::Download(const WebRequest& request) {
  Json body;
  WebAnswer refusal;
  if (!ParseBody(request, body, refusal)) {
    return refusal;
  }
  // A missing or unreadable number becomes 0 and ends in the same 404 as an image that has been
  // dropped.
  const std::shared_ptr<const HeldImage> held = FindImage(std::to_string(IntField(body, "image").value_or(0)));
  if (!held) {
    return ErrorAnswer(404, "no such image: send it again");
  }
  const DownloadRequest download = DownloadRequestOf(body);
  if (download.Ports.empty()) {
    return ErrorAnswer(400, "name the emulator's port");
  }
  std::string busy;
  // Start hands back a number without waiting for the download, and the page follows it through
  // /api/job. With no number, busy holds the reason, sent as a 409.
  const std::optional<int> job =
      jobs_.Start("download", download.Ports, download.Line,
                  DownloadWork(held->Name, held->Loaded, download.Options), busy);
  if (!job) {
    return ErrorAnswer(409, busy);
  }
  return JsonAnswer({{"job", *job}});
}

WebAnswer PageApi::Command(const WebRequest& request) {
  Json body;
  WebAnswer refusal;
  if (!ParseBody(request, body, refusal)) {
    return refusal;
  }
  CommandOptions options;
  std::string error;
  if (!CommandOf(body, options, error)) {
    return ErrorAnswer(400, error);
  }
  std::vector<std::string> ports = PortsOf(body);
  if (ports.empty()) {
    return ErrorAnswer(400, "name the emulator's port");
  }
  // Has to come after the test for an empty list: resizing an empty one would add a port with an
  // empty name.
  ports.resize(1);  // a command goes to one emulator
  const LineOptions line = LineOf(body);
  std::string busy;
  // The options are captured by value, since the run's thread uses them after this method has
  // returned.
  const std::optional<int> job = jobs_.Start(
      "command", ports, line,
      [options](const Emulator& emulator) { return CommandRecord(emulator.Command(options)); },
      busy);
  if (!job) {
    return ErrorAnswer(409, busy);
  }
  return JsonAnswer({{"job", *job}});
}

WebAnswer PageApi::Job(const WebRequest& request) const {
  const Json status = jobs_.Status(IdOf(request.QueryValue("id")));
  return status.is_null() ? ErrorAnswer(404, "no such run") : JsonAnswer(status);
}

// Says "stopping" because the run may need a while to end; its state is read from /api/job. A
// missing number is taken as 0.
WebAnswer PageApi::StopRun(const WebRequest& request) {
  Json body;
  WebAnswer refusal;
  if (!ParseBody(request, body, refusal)) {
    return refusal;
  }
  return jobs_.Stop(IntField(body, "job").value_or(0)) ? JsonAnswer({{"stopping", true}})
                                                        : ErrorAnswer(404, "no such run is going");
}

// A busy port and a session that is not open both give 409; the text in why tells them apart.
WebAnswer PageApi::Release(const WebRequest& request) {
  Json body;
  WebAnswer refusal;
  if (!ParseBody(request, body, refusal)) {
    return refusal;
  }
  std::string why;
  return jobs_.Release(PortsOf(body), why) ? JsonAnswer({{"released", true}})
                                           : ErrorAnswer(409, why);
}

// Has no 404: an empty trace is sent as an empty text. The header makes a browser save it as a
// file.
WebAnswer PageApi::Trace(const WebRequest& request) const {
  WebAnswer answer;
  answer.ContentType = "text/plain; charset=utf-8";
  answer.Body = jobs_.Trace(IdOf(request.QueryValue("id")));
  answer.Headers.emplace_back("Content-Disposition", "attachment; filename=\"rompush-trace.txt\"");
  return answer;
}

WebAnswer PageApi::StartWatch(const WebRequest& request) {
  Json body;
  NamedFile named;
  if (std::optional<WebAnswer> refused = NamedFileOf(request, root_, body, named)) {
    return *refused;
  }
  const std::string& name = named.Name;
  const std::filesystem::path& file = named.File;
  const std::optional<std::uint32_t> start = named.Start;
  DownloadRequest download = DownloadRequestOf(body);
  if (download.Ports.empty()) {
    return ErrorAnswer(400, "name the emulator's port");
  }
  // The action runs on the watch's thread long after this request, so everything but this is
  // captured by value. It loads the file anew at each save and starts a normal download run, which
  // does not hold up the watch while it transfers.
  const int id = watches_.Start(file, name, [this, name, file, start, download] {
    const Result<Image> loaded = LoadImage(file.string(), start);
    if (!loaded) {
      return Json{{"job", nullptr}, {"record", FailureRecord("download", loaded.Error())}};
    }
    std::string busy;
    const std::optional<int> job = jobs_.Start("download", download.Ports, download.Line,
                                               DownloadWork(name, loaded.Value(), download.Options),
                                               busy);
    // A save that meets a busy port is only recorded; the watch tries again at the next save, not
    // when the port becomes free.
    if (!job) {
      return Json{{"job", nullptr},
                  {"record", {{"mode", "download"}, {"outcome", "not started"}, {"message", busy}}}};
    }
    return Json{{"job", *job}};
  });
  return JsonAnswer({{"watch", id}});
}

WebAnswer PageApi::Watch(const WebRequest& request) const {
  Json status = watches_.Status(IdOf(request.QueryValue("id")));
  if (status.is_null()) {
    return ErrorAnswer(404, "no such watch");
  }
  // A save stores only its run's number. The run's present state is added to this copy at each
  // request, so the history shows a download still in progress. Saves that started no run carry a
  // record instead.
  for (Json& save : status["saves"]) {
    if (save.contains("job") && save["job"].is_number_integer()) {
      save["run"] = jobs_.Status(save["job"].get<int>());
    }
  }
  return JsonAnswer(status);
}

// Waits for the watch's thread, so no new download is started by it once the answer is sent. A run
// it started earlier goes on until it ends or StopRun stops it.
WebAnswer PageApi::StopWatch(const WebRequest& request) {
  Json body;
  WebAnswer refusal;
  if (!ParseBody(request, body, refusal)) {
    return refusal;
  }
  return watches_.Stop(IntField(body, "watch").value_or(0)) ? JsonAnswer({{"watch", nullptr}})
                                                             : ErrorAnswer(404, "no such watch");
}

}  // namespace rompush
