#pragma once
// The slot every background job of the studio runs under. A registry holds one entry per running
// job, by key (a template id, a batch id, a feature; a registry of one job uses the empty key), up
// to its capacity. The start, the cancel and the job's own end are the same words everywhere:
//
//   start   claims the key under the lock (refused while the key holds a job or the slot is full)
//           and gives the job its cancel token;
//   cancel  raises the token; the entry stays until the job ends (a registry that answers a cancel
//           at once takes the entry out with `take_if`);
//   finish  the job's own end: drops the entry when it is still this job's.
//
// The lock is held only for a look-up, an insert, a removal or a copy, never across a job's work.
//
// An exception that escapes a job's body is never its success: `run_job_body` turns it into the
// error "app.unknown" (logged with its message), and the job ends as it ends on any other failure.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/log.hpp"
#include "core/result.hpp"
#include "core/try.hpp"
#include "ipc/ipc_error.hpp"

namespace studio {

// A job's cancel: raised once, by a cancel or a stop of every job; the job looks at it between its
// steps (and where a step allows, inside it).
using CancelToken = std::shared_ptr<std::atomic<bool>>;

inline CancelToken new_cancel_token() { return std::make_shared<std::atomic<bool>>(false); }
inline bool cancel_seen(const CancelToken& token) noexcept { return token && token->load(); }

// A copy of one running job as its slot holds it.
struct JobStatus {
  std::string key;
  std::string job_id;
  bool cancel_requested = false;
  bool operator==(const JobStatus&) const = default;
};

inline constexpr std::size_t kUnboundedJobs = static_cast<std::size_t>(-1);

template <class Extra = std::monostate>
class JobSlot {
 public:
  struct Entry {
    std::string job_id;
    CancelToken cancel;
    Extra extra{};
  };
  struct Taken {
    std::string key;
    Entry entry;
  };

  // `busy` answers a start while the key holds a job, `full` one while the slot holds `capacity`.
  JobSlot(std::size_t capacity, ipc::IpcError busy, std::optional<ipc::IpcError> full = std::nullopt)
      : capacity_(capacity), busy_(busy), full_(full.value_or(busy)) {}

  // Under one hold of the lock: refused when the key holds a job or the slot is full; otherwise the
  // entry (with `cancel`, or a fresh token) is offered to `admit`, still under the lock, so that the
  // job it starts cannot reach its end before its entry exists; the entry is kept unless `admit`
  // answers an error, which the start then answers. The job's token.
  core::Result<CancelToken, ipc::IpcError> start(
      std::string key, std::string job_id, Extra extra = {}, CancelToken cancel = nullptr,
      const std::function<core::Result<void, ipc::IpcError>(const Entry&)>& admit = {}) {
    std::lock_guard lock(mutex_);
    if (entries_.contains(key)) return core::unexpected(busy_);
    if (entries_.size() >= capacity_) return core::unexpected(full_);
    Entry entry{std::move(job_id), cancel ? std::move(cancel) : new_cancel_token(), std::move(extra)};
    if (admit) {
      PELMORA_TRY(admit(entry));
    }
    CancelToken token = entry.cancel;
    entries_.emplace(std::move(key), std::move(entry));
    return token;
  }

