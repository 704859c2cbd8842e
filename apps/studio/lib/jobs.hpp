#pragma once
// The registries of running template downloads (`TemplateJobs`) and batches (`BatchJobs`), each a
// job slot (lib/job_slot.hpp). A job stops when it finds its cancel token raised: between its
// steps, and for downloads also in the transfer's progress callback. Nothing is stored: a restart
// forgets every job.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "ipc/ipc_error.hpp"
#include "ipc/ipc_error_json.hpp"
#include "json/describe.hpp"
#include "lib/job_slot.hpp"

namespace studio {

class AppHandle;

// ---- template downloads ----

inline constexpr std::size_t kMaxTemplateDownloads = 2;

// One running download, as the registry keeps it.
struct DownloadJob {
  std::string job_id;      // a fresh version-4 UUID
  CancelToken installing;  // raised once, by the job as it starts installing (cancels are refused
                           // then) or by the cancel that removes the entry
  CancelToken cancel;      // raised by a cancel or the stop-all; the job stops at its next check
};

// The payload of "template-download".
struct TemplateDownloadEvent {
  std::string job_id;
  std::string template_id;
  std::string stage;  // connecting, source, reference, installing, done, failed, canceled
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::optional<ipc::IpcError> error;  // only in "failed"
};

// Sends one "template-download" event; a failed delivery is ignored.
void emit_template_download(AppHandle& app, const TemplateDownloadEvent& event);

class TemplateJobs : public JobSlot<CancelToken> {
 public:
  // What a cancel of one template found.
  enum class CancelOutcome : std::uint8_t { NotRunning, Installing, Canceled };
  struct Stopped {
    std::string template_id;
    std::string job_id;
  };

  // Keyed by template id: "template.download_busy" when the template has a job,
  // "template.download_limit" {limit 2} when two run. An entry's extra is its `installing` flag.
  TemplateJobs();

  // A new entry, whose job `launch` is handed under the lock (so the job cannot reach its end before
  // its entry exists). Answers the job id. The job's own end is `finish`: true when its entry was
  // still there, and the job then sends the final event; false when a cancel came first and sent
  // "canceled".
  core::Result<std::string, ipc::IpcError> start(const std::string& template_id,
                                                 const std::function<void(const DownloadJob&)>& launch);
  // Cancels the template's job unless it is installing, taking its entry out; the removed job's id
  // in `job_id`.
  CancelOutcome cancel(const std::string& template_id, std::string* job_id = nullptr);
  // Takes every entry out (installing ones too) and raises their tokens.
  std::vector<Stopped> cancel_all();
  // The template ids of the running jobs.
  std::vector<std::string> running() const;
};

// Stops every download and sends "canceled" for each: on sign-out and brand switch.
void cancel_all_template_downloads(TemplateJobs& jobs, AppHandle& app);
std::vector<std::string> running_template_downloads(const TemplateJobs& jobs);

// ---- batches ----

// Keyed by batch id (the job id is the batch id), any number at once: "batch.busy" when the batch
// is registered, the entry and token of that registration staying as they were. A cancel raises the
// batch's token and keeps the entry; the run drops it at its end (`clear`).
class BatchJobs : public JobSlot<> {
 public:
  BatchJobs();
  core::Result<CancelToken, ipc::IpcError> start(const std::string& batch_id) {
    return JobSlot::start(batch_id, batch_id);
  }
};

}  // namespace studio

template <>
struct pjson::Describe<studio::TemplateDownloadEvent> {
  using R = studio::TemplateDownloadEvent;
  static constexpr auto desc = pjson::record<R>(
      "TemplateDownloadEvent", pjson::Unknown::Skip, pjson::fld<&R::job_id>("job_id"),
      pjson::fld<&R::template_id>("template_id"), pjson::fld<&R::stage>("stage"), pjson::fld<&R::done>("done"),
      pjson::fld<&R::total>("total"), pjson::fld<&R::error>("error", pjson::optional_default));
};
