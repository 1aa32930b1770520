#include "serve/serve_mode.h"

#include <filesystem>
#include <system_error>

#include "base/stop_request.h"
#include "console/console.h"
#include "console/output_sink.h"
#include "serve/page_api.h"
#include "serve/page_server.h"
#include "serve/request_guard.h"

namespace rompush {
namespace {

// A private folder for uploads while they are loaded (the loaders read
// files); removed when the server ends.
class ScratchFolder {
 public:
  // name: random, and no part of the access token (the folder's name is
  // visible to every user of the machine).
  explicit ScratchFolder(const std::string& name) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) {
      return;
    }
    const std::filesystem::path folder = base / ("rompush-serve-" + name);
    if (std::filesystem::create_directory(folder, error) && !error) {
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, error);
      path_ = folder;
    }
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) {
      std::filesystem::remove_all(path_, ignored);
    }
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

int RunServeMode(const CommandLine& line) {
  ServeAddress address;
  std::string error;
  if (!ParseServeAddress(*line.Long.Serve, address, error)) {
    PrintDiagnostic(error);
    return 1;
  }
  std::filesystem::path root;
  if (!line.Long.ServeRoot.empty()) {
    std::error_code failed;
    if (!std::filesystem::is_directory(line.Long.ServeRoot, failed)) {
      PrintDiagnostic("--serve-root " + line.Long.ServeRoot + " is not a folder");
      return 1;
    }
    root = std::filesystem::canonical(line.Long.ServeRoot, failed);
  }
  GuardSettings guard;
  guard.Address = address;
  guard.Token = NewAccessToken();
  const ScratchFolder scratch(NewAccessToken().substr(0, 16));
  if (scratch.Path().empty()) {
    PrintDiagnostic("cannot make a private folder for uploads in the temporary folder");
    return 1;
  }
  PageApi api(root, scratch.Path());
  PageServer server;
  if (!server.Listen(address, error)) {
    PrintDiagnostic(error);
    return 1;
  }
  guard.Port = server.Port();
  if (!address.IsLoopback()) {
    PrintDiagnostic("serving on " + address.HostPort(guard.Port) +
                    ", not only the loopback: whoever reaches it and has the token drives the "
                    "emulators (see the README's trust model)");
  }
  if (!root.empty()) {
    PrintDiagnostic("the page may name image files under " + root.string());
  }
  ServeAddress loopback;
  loopback.Host = address.IsV6() ? "::1" : "127.0.0.1";
  const std::string shown =
      address.IsWildcard() ? loopback.HostPort(guard.Port) : address.HostPort(guard.Port);
  PrintDiagnostic("open http://" + shown + "/#token=" + guard.Token);
  PrintDiagnostic("serving until Ctrl-C");
  CurrentOutput().Flush();
  server.Serve(api, guard, [] { return StopRequested() != 0; });
  PrintDiagnostic("stopped serving");
  return 0;
}

}  // namespace rompush
