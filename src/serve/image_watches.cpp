/*
 * Polls each watched file on a thread of its own and runs the caller's action once a change has
 * settled. Start takes the file's stamp and launches Run, which compares stamps and appends the
 * action's answer to the saves that Status copies under the same mutex. Stopped watches stay in
 * the map, so their history can still be read.
 */
#include "serve/image_watches.h"

#include <chrono>
#include <ctime>
#include <system_error>

namespace rompush {
namespace {

// How often a watched file is looked at; a save counts once the file has
// held still for kSettledLooks looks (an editor or a linker writes in parts).
constexpr std::chrono::milliseconds kLookInterval{100};
constexpr int kSettledLooks = 2;
// The saves a watch remembers; the oldest go first.
constexpr std::size_t kSavesKept = 100;

// A file that cannot be read gives Exists false, which Run never acts on: a file deleted and
// written anew is waited for.
WatchedFileStamp StampOf(const std::filesystem::path& file) {
  std::error_code error;
  WatchedFileStamp stamp;
  stamp.Written = std::filesystem::last_write_time(file, error);
  if (error) {
    return {};
  }
  stamp.Size = std::filesystem::file_size(file, error);
  stamp.Exists = !error;
  return stamp;
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

ImageWatches::~ImageWatches() {
  std::vector<std::thread> threads;
  {
    // Threads are taken out under the lock but joined after it: Run locks the same mutex to store
    // a save, so joining here could deadlock.
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, watch] : watches_) {
      watch->Stopping = true;
      if (watch->Thread.joinable()) {
        threads.push_back(std::move(watch->Thread));
      }
    }
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
}

int ImageWatches::Start(const std::filesystem::path& file, const std::string& name,
                        SaveAction action) {
  const std::lock_guard<std::mutex> lock(mutex_);
  auto watch = std::make_unique<Watch>();
  watch->Id = next_++;
  watch->Name = name;
  Watch& started = *watch;
  watches_[started.Id] = std::move(watch);
  // The file as it is now: a save from the moment the page has its answer
  // on counts, however late the thread begins.
  started.Thread = std::thread([this, &started, file, action = std::move(action),
                                before = StampOf(file)] { Run(started, file, action, before); });
  return started.Id;
}

void ImageWatches::Run(Watch& watch, const std::filesystem::path& file, const SaveAction& action,
                       const WatchedFileStamp& before) {
  WatchedFileStamp seen = before;
  WatchedFileStamp changed = seen;
  int still = 0;
  while (!watch.Stopping) {
    std::this_thread::sleep_for(kLookInterval);
    const WatchedFileStamp now = StampOf(file);
    // A change resets the count and two equal looks must follow: one seen at 100 ms is acted on at
    // about 300 ms.
    if (!(now == changed)) {
      changed = now;
      still = 0;
      continue;
    }
    if (!now.Exists || now == seen || ++still < kSettledLooks) {
      continue;
    }
    // Set before the action, which runs without the lock: Status stays answerable, and a write
    // meanwhile counts as a new change.
    seen = now;
    nlohmann::json save = action();
    save["time"] = UtcNow();
    const std::lock_guard<std::mutex> lock(mutex_);
    watch.Saves.push_back(std::move(save));
    if (watch.Saves.size() > kSavesKept) {
      watch.Saves.erase(watch.Saves.begin());
    }
  }
}

nlohmann::json ImageWatches::Status(int id) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = watches_.find(id);
  if (it == watches_.end()) {
    return nullptr;
  }
  return {{"id", id},
          {"file", it->second->Name},
          {"watching", !it->second->Stopping},
          {"saves", it->second->Saves}};
}

bool ImageWatches::Stop(int id) {
  std::thread thread;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = watches_.find(id);
    if (it == watches_.end()) {
      return false;
    }
    it->second->Stopping = true;
    // Only the first Stop gets the thread; a later one has nothing to join and still returns true.
    thread = std::move(it->second->Thread);
  }
  if (thread.joinable()) {
    thread.join();
  }
  return true;
}

}  // namespace rompush
