/*
 * Holds the plain value records that the routing keeps in the settings or returns to its callers,
 * followed by one pjson description per record that fixes its JSON member names and which members
 * have a default. A ModelRef joins a Provider to one of its ModelInfo entries, and the measure key
 * made from that pair indexes Measurements. CloudView gathers connections, candidates, pins,
 * measurements and the sync outcome into one answer. The records check nothing themselves, so the
 * ranges and allowed texts named beside the fields are kept by the code that fills them. A new
 * field needs a line in both the struct and its description.
 */
#pragma once
// The records of the language-model routing: the provider connections and what is known of their
// models (kept in the workspace settings), the single cloud model setting, the provider directory,
// the model-sync view with its links, and the answers of the model settings page.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/engine.hpp"

namespace models {

// The settings keys of the model state.
inline constexpr std::string_view kProvidersKey = "cloud_providers";
// These texts are the stored names themselves. Changing one still builds, but whatever is already
// kept under the old name is no longer found.
inline constexpr std::string_view kModelsKey = "cloud_models";
inline constexpr std::string_view kFailedKey = "cloud_failed";
inline constexpr std::string_view kPinnedKey = "cloud_pinned";
inline constexpr std::string_view kWebChoicesKey = "cloud_web_choices";
inline constexpr std::string_view kMeasurementsKey = "cloud_measurements";
inline constexpr std::string_view kDiscoveryKey = "cloud_discovery";
inline constexpr std::string_view kCloudModelKey = "cloud_model";
inline constexpr std::string_view kKeyVersionsKey = "cloud_key_versions";
inline constexpr std::string_view kDirectoryKey = "provider_directory";

// The kinds of work a model is chosen for, in this order wherever tasks are listed.
enum class Task : std::uint8_t { write, plan, vision, image_generate, image_edit };
// Repeats the enumerators by hand, so a new Task must be added here as well as in its DescribeEnum
// below. Maps keyed by Task iterate in the same order, because std::map sorts by the enumerator's
// value.
inline constexpr Task kTasks[] = {Task::write, Task::plan, Task::vision, Task::image_generate, Task::image_edit};
// Exactly the tasks for which is_picture_task is false; the two must be changed together.
inline constexpr Task kTextTasks[] = {Task::write, Task::plan, Task::vision};
std::string_view task_name(Task task) noexcept;
// The result is optional because a text need not name a task; callers have to handle the empty
// case.
std::optional<Task> task_from_name(std::string_view name) noexcept;
// Any task not named here counts as a text task, so a further picture task has to be added to this
// test.
constexpr bool is_picture_task(Task t) noexcept { return t == Task::image_generate || t == Task::image_edit; }

// One connection to an outside provider ("cloud_providers" holds them in the order added).
struct Provider {
  std::string id;
  std::string name;
  std::string endpoint;  // as entered, trimmed; normalised again at every use
  // The one flag that starts true: a new connection takes part at once, while sharing and
  // preference have to be switched on.
  bool enabled = true;
  bool shared = false;
  std::string origin;  // "pelmora" for one taken over from the cloud service
  std::string api;     // "anthropic" or empty
  bool preferred = false;
  friend bool operator==(const Provider&, const Provider&) = default;
};

// One model of one connection ("cloud_models").
struct ModelInfo {
  std::string provider;
  std::string id;
  std::string mode;  // "chat" or "image_generation"
  bool vision = false;
  bool json = false;
  bool generate = false;
  bool edit = false;
  bool transparent = false;
  // No value means the price is not known, which is different from 0.0, a known price of nothing.
  // Test for a value before calculating with it.
  std::optional<double> price_in;   // per million input tokens
  std::optional<double> price_out;  // per million output tokens
  std::optional<double> per_image;
  bool deprecated = false;
  // Has three states: no value, true and false. `if (verified)` asks only whether there is a
  // value, so a stored false passes that test; compare the content to find a failed model.
  std::optional<bool> verified;
  // Compares every member. A price that is NaN makes a record unequal even to its own copy, so
  // such an entry looks changed at each comparison.
  friend bool operator==(const ModelInfo&, const ModelInfo&) = default;
};

// A (connection, model) pair; its measure key is provider "|" model.
struct ModelRef {
  std::string provider;
  std::string model;
  friend bool operator==(const ModelRef&, const ModelRef&) = default;
};
// The provider comes first: provider "p1" and model "m/x" give "p1|m/x". This text is the key in
// the stored map, so changing its form cuts existing measurements off from their models.
std::string measure_key(const ModelRef& ref);
// Takes the two parts without building a ModelRef. Both overloads must give the same text for the
// same pair, or a measurement written through one is not found through the other.
std::string measure_key(std::string_view provider, std::string_view model);

// What was measured of one model ("cloud_measurements" maps measure keys to them).
struct Measure {
  // An empty Measure is also the answer for a pair that was never measured, so absent values are
  // an ordinary case and must not be read as a latency or a score of 0.
  std::optional<double> latency_ms;
  std::optional<double> success;
  std::uint32_t calls = 0;
  std::optional<double> quality;
  // The type does not tie this time to `quality`; a reader has to test each of the two for a
  // value.
  std::optional<std::int64_t> quality_at;
  friend bool operator==(const Measure&, const Measure&) = default;
};
using Measurements = std::map<std::string, Measure>;
using TaskPins = std::map<Task, ModelRef>;
using KeyVersions = std::map<std::string, std::uint64_t>;

// The outcome of the last discovery ("cloud_discovery").
struct Discovery {
  // A record that was never filled holds 0 here, whereas CloudView::discovered_at is optional and
  // can say that there was no discovery.
  std::int64_t at = 0;
  std::vector<std::string> added;
  std::vector<std::string> removed;
  friend bool operator==(const Discovery&, const Discovery&) = default;
};

// The single cloud model setting ("cloud_model").
struct CloudModel {
  std::string endpoint;
  std::string model;
  // Applies to records built in code. When the member is absent from stored text, the description
  // below asks default_model_preference() instead, so a change of the default concerns both
  // places.
  std::string preference = "cloud";
  friend bool operator==(const CloudModel&, const CloudModel&) = default;
};
// A function because a std::string cannot be a template argument, unlike the `true` given to
// default_value for Provider; the CloudModel description takes this function's address.
std::string default_model_preference();

// One provider of the directory.
struct DirectoryEntry {
  std::string name;
  std::string endpoint;
  // Optional, while `note` and `api` are plain strings in which an empty text stands for nothing
  // given.
  std::optional<std::string> metadata_url;
  std::string note;
  std::string api;
  friend bool operator==(const DirectoryEntry&, const DirectoryEntry&) = default;
};

// One role of the brand's shared model connections as a run left it.
struct RoleRow {
  std::string role;
  // Kept beside `role` because several roles can belong to one kind of work. The initial value is
  // only a starting point and says nothing about the role.
  Task task = Task::write;
  std::string model;
  std::string endpoint;
  std::string source;  // "studio" or "web"
  bool healthy = false;
  friend bool operator==(const RoleRow&, const RoleRow&) = default;
};

// The outcome of a model-sync run, kept per brand.
struct SyncView {
  // Without a value in a default SyncView, so a view that no run has filled can be told from one
  // that carries a time.
  std::optional<std::int64_t> at;
  bool owner = false;
  std::optional<std::string> error;
  std::vector<RoleRow> roles;
  std::vector<std::string> stopped;
  std::vector<std::string> added;
  std::optional<std::uint64_t> registry_revision;
  bool registry_written = false;
  std::vector<std::string> changed_here;
  std::vector<std::string> notices;
  friend bool operator==(const SyncView&, const SyncView&) = default;
};

// What this computer last published for one role.
struct Link {
  std::string connection;
  // The connection's revision as last known here. The rotate, revoke and refresh operations each
  // carry a revision too.
  std::uint64_t revision = 0;
  std::string provider;
  std::string model;
  std::string endpoint;
  // Makes a replaced key visible without storing the key: if the link holds 3 and bump_key_version
  // has since moved the provider's counter to 4, the link differs from the current OwnChoice even
  // though provider, model and endpoint are equal.
  std::uint64_t key_version = 0;
  friend bool operator==(const Link&, const Link&) = default;
};
using Links = std::map<std::string, Link>;

// The payload of "cloud-discover-progress".
struct DiscoveryProgress {
  std::string step;  // "list" or "test"
  std::string provider;
  std::string model;
  std::uint64_t done = 0;
  // Starts at 0, so a receiver that shows done / total as a share has to handle a total of 0
  // first.
  std::uint64_t total = 0;
  friend bool operator==(const DiscoveryProgress&, const DiscoveryProgress&) = default;
};

// One connection as the model settings page shows it.
struct ProviderView {
  std::string id;
  std::string name;
  std::string endpoint;
  bool enabled = true;
  // Tells only whether a key is kept. The view has no member for the key itself, so the secret
  // does not travel with this answer.
  bool key_saved = false;
  // A number of models, not the list of them.
  std::uint64_t models = 0;
  bool shared = false;
  std::string origin;
  std::string api;
  bool preferred = false;
  friend bool operator==(const ProviderView&, const ProviderView&) = default;
};

// The order is tied to the names in DescribeEnum below, which are given by position.
enum class OptionTier : std::uint8_t { best, balanced, fast, economical };

// One candidate of a task with its measurements, prices and tiers.
struct OptionRow {
  std::string provider;
  std::string model;
  std::optional<double> latency_ms;
  std::optional<double> quality;
  std::optional<double> success;
  std::optional<double> price_in;
  // Both prices are carried because candidate_score weighs an image model by its price per picture
  // and the others by their input price. The output price is not part of the row.
  std::optional<double> per_image;
  // A list because one candidate can win several tiers, or none.
  std::vector<OptionTier> tiers;
  friend bool operator==(const OptionRow&, const OptionRow&) = default;
};

// The answer of every provider command.
struct CloudView {
  std::vector<ProviderView> providers;
  // A task may be missing from the map or be present with an empty list; both leave it without a
  // model, so look it up with find rather than at.
  std::map<Task, std::vector<ModelRef>> tasks;
  std::map<Task, std::vector<ModelRef>> options;
  // Being a map from task to one ModelRef, it holds at most one pin per task.
  TaskPins pinned;
  std::uint64_t discovered = 0;
  std::map<Task, std::vector<OptionRow>> details;
  std::optional<std::int64_t> discovered_at;
  std::vector<std::string> added;
  std::vector<std::string> removed;
  std::string mode;
  SyncView sync;
  std::map<Task, std::string> via_pelmora;
  // Compares in depth, down to the measurements in `details` and the rows in `sync`, so a single
  // changed latency makes two views unequal.
  friend bool operator==(const CloudView&, const CloudView&) = default;
};

// Where a vision job's photos would go: "cloud", "local" or "none".
struct RouteChoice {
  // A choice that nobody filled in names no destination, so photos are not taken to be going
  // anywhere by default.
  std::string place = "none";
  std::string service;
  std::string fallback;
  friend bool operator==(const RouteChoice&, const RouteChoice&) = default;
};

// The answer of the single cloud model commands.
struct CloudModelStatus {
  std::string endpoint;
  std::string model;
  // Starts empty, unlike CloudModel::preference, so the code that builds this answer has to copy
  // the preference in.
  std::string preference;
  bool key_saved = false;
  friend bool operator==(const CloudModelStatus&, const CloudModelStatus&) = default;
};

// The answer of `cloud_model_test`.
struct TestSeconds {
  float seconds = 0;
};

}  // namespace models