  // The job's own end: drops the entry only when it is still this job's. True when it did.
  bool finish(std::string_view key, std::string_view job_id) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end() || it->second.job_id != job_id) return false;
    entries_.erase(it);
    return true;
  }

  // Drops the key's entry whatever job holds it (a job's end that does not know its id).
  void clear(std::string_view key = {}) {
    std::lock_guard lock(mutex_);
    if (const auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
  }

  // Raises the token of the key's job (the entry stays) and hands the entry to `also` under the
  // lock. The job's id; none without a job.
  std::optional<std::string> cancel(std::string_view key = {}, const std::function<void(Entry&)>& also = {}) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    it->second.cancel->store(true);
    if (also) also(it->second);
    return it->second.job_id;
  }

  // Raises every token; the entries stay.
  void cancel_all() {
    std::lock_guard lock(mutex_);
    for (auto& [key, entry] : entries_) entry.cancel->store(true);
  }

  // Takes the key's entry out with its token raised, when `pred` (run under the lock) agrees.
  template <class Pred>
  std::optional<Entry> take_if(std::string_view key, Pred&& pred) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end() || !pred(it->second)) return std::nullopt;
    Entry entry = std::move(it->second);
    entries_.erase(it);
    entry.cancel->store(true);
    return entry;
  }

  // Takes every entry out with its token raised.
  std::vector<Taken> take_all() {
    std::map<std::string, Entry, std::less<>> taken;
    {
      std::lock_guard lock(mutex_);
      taken.swap(entries_);
    }
    std::vector<Taken> out;
    out.reserve(taken.size());
    for (auto& [key, entry] : taken) {
      entry.cancel->store(true);
      out.push_back({key, std::move(entry)});
    }
    return out;
  }

  // Runs `change` on the key's entry under the lock; false without one.
  template <class F>
  bool update(std::string_view key, F&& change) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    change(it->second);
    return true;
  }

  // A copy of the key's entry.
  std::optional<Entry> entry(std::string_view key = {}) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }

  std::optional<JobStatus> status(std::string_view key = {}) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return status_of(it->first, it->second);
  }

  // Every running job, by key.
  std::vector<JobStatus> snapshot() const {
    std::lock_guard lock(mutex_);
    std::vector<JobStatus> out;
    out.reserve(entries_.size());
    for (const auto& [key, entry] : entries_) out.push_back(status_of(key, entry));
    return out;
  }

  // The id of the key's job.
  std::optional<std::string> running(std::string_view key = {}) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second.job_id;
  }

  bool holds(std::string_view key = {}) const {
    std::lock_guard lock(mutex_);
    return entries_.contains(key);
  }

 private:
  static JobStatus status_of(const std::string& key, const Entry& entry) {
    return {key, entry.job_id, entry.cancel->load()};
  }

  const std::size_t capacity_;
  const ipc::IpcError busy_;
  const ipc::IpcError full_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// Ends a job in its slot when it goes out of scope, however its work ends, unless released first.
template <class Extra>
class JobSlotGuard {
 public:
  JobSlotGuard(JobSlot<Extra>& slot, std::string job_id, std::string key = {})
      : slot_(&slot), key_(std::move(key)), job_id_(std::move(job_id)) {}
  JobSlotGuard(const JobSlotGuard&) = delete;
  JobSlotGuard& operator=(const JobSlotGuard&) = delete;
  ~JobSlotGuard() { finish(); }
  // Ends the job now.
  void finish() {
    if (slot_ != nullptr) slot_->finish(key_, job_id_);
    slot_ = nullptr;
  }
  // Leaves the entry to whoever ends the job later.
  void release() noexcept { slot_ = nullptr; }

 private:
  JobSlot<Extra>* slot_;
  std::string key_;
  std::string job_id_;
};

// The error an exception that escaped a job's body stands for; logged under `target` with the
// exception's message. Only to be called inside a `catch`.
ipc::IpcError escaped_job_error(std::string_view target) noexcept;

namespace detail {
template <class R>
struct JobBodyResult {
  using type = R;
};
template <>
struct JobBodyResult<void> {
  using type = core::Result<void, ipc::IpcError>;
};
}  // namespace detail

// Runs a job's body. A body answering a `core::Result` answers it unchanged; a body answering
// nothing answers success. An exception that escapes becomes "app.unknown".
template <class Body>
auto run_job_body(std::string_view target, Body&& body) noexcept ->
    typename detail::JobBodyResult<std::invoke_result_t<Body>>::type {
  using R = std::invoke_result_t<Body>;
  try {
    if constexpr (std::is_void_v<R>) {
      body();
      return {};
    } else {
      return body();
    }
  } catch (...) {
    return core::unexpected(escaped_job_error(target));
  }
}

}  // namespace studio
