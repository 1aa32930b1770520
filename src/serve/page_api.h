// The routes of the page's server: the page's files, the ports, images
// (uploaded and held in memory, or named under --serve-root), the map as a
// picture, downloads, commands and watches, and how each run stands. Every
// answer but the page's files is JSON with the report's field names.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "serve/emulator_jobs.h"
#include "serve/image_watches.h"
#include "serve/web_request.h"

namespace rompush {

class PageApi {
 public:
  // root: the folder whose files the page may name (empty: none); uploads
  // are loaded through a private folder of scratch (the loaders read files),
  // each removed as soon as it is loaded.
  PageApi(std::filesystem::path root, std::filesystem::path scratch);
  ~PageApi();

  // A request that passed the guard.
  WebAnswer Handle(const WebRequest& request);

 private:
  struct HeldImage {
    std::string Name;  // as the page gave it, or the path under the root
    Image Loaded;
  };

  WebAnswer PageFileAnswer(const WebRequest& request) const;
  WebAnswer Ports() const;
  WebAnswer Upload(const WebRequest& request);
  WebAnswer ImageAtPath(const WebRequest& request);
  WebAnswer Map(const WebRequest& request) const;
  WebAnswer Download(const WebRequest& request);
  WebAnswer Command(const WebRequest& request);
  WebAnswer Job(const WebRequest& request) const;
  WebAnswer StartWatch(const WebRequest& request);
  WebAnswer Watch(const WebRequest& request) const;
  WebAnswer StopWatch(const WebRequest& request);
  WebAnswer StopRun(const WebRequest& request);
  WebAnswer Release(const WebRequest& request);
  WebAnswer Trace(const WebRequest& request) const;

  WebAnswer Held(const std::string& name, const Result<Image>& loaded);
  std::shared_ptr<const HeldImage> FindImage(const std::string& id) const;

  std::filesystem::path root_;
  std::filesystem::path scratch_;
  mutable std::mutex mutex_;
  std::map<int, std::shared_ptr<const HeldImage>> images_;
  int nextImage_ = 1;
  int nextUpload_ = 1;
  EmulatorJobs jobs_;
  ImageWatches watches_;
};

// The file a page names under root: a relative path of plain components
// (no "..", no absolute path, no drive) to a regular file whose real path,
// links resolved, lies inside root. False with the reason in error.
[[nodiscard]] bool FileUnderRoot(const std::filesystem::path& root, const std::string& name,
                                 std::filesystem::path& file, std::string& error);

}  // namespace rompush