// The descriptions stand outside `models` because a pjson template can be specialised only in a
// namespace that encloses pjson. The names follow the enumerators by position: Task::vision is
// third and so is "vision". Inserting a task in only one of the two lists shifts the names after
// it.
template <>
struct pjson::DescribeEnum<models::Task> {
  static constexpr auto desc =
      pjson::enumeration<models::Task>("Task", "write", "plan", "vision", "image_generate", "image_edit");
};

template <>
struct pjson::DescribeEnum<models::OptionTier> {
  static constexpr auto desc = pjson::enumeration<models::OptionTier>("OptionTier", "best", "balanced", "fast", "economical");
};

// `id`, `name` and `endpoint` have no default; the other five members do, so a stored connection
// that lacks them can still be read. `enabled` spells out true to agree with the initialiser in
// the struct.
template <>
struct pjson::Describe<models::Provider> {
  using T = models::Provider;
  static constexpr auto desc = pjson::record<T>(
      "Provider", pjson::Unknown::Skip, pjson::fld<&T::id>("id"), pjson::fld<&T::name>("name"),
      pjson::fld<&T::endpoint>("endpoint"), pjson::fld<&T::enabled>("enabled", pjson::default_value<true>),
      pjson::fld<&T::shared>("shared", pjson::defaulted), pjson::fld<&T::origin>("origin", pjson::defaulted),
      pjson::fld<&T::api>("api", pjson::defaulted), pjson::fld<&T::preferred>("preferred", pjson::defaulted));
};

