#pragma once
// The registry of catalogue making: `MakeJobs` holds the one running job (the run slot), the latest
// job's progress (the status slot), and what a planned job runs on and publishes through. When both
// slots are locked the run slot is locked first.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/catalog/catalog_make_progress.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/job_slot.hpp"
#include "lib/studio_secrets.hpp"
#include "media/canvas.hpp"
#include "records/catalog_make_records.hpp"
#include "records/copy_records.hpp"
#include "records/post_records.hpp"
#include "workspace/queue.hpp"
#include "workspace/workspace.hpp"

namespace studio {

struct MakeJob;

// What a job publishes through: queueing, captions and article covers are the post services'.
struct MakePublisher {
  // The queued post's id; `slides` are a carousel's pictures after the first. The post, its links
  // and the item row are stored in one transaction.
  std::function<core::Result<std::string, CommandError>(const workspace::Workspace&, workspace::NewPost,
                                                        const std::vector<SlideFile>&, const workspace::OutputLinks&)>
      queue;
  // A caption's text.
  std::function<core::Result<std::string, CommandError>(AppHandle&, const workspace::Workspace&, const Secrets&,
                                                        const GenerateCaptionRequest&)>
      caption;
  // An article's cover from the photo, made in the project folder (its "outputs" get the picture).
  std::function<core::Result<media::Rendered, CommandError>(const workspace::Workspace&, std::string_view scope_key,
                                                            const std::filesystem::path& photo, std::string_view title,
                                                            const std::filesystem::path& project_folder)>
      cover;
};

// What runs a planned job on the blocking pool.
using MakeRunner = std::function<void(AppHandle&, std::shared_ptr<MakeJob>)>;

class MakeJobs {
 public:
  // `maker` runs each planned job and `publisher` is what its outputs go out through: the program
  // gives the catalogue maker (context/catalog/catalog_make_runner.hpp) and the post queue's
  // publisher (context/catalog/catalog_make_steps.hpp).
  MakeJobs(MakeRunner maker, MakePublisher publisher);
  // Another runner (a test holds a job back or keeps it) or publisher (a test's fixed captions);
  // an empty runner puts the maker back. A job takes both when it is planned.
  void set_runner(MakeRunner runner);
  void set_publisher(MakePublisher publisher);
  MakeRunner runner() const;
  std::shared_ptr<const MakePublisher> publisher() const;

  // Under the run-slot lock: "catalog.busy" while a job runs; else `write_row`, and on its success
  // the job takes the run slot and its progress the status slot.
  core::Result<void, CommandError> claim(const std::string& job_id, const CancelToken& cancel,
                                         const std::shared_ptr<SharedProgress>& progress,
                                         const std::function<core::Result<void, CommandError>()>& write_row);
  // Empties the run slot when it holds this job.
  void finish(const std::string& job_id);
  std::optional<std::string> running() const;
  // A copy of the latest job's progress.
  std::optional<MakeProgress> snapshot() const;
  // Raises the running job's cancel flag and marks its progress stopping; the copy to report, or
  // none without a running job.
  std::optional<MakeProgress> cancel();

 private:
  JobSlot<> run_{1, ipc::IpcError(ipc::IpcErrorVariant::CatalogBusy)};
  mutable std::mutex status_mutex_;
  std::shared_ptr<SharedProgress> status_;
  mutable std::mutex parts_mutex_;
  const MakeRunner maker_;
  MakeRunner runner_;
  std::shared_ptr<const MakePublisher> publisher_;
};

std::optional<MakeProgress> make_status_snapshot(const MakeJobs& jobs);
// The value stored under "catalog_make_last:" + scope, none when absent or unreadable.
std::optional<nlohmann::json> read_last_make_status(const workspace::Workspace& ws, std::string_view scope_key);

}  // namespace studio
