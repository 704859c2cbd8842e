/*
 * Brings one computer's model settings in line with those of its cloud brand, one pass at a time.
 * The blocking and the queued entry point both post run_once to SyncQueue, so two passes never
 * overlap. A pass fetches the connections, pulls and perhaps pushes the registry, lets an owner
 * change the shared connections, then fetches them again for the role rows. One SyncView goes
 * through all the steps and collects their results. run_once stores it even when the pass failed,
 * and the next pass for that brand compares itself with it.
 */
#include "models/sync.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/log.hpp"
#include "core/runtime.hpp"
#include "core/try.hpp"
#include "models/chat.hpp"
#include "models/connections.hpp"
#include "models/endpoint.hpp"
#include "models/registry.hpp"
#include "models/settings.hpp"
#include "models/sync_view.hpp"
#include "pelmora/model_records.hpp"

namespace models {
namespace {

using nlohmann::json;
using Kind = pelmora::ClientErrorKind;

// Exclusive bound, 2 to the power of 31: the highest revision taken from the service is
// 2147483647, which still fits a signed 32-bit integer.
constexpr std::uint64_t kRevisionLimit = 2147483648ull;

// The one queue of model-sync runs: jobs run one after the other on its own thread, so that a run
// waiting its turn holds no thread of the runtime's pools.
class SyncQueue {
 public:
  static SyncQueue& instance() {
    static auto* q = new SyncQueue;  // lives as long as the process
    return *q;
  }
  void post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    ++pending_;
    // The worker starts with the first job. The flag is read and set under the mutex, so two
    // threads posting at once cannot start two workers.
    if (!started_) {
      started_ = true;
      // The detached thread uses this for ever, which holds only because instance() never destroys
      // the queue.
      std::thread([this] { work(); }).detach();
    }
    cv_.notify_all();
  }
  // Returns at once when nothing is pending. It must not be called from inside a job: that job
  // still counts as pending, so the wait could not end.
  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return pending_ == 0; });
  }

 private:
  void work() {
    for (;;) {
      // Declared outside the locked block so that the job runs with the mutex free, and other
      // threads can post meanwhile.
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // An exception leaving a thread's function would terminate the process. Caught here, it
      // costs only this job: the count below still goes down and the next job runs.
      try {
        job();
      } catch (...) {
        core::log::error("studio_lib::commands::model_sync", "model sync stopped by an unexpected failure");
      }
      std::lock_guard lock(mutex_);
      if (--pending_ == 0) idle_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_, idle_;
  std::deque<std::function<void()>> jobs_;
  // Jobs waiting plus the one running. It differs from jobs_.size() because a job leaves the deque
  // before it runs, and wait_idle must not return until it has finished.
  std::size_t pending_ = 0;
  bool started_ = false;
};

Error kind_error(Kind k) { return client_error(k); }

// A registry left empty means that the service answered with a revision but holds no registry yet,
// which is not the same as not offering one.
struct Pulled {
  std::uint64_t revision = 0;
  std::optional<pelmora::Registry> registry;
};

// The pull: none when the service does not offer the registry (the registry part is skipped).
Result<std::optional<Pulled>> pull_registry(const pelmora::CloudClient& client) {
  auto answer = pelmora::send_and_read_json(
      client, pelmora::HttpRequest("GET", pelmora::workspace_api_url(client, "studio/model-registry")));
  if (!answer) {
    const Kind k = answer.error();
    // These kinds count as success without a value, so the pass goes on to the connections. Any
    // other kind ends it.
    if (k == Kind::Unavailable || k == Kind::UnexpectedStatus || k == Kind::NotOffered) return std::optional<Pulled>();
    return core::unexpected(kind_error(k));
  }
  const auto invalid = core::unexpected(Error(Error::ServerInvalidResponse));
  const auto rev = answer->is_object() ? answer->find("revision") : answer->end();
  // is_number_unsigned takes 7 but refuses -1, 7.5 and "7", so the get below converts nothing.
  if (!answer->is_object() || rev == answer->end() || !rev->is_number_unsigned() ||
      !pelmora::belongs_to_current_brand(client, *answer))
    return invalid;
  Pulled pulled;
  pulled.revision = rev->get<std::uint64_t>();
  if (pulled.revision >= kRevisionLimit) return invalid;
  const auto doc = answer->find("registry");
  // A missing "registry" is an invalid answer, while an explicit null is a valid one and leaves
  // Pulled::registry empty.
  if (doc == answer->end()) return invalid;
  if (!doc->is_null()) {
    auto registry = pjson::from_value<pelmora::Registry>(*doc);
    if (!registry || !pelmora::is_valid_registry(*registry)) return invalid;
    pulled.registry = std::move(*registry);
  }
  return std::optional<Pulled>(std::move(pulled));
}

// The push: true when written, false when the service reported a conflict.
Result<bool> push_registry(const pelmora::CloudClient& client, std::uint64_t expected, const pelmora::Registry& local,
                           SyncView& view) {
  pelmora::HttpRequest request("PUT", pelmora::workspace_api_url(client, "studio/model-registry"));
  request.header("Content-Type", "application/json");
  // The revision just pulled goes along as the expected one, so the service can refuse the write
  // when another computer has written since.
  request.body = pjson::value_to_text(json{{"expected_revision", expected}, {"registry", pelmora::registry_to_json(local)}});
  auto answer = pelmora::send_and_read_json(client, std::move(request));
  if (!answer) {
    // This kind is read as the conflict and is no error: the view keeps the pulled revision, and
    // registry_written is not set.
    if (answer.error() == Kind::ConnectionGone) return false;
    return core::unexpected(kind_error(answer.error()));
  }
  const auto rev = answer->is_object() ? answer->find("revision") : answer->end();
  // A write must raise the revision: after expected 7, an answer of 7 is refused and 8 is taken.
  // The view is changed only once all checks have passed.
  if (rev == answer->end() || !rev->is_number_unsigned() || rev->get<std::uint64_t>() <= expected ||
      rev->get<std::uint64_t>() >= kRevisionLimit || !pelmora::belongs_to_current_brand(client, *answer))
    return core::unexpected(Error(Error::ServerInvalidResponse));
  view.registry_revision = rev->get<std::uint64_t>();
  view.registry_written = true;
  return true;
}

void push_unique(std::vector<std::string>& list, const std::string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// Without a cloud context nothing is read or stored, and the caller gets an empty view.
SyncView run_once(const Workspace& ws, const Secrets& secrets, RoutingHost& host) {
  auto context = host.cloud_context(ws);
  if (!context) return {};
  const std::string key = model_sync_key("model_sync", *context);
  // Must be read before the new view is stored under the same key, or the notices would compare
  // the pass with itself.
  const SyncView previous = setting_or_empty<SyncView>(ws, key);
  SyncView view;
  view.at = host.unix_now();
  // Must be set before the sync call, which reads view.owner to decide whether the shared
  // connections may be changed.
  view.owner = host.brand_role(ws) == "owner";
  // A failure becomes an error code in the view, next to whatever the earlier steps had already
  // filled in.
  if (auto pass = model_registry_sync(*context, secrets, ws, host, view); !pass)
    view.error = std::string(ipc::ipc_error_code(pass.error()));
  else
    clear_missing_gateways();
  // Comes after the error is set, because a failed pass yields no notices, and before the save, so
  // that the notices are stored too.
  view.notices = sync_notices(previous, view);
  (void)workspace::set_setting(ws, key, view);
  return view;
}

}  // namespace

Result<pelmora::CloudClient> open_sync_client(const CloudContext& context, const Secrets& secrets, RoutingHost& host) {
  auto token = PELMORA_TRY(host.session_token(secrets, context.origin));
  auto client = pelmora::open_cloud_session(core::Runtime::global(), std::move(token), context.origin,
                                            context.tenant_id, context.brand_id, host.cloud_profile());
  if (!client) return core::unexpected(kind_error(client.error()));
  return std::move(*client);
}

Result<void> model_registry_sync(const CloudContext& context, const Secrets& secrets, const Workspace& ws,
                                 RoutingHost& host, SyncView& view) {
  auto client = PELMORA_TRY(open_sync_client(context, secrets, host));

  // Connections, first half: stop sharing what is gone, adopt the web connections.
  auto connections = pelmora::fetch_model_connections(client);
  if (!connections) return core::unexpected(kind_error(connections.error()));
  const std::string links_key = model_sync_key("model_links", context);
  // Links the store cannot read end the pass: planned without them, the operations would create
  // connections again, and the save would write an empty map over them.
  auto stored_links = setting_for_update<Links>(ws, links_key);
  if (!stored_links) return core::unexpected(workspace_error(stored_links.error()));
  Links links = std::move(*stored_links);
  for (const auto& [role, provider] : links_without_active_connection(links, *connections)) {
    links.erase(role);
    // The link goes in any case, but the provider stays shared while another active connection
    // passing is_studio_name_for still carries the role.
    const bool still_shared = std::any_of(connections->begin(), connections->end(), [&](const ModelConnection& c) {
      return c.active && is_studio_name_for(c.name, role) &&
             std::find(c.roles.begin(), c.roles.end(), role) != c.roles.end();
    });
    if (!still_shared)
      if (auto name = unshare_provider(ws, provider)) push_unique(view.stopped, *name);
  }
  // Filled here, handed on to apply_registry_to_local_state, and saved only after that.
  TaskPins web_choices = adopt_web_connections(ws, host, *connections, view.added);

  const std::string role = host.brand_role(ws);
  // Pull-only mode overrides the role. An editor may push the registry, but the connection
  // operations further down need the owner.
  const bool may_push = !sync_pull_only() && (role == "editor" || role == "owner");

  auto pulled = PELMORA_TRY(pull_registry(client));
  if (pulled) {
    const Pulled& p = *pulled;
    if (p.registry) apply_registry_to_local_state(ws, host, *p.registry, web_choices, view.added);
    // Read after the pulled registry was applied, so a push carries the outcome of both sides and
    // not the state from before the pull.
    const pelmora::Registry local = registry_from_local_state(ws, host);
    // A computer without providers never pushes, so it cannot replace the shared registry with an
    // empty one. Equal registries are not pushed either; when the service holds none, there is
    // nothing to compare and the push goes ahead.
    const bool push = may_push && !local.providers.empty() && pelmora::is_valid_registry(local) &&
                      (!p.registry || registry_differs(local, *p.registry));
    view.registry_revision = p.revision;
    if (push) {
      // Only an error ends the pass here. The false of a conflict is dropped, and the next pass
      // pulls the newer revision.
      PELMORA_TRY(push_registry(client, p.revision, local, view));
    }
  }
  (void)workspace::set_setting(ws, kWebChoicesKey, web_choices);

  // Connections, second half: the owner brings the shared connections in line.
  core::Result<void, Kind> ops_done;
  if (view.owner && !sync_pull_only()) {
    const OwnChoices own = own_role_choices(ws, secrets, host);
    // Adopted links must be in the map before planning, so that the plan knows these connections
    // as linked already.
    for (auto& [r, link] : adopt_studio_connections(own, links, *connections)) links[r] = std::move(link);
    const auto ops = plan_connection_ops(own, links, *connections);
    // Lets sync_notices stay silent about tasks that were changed from this computer.
    view.changed_here = op_roles(ops);
    ops_done = run_connection_ops(client, ws, secrets, ops, links);
  }
  // Saved before ops_done is looked at: when an operation fails midway, the links as they stand by
  // then are kept for the next pass.
  if (auto saved = workspace::set_setting(ws, links_key, links); !saved)
    return core::unexpected(workspace_error(saved.error()));
  if (!ops_done) return core::unexpected(kind_error(ops_done.error()));

  // The operations may have changed the list fetched at the start, so the role rows are built from
  // a fresh one.
  auto after = pelmora::fetch_model_connections(client);
  if (!after) return core::unexpected(kind_error(after.error()));
  view.roles = role_rows(links, *after);
  return {};
}

std::vector<std::string> sync_notices(const SyncView& previous, const SyncView& current) {
  std::vector<std::string> out;
  // With no earlier pass every role would look newly chosen, and a failed pass has no complete
  // rows to compare.
  if (!previous.at || current.error) return out;
  for (const std::string& name : current.added)
    out.push_back(fmt::format(
        "«{}» از پلمورا به ارائه‌دهنده‌های این رایانه افزوده شد؛ برای به کار بردنش کلید آن را در تنظیمات وارد کنید.", name));
  for (const std::string& name : current.stopped)
    out.push_back(fmt::format("اتصال «{}» در پلمورا غیرفعال شد؛ اشتراک آن از این رایانه متوقف شد.", name));
  const struct {
    Task task;
    std::string_view label;
  } tasks[] = {{Task::write, "نوشتن متن"}, {Task::plan, "برنامه‌ریزی"}, {Task::vision, "دیدن عکس"}};
  const auto first_row = [](const SyncView& v, Task t) -> const RoleRow* {
    // Several roles can belong to one task. The order of kRoleTable decides which row speaks for
    // it, not the order of rows in the view, so both passes are compared alike.
    for (const RoleTask& rt : kRoleTable) {
      if (rt.task != t) continue;
      for (const RoleRow& row : v.roles)
        if (row.role == rt.role) return &row;
    }
    return nullptr;
  };
  for (const auto& [task, label] : tasks) {
    bool changed_here = false;
    for (const RoleTask& rt : kRoleTable)
      if (rt.task == task)
        changed_here = changed_here || std::find(current.changed_here.begin(), current.changed_here.end(), rt.role) !=
                                           current.changed_here.end();
    if (changed_here) continue;
    const RoleRow* before = first_row(previous, task);
    const RoleRow* now = first_row(current, task);
    // now can be null here; the test guards the read, and the message for a removed model does not
    // use place.
    const std::string_view place =
        now != nullptr && now->source == "web" ? std::string_view("در پلمورا") : std::string_view("در رایانهٔ دیگری از برند");
    if (now != nullptr && before == nullptr) {
      out.push_back(fmt::format("برای «{}» {} مدل {} برگزیده شد.", label, place, now->model));
    } else if (now == nullptr && before != nullptr) {
      out.push_back(fmt::format("اتصال مدل «{}» در پلمورا برداشته شد.", label));
    } else if (now != nullptr && (now->model != before->model || now->source != before->source)) {
      // before is not null here, since the first branch took that case. The same model coming from
      // another source counts as a change too.
      out.push_back(fmt::format("مدل «{}» {} به {} تغییر کرد.", label, place, now->model));
    }
  }
  return out;
}

SyncView run_model_sync(const Workspace& ws, const Secrets& secrets, RoutingHost& host) {
  std::promise<SyncView> result;
  auto future = result.get_future();
  // Capturing by reference is sound because this function stays in future.get() until the job has
  // set a value or an exception, which get() rethrows. Called on the queue's own thread, for
  // instance from a done callback, it would wait for itself.
  SyncQueue::instance().post([&] {
    try {
      result.set_value(run_once(ws, secrets, host));
    } catch (...) {
      result.set_exception(std::current_exception());
    }
  });
  return future.get();
}

void queue_model_sync(std::shared_ptr<const Workspace> ws, std::shared_ptr<const Secrets> secrets,
                      std::shared_ptr<RoutingHost> host, std::function<void(const SyncView&)> done) {
  // The caller does not wait, so the job shares ownership of all it needs. done runs on the
  // queue's thread and may be empty; an exception from it ends in the worker's catch.
  SyncQueue::instance().post([ws = std::move(ws), secrets = std::move(secrets), host = std::move(host),
                              done = std::move(done)] {
    const SyncView view = run_once(*ws, *secrets, *host);
    if (done) done(view);
  });
}

// The done callbacks are part of their jobs, so they have returned as well.
void wait_for_model_syncs() { SyncQueue::instance().wait_idle(); }

}  // namespace models