// Only `verified` is given a default. The other twelve members are listed without one, the three
// optional prices included.
template <>
struct pjson::Describe<models::ModelInfo> {
  using T = models::ModelInfo;
  static constexpr auto desc = pjson::record<T>(
      "ModelInfo", pjson::Unknown::Skip, pjson::fld<&T::provider>("provider"), pjson::fld<&T::id>("id"),
      pjson::fld<&T::mode>("mode"), pjson::fld<&T::vision>("vision"), pjson::fld<&T::json>("json"),
      pjson::fld<&T::generate>("generate"), pjson::fld<&T::edit>("edit"), pjson::fld<&T::transparent>("transparent"),
      pjson::fld<&T::price_in>("price_in"), pjson::fld<&T::price_out>("price_out"),
      pjson::fld<&T::per_image>("per_image"), pjson::fld<&T::deprecated>("deprecated"),
      pjson::fld<&T::verified>("verified", pjson::optional_default));
};

// Neither half has a default, since a provider without a model, or the reverse, identifies
// nothing.
template <>
struct pjson::Describe<models::ModelRef> {
  using T = models::ModelRef;
  static constexpr auto desc = pjson::record<T>("ModelRef", pjson::Unknown::Skip, pjson::fld<&T::provider>("provider"),
                                                pjson::fld<&T::model>("model"));
};

