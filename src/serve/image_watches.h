// The watches of the page: a file under --serve-root, downloaded again to
// its emulator whenever it is saved, with the history of the saves.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace rompush {

// One save: starts its download and answers the run's number, or a record
// of why none started (the image could not be loaded, the port was busy).
using SaveAction = std::function<nlohmann::json()>;

// What a watch compares between its looks at the file.
struct WatchedFileStamp {
  bool Exists = false;
  std::uintmax_t Size = 0;
  std::filesystem::file_time_type Written{};
  bool operator==(const WatchedFileStamp&) const = default;
};

class ImageWatches {
 public:
  ImageWatches() = default;
  ~ImageWatches();  // ends every watch
  ImageWatches(const ImageWatches&) = delete;
  ImageWatches& operator=(const ImageWatches&) = delete;

  // Watches file: each time it has been written and holds still, action runs.
  int Start(const std::filesystem::path& file, const std::string& name, SaveAction action);
  // {"id", "file", "watching", "saves": [...]}, or null.
  nlohmann::json Status(int id) const;
  bool Stop(int id);

 private:
  struct Watch {
    int Id = 0;
    std::string Name;
    std::atomic<bool> Stopping{false};
    nlohmann::json Saves = nlohmann::json::array();
    std::thread Thread;
  };

  void Run(Watch& watch, const std::filesystem::path& file, const SaveAction& action,
           const WatchedFileStamp& before);

  mutable std::mutex mutex_;
  std::map<int, std::unique_ptr<Watch>> watches_;
  int next_ = 1;
};

}  // namespace rompush