template <>
struct pjson::Describe<models::Measure> {
  using T = models::Measure;
  static constexpr auto desc = pjson::record<T>(
      "Measure", pjson::Unknown::Skip, pjson::fld<&T::latency_ms>("latency_ms"), pjson::fld<&T::success>("success"),
      pjson::fld<&T::calls>("calls"), pjson::fld<&T::quality>("quality"), pjson::fld<&T::quality_at>("quality_at"));
};

template <>
struct pjson::Describe<models::Discovery> {
  using T = models::Discovery;
  static constexpr auto desc = pjson::record<T>("Discovery", pjson::Unknown::Skip, pjson::fld<&T::at>("at"),
                                                pjson::fld<&T::added>("added"), pjson::fld<&T::removed>("removed"));
};

// Every member has a default, so an empty object still reads as a complete record, with its
// preference taken from the function.
template <>
struct pjson::Describe<models::CloudModel> {
  using T = models::CloudModel;
  static constexpr auto desc = pjson::record<T>(
      "CloudModel", pjson::Unknown::Skip, pjson::fld<&T::endpoint>("endpoint", pjson::defaulted),
      pjson::fld<&T::model>("model", pjson::defaulted),
      pjson::fld<&T::preference>("preference", pjson::default_by<&models::default_model_preference>));
};

template <>
struct pjson::Describe<models::DirectoryEntry> {
  using T = models::DirectoryEntry;
  static constexpr auto desc = pjson::record<T>(
      "DirectoryEntry", pjson::Unknown::Skip, pjson::fld<&T::name>("name"), pjson::fld<&T::endpoint>("endpoint"),
      pjson::fld<&T::metadata_url>("metadata_url", pjson::optional_default),
      pjson::fld<&T::note>("note", pjson::defaulted), pjson::fld<&T::api>("api", pjson::defaulted));
};

template <>
struct pjson::Describe<models::RoleRow> {
  using T = models::RoleRow;
  static constexpr auto desc = pjson::record<T>(
      "RoleRow", pjson::Unknown::Skip, pjson::fld<&T::role>("role"), pjson::fld<&T::task>("task"),
      pjson::fld<&T::model>("model"), pjson::fld<&T::endpoint>("endpoint"), pjson::fld<&T::source>("source"),
      pjson::fld<&T::healthy>("healthy"));
};

// `changed_here` and `notices` have defaults, so a view stored without them remains readable; the
// other eight members have none.
template <>
struct pjson::Describe<models::SyncView> {
  using T = models::SyncView;
  static constexpr auto desc = pjson::record<T>(
      "SyncView", pjson::Unknown::Skip, pjson::fld<&T::at>("at"), pjson::fld<&T::owner>("owner"),
      pjson::fld<&T::error>("error"), pjson::fld<&T::roles>("roles"), pjson::fld<&T::stopped>("stopped"),
      pjson::fld<&T::added>("added"), pjson::fld<&T::registry_revision>("registry_revision"),
      pjson::fld<&T::registry_written>("registry_written"),
      pjson::fld<&T::changed_here>("changed_here", pjson::defaulted),
      pjson::fld<&T::notices>("notices", pjson::defaulted));
};

// No member has a default. A link with an invented revision or key version would misstate what was
// last published.
template <>
struct pjson::Describe<models::Link> {
  using T = models::Link;
  static constexpr auto desc = pjson::record<T>(
      "Link", pjson::Unknown::Skip, pjson::fld<&T::connection>("connection"), pjson::fld<&T::revision>("revision"),
      pjson::fld<&T::provider>("provider"), pjson::fld<&T::model>("model"), pjson::fld<&T::endpoint>("endpoint"),
      pjson::fld<&T::key_version>("key_version"));
};

template <>
struct pjson::Describe<models::DiscoveryProgress> {
  using T = models::DiscoveryProgress;
  static constexpr auto desc = pjson::record<T>(
      "DiscoveryProgress", pjson::Unknown::Skip, pjson::fld<&T::step>("step"), pjson::fld<&T::provider>("provider"),
      pjson::fld<&T::model>("model"), pjson::fld<&T::done>("done"), pjson::fld<&T::total>("total"));
};

template <>
struct pjson::Describe<models::ProviderView> {
  using T = models::ProviderView;
  static constexpr auto desc = pjson::record<T>(
      "ProviderView", pjson::Unknown::Skip, pjson::fld<&T::id>("id"), pjson::fld<&T::name>("name"),
      pjson::fld<&T::endpoint>("endpoint"), pjson::fld<&T::enabled>("enabled"), pjson::fld<&T::key_saved>("key_saved"),
      pjson::fld<&T::models>("models"), pjson::fld<&T::shared>("shared"), pjson::fld<&T::origin>("origin"),
      pjson::fld<&T::api>("api"), pjson::fld<&T::preferred>("preferred"));
};

template <>
struct pjson::Describe<models::OptionRow> {
  using T = models::OptionRow;
  static constexpr auto desc = pjson::record<T>(
      "OptionRow", pjson::Unknown::Skip, pjson::fld<&T::provider>("provider"), pjson::fld<&T::model>("model"),
      pjson::fld<&T::latency_ms>("latency_ms"), pjson::fld<&T::quality>("quality"), pjson::fld<&T::success>("success"),
      pjson::fld<&T::price_in>("price_in"), pjson::fld<&T::per_image>("per_image"), pjson::fld<&T::tiers>("tiers"));
};

// Builds on the descriptions of ProviderView, ModelRef, OptionRow, SyncView and Task, so renaming
// a member in one of those also changes the JSON of this answer.
template <>
struct pjson::Describe<models::CloudView> {
  using T = models::CloudView;
  static constexpr auto desc = pjson::record<T>(
      "CloudView", pjson::Unknown::Skip, pjson::fld<&T::providers>("providers"), pjson::fld<&T::tasks>("tasks"),
      pjson::fld<&T::options>("options"), pjson::fld<&T::pinned>("pinned"), pjson::fld<&T::discovered>("discovered"),
      pjson::fld<&T::details>("details"), pjson::fld<&T::discovered_at>("discovered_at"),
      pjson::fld<&T::added>("added"), pjson::fld<&T::removed>("removed"), pjson::fld<&T::mode>("mode"),
      pjson::fld<&T::sync>("sync"), pjson::fld<&T::via_pelmora>("via_pelmora"));
};

template <>
struct pjson::Describe<models::RouteChoice> {
  using T = models::RouteChoice;
  static constexpr auto desc = pjson::record<T>("RouteChoice", pjson::Unknown::Skip, pjson::fld<&T::place>("place"),
                                                pjson::fld<&T::service>("service"), pjson::fld<&T::fallback>("fallback"));
};

template <>
struct pjson::Describe<models::CloudModelStatus> {
  using T = models::CloudModelStatus;
  static constexpr auto desc = pjson::record<T>(
      "CloudModelStatus", pjson::Unknown::Skip, pjson::fld<&T::endpoint>("endpoint"), pjson::fld<&T::model>("model"),
      pjson::fld<&T::preference>("preference"), pjson::fld<&T::key_saved>("key_saved"));
};

template <>
struct pjson::Describe<models::TestSeconds> {
  using T = models::TestSeconds;
  static constexpr auto desc = pjson::record<T>("TestSeconds", pjson::Unknown::Skip, pjson::fld<&T::seconds>("seconds"));
};
