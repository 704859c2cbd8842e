/*
 * Carries what an assistant step leaves behind, from the tool's outcome to the JSON that the front
 * end reads. A tool's outcome becomes one record inside a StepResult, which DoneStep wraps as one
 * of the six states of a StepState; StepView and PlanView are the flat forms shown to the person.
 * The list in step_results.inc is expanded for the ResultKind enum, for the variant inside
 * StepResult and for the JSON table in records.cpp, so a kind's number, its record and its
 * spelling stay in step. The pjson descriptors at the end give each record its member names and
 * tell which members may be left out.
 */
#pragma once
// The assistant's records: what a step leaves (`StepResult`), the state of a step, the page
// actions the front end carries out, the views of a kept plan and the chat messages.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <tuple>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/args/plan_records.hpp"
#include "brand/text.hpp"
#include "context/assistant/account_results.hpp"
#include "context/brand/brand_book.hpp"
#include "context/web/site_facts.hpp"
#include "ipc/ipc_error_json.hpp"
#include "json/engine.hpp"
#include "pelmora/org_records.hpp"
#include "records/campaign.hpp"
#include "records/catalog_records.hpp"
#include "records/copy_records.hpp"
#include "records/library_records.hpp"
#include "webread/search.hpp"

namespace studio {

// ---- step results ----
// Lists ("items") hold the called operation's rows as it wrote them.

struct ItemsResult {
  // Starts as an array because a default nlohmann::json is null: a step that found nothing writes
  // "items":[] and not "items":null. The other list members of this type below are initialised for
  // the same reason.
  nlohmann::json items = nlohmann::json::array();
  // Uses nlohmann::json's equality, so the order of the rows counts. Several records, such as
  // TemplatesResult, declare no comparison, and neither does StepResult, so two results are
  // compared by getting their records first.
  friend bool operator==(const ItemsResult&, const ItemsResult&) = default;
};
// A template installed in the brand's cache: its title, its formats, its text places as [role,
// most characters] and whether a photo goes into it.
struct TemplateEntry {
  std::string template_id;
  std::string title_fa;
  std::vector<std::string> formats;
  // The tuple's parts have no names, so readers depend on their order: for {"title", 40},
  // std::get<0> is the role and std::get<1> is the limit of 40.
  std::vector<std::tuple<std::string, std::uint64_t>> places;
  bool has_photo_place = false;
  friend bool operator==(const TemplateEntry&, const TemplateEntry&) = default;
};
// The list sits in a record of its own because a step result is written with its "kind" tag among
// the record's members. A bare array would have no place for that tag; the same goes for the other
// results that hold a single list.
struct TemplatesResult {
  std::vector<TemplateEntry> items;
};
// Text and issues travel together, so a caption with issues can still be a finished result. An
// empty issues list is written too, since its descriptor sets no skip flag.
struct CaptionResult {
  std::string text;
  std::vector<brand::TextIssue> issues;
  friend bool operator==(const CaptionResult&, const CaptionResult&) = default;
};
// A row of the brand's post queue as the assistant reads it (its stored status).
struct QueueBrief {
  // All five members are strings, so a positional initializer with two of them swapped still
  // compiles. Keep this order when adding a member, or check each place that builds one by
  // position.
  std::string id, network, format, title, status;
  friend bool operator==(const QueueBrief&, const QueueBrief&) = default;
};
struct QueueResult {
  std::vector<QueueBrief> items;
};
// A catalogue product as the assistant reads it: `photos` is how many photos it has.
struct ProductBrief {
  // Three strings in a row again: positional initializers must give the id first, then the name,
  // then the category.
  std::string product_id, name, category;
  std::vector<std::string> colors;
  std::uint64_t photos = 0;
  std::string note;
  friend bool operator==(const ProductBrief&, const ProductBrief&) = default;
};
struct ProductsResult {
  std::vector<ProductBrief> items;
};
struct QueuedResult {
  std::string post_id;
  friend bool operator==(const QueuedResult&, const QueuedResult&) = default;
};
// Keeps the query beside its hits, so the result can be understood without the arguments of the
// step that searched.
struct SearchResultsResult {
  std::string query;
  std::vector<webread::SearchResult> hits;
  friend bool operator==(const SearchResultsResult&, const SearchResultsResult&) = default;
};
// The facts read from a brand's site, as rows for the person's review.
struct SiteFactsResult {
  BrandFactsReply view;
};
// What the person accepted and what was written of it.
struct ContactSavedResult {
  // Accepted facts and written names are held apart, so a difference between what the person
  // agreed to and what was stored stays visible in the result.
  AppliedFacts accepted;
  std::vector<std::string> written;
  bool persian_digits = false;
};
struct WebPageResult {
  webread::PageRead page;
};
// One hit of a search read: its page, or the dotted code of the error that stopped its reading.
struct WebPageEntry {
  // The type lets both optionals be set, or neither. The code that builds an entry has to set
  // exactly one of them, since readers tell a read page from a failed one by which is present.
  std::string url;
  std::optional<webread::PageRead> page;
  std::optional<std::string> error;
};
// Each entry has its own error, so one page that could not be read does not cost the step the
// pages that were.
struct WebPagesResult {
  std::vector<WebPageEntry> pages;
};
struct PublicReadResult {
  webread::PublicRead read;
};
struct ResearchResult {
  // Without an initializer this is JSON null until the step fills it, unlike the list members that
  // start as []. The same holds for the other bare JSON members, such as view, status and profile.
  nlohmann::json research;
};
struct FindingKeptResult {
  std::string id;
};
struct PhotoResult {
  std::string project_id;
  std::string path;
  std::string network, format;
  // Zero stands for a size that was not filled in.
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const PhotoResult&, const PhotoResult&) = default;
};
struct AccessResult {
  std::string brand;
  std::vector<std::string> roles;
  std::vector<std::string> permissions;
  std::vector<std::string> human_only;
  std::int64_t level = 0;
  friend bool operator==(const AccessResult&, const AccessResult&) = default;
};
// A record the called operation gave whole ("view", "status", "book", …).
struct ViewResult {
  // Passed on as plain JSON without a C++ record behind it, so the compiler does not notice when
  // the operation that made it changes its shape.
  nlohmann::json view;
  friend bool operator==(const ViewResult&, const ViewResult&) = default;
};
// Has the same shape as ViewResult but is a type of its own: its descriptor writes the member as
// "status", and a get by type can tell the two apart.
struct StatusResult {
  nlohmann::json status;
  friend bool operator==(const StatusResult&, const StatusResult&) = default;
};
// A slot of a template project as the assistant reads it; the slot's other texts are left out.
struct SlotBrief {
  std::string id;
  std::string kind;
  std::optional<std::string> label_fa;
  // None means that no limit is known, which differs from a limit of 0. Test the optional before
  // comparing a text's length with it.
  std::optional<std::uint64_t> max_chars;
  bool required = false;
  std::optional<std::string> text;
  friend bool operator==(const SlotBrief&, const SlotBrief&) = default;
};
struct ProjectResult {
  std::string project_id;
  std::string title_fa;
  std::vector<SlotBrief> slots;
  std::vector<std::string> formats;  // "network/format"
  std::optional<std::string> preview;
  friend bool operator==(const ProjectResult&, const ProjectResult&) = default;
};
struct CreatedResult {
  std::string project_id;
  std::string title_fa;
  friend bool operator==(const CreatedResult&, const CreatedResult&) = default;
};
struct TextSetResult {
  std::string project_id;
  std::string slot;
  std::string text;
  friend bool operator==(const TextSetResult&, const TextSetResult&) = default;
};
struct ExportedResult {
  std::string project_id;
  std::string path;
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const ExportedResult&, const ExportedResult&) = default;
};
// The proposals have the same row type that RuleProposedResult carries singly, so a rule looks the
// same in the whole book and right after it was proposed.
struct BrandBookResult {
  brand::BrandBook book;
  brand::BrandPolicy policy;
  std::vector<std::string> gaps;
  std::vector<RuleProposal> proposals;
};
// The flag carries the direction, so the record can report an entry that was hidden as well as one
// that is shown again.
struct MemoryHiddenResult {
  std::string id;
  bool hidden = false;
  friend bool operator==(const MemoryHiddenResult&, const MemoryHiddenResult&) = default;
};
struct RuleProposedResult {
  RuleProposal proposal;
};
struct ImageEnginesResult {
  nlohmann::json view;
  nlohmann::json route;
};
struct PhotoStatusResult {
  nlohmann::json capabilities;
};
struct UpdatesResult {
  nlohmann::json updates;
};
struct LessonResult {
  nlohmann::json lesson;
};
struct ComfyChoicesResult {
  nlohmann::json installs = nlohmann::json::array();
};
// One line of the brand's activity log: when (whole seconds), who, what, how it ended and from where.
struct ActivityBrief {
  std::int64_t at = 0;
  std::string who, action, result, via;
  friend bool operator==(const ActivityBrief&, const ActivityBrief&) = default;
};
struct ActivityResult {
  std::vector<ActivityBrief> items;
};
// A team task; the assignee as "role:editor" unless it is a user (the id) or nobody ("").
struct TaskBrief {
  // Five strings come before the revision, so positional initializers must keep to this order. The
  // member can be called kind because a task is written as a row inside items, one level below the
  // result's own "kind" tag.
  std::string id, title, status, kind, assignee;
  std::int64_t revision = 0;
  friend bool operator==(const TaskBrief&, const TaskBrief&) = default;
};
struct TeamTasksResult {
  std::vector<TaskBrief> items;
};
// What a team write made ("task", "approval_request", "comment") and its id.
struct TeamWrittenResult {
  std::string what;
  std::string id;
  friend bool operator==(const TeamWrittenResult&, const TeamWrittenResult&) = default;
};
struct PhoneLineResult {
  pelmora::PhoneHub line;
};
struct PhoneTeamResult {
  pelmora::NodeAuthority team;
};
// A support ticket's text made ready for the person to send; nothing is sent.
struct TicketDraftResult {
  // The third member is ticket_kind and not kind because a step result's tag is written as "kind"
  // in the same JSON object as the record's members, where a second key of that name would clash.
  // Any new record that goes into the list must avoid the name too.
  std::string subject, body, ticket_kind;
  friend bool operator==(const TicketDraftResult&, const TicketDraftResult&) = default;
};
// One person of the brand; `source` tells whether the role is the brand's own or the organisation's.
struct MemberBrief {
  std::string username, role, source;
  friend bool operator==(const MemberBrief&, const MemberBrief&) = default;
};
struct TeamMembersResult {
  std::vector<MemberBrief> members;
  // False unless set, so a result built without it does not claim that the person may manage the
  // team.
  bool can_manage = false;
};
struct NoticeTitle {
  std::string kind, title;
  friend bool operator==(const NoticeTitle&, const NoticeTitle&) = default;
};
struct TeamNoticesResult {
  // A count of its own and not items.size(): nothing here ties the two together, so the list may
  // hold fewer titles than there are unread notices.
  std::int64_t unread = 0;
  std::vector<NoticeTitle> items;
};
struct TicketsResult {
  // Counted apart from the rows below, so do not derive one from the other.
  std::int64_t waiting_for_me = 0;
  nlohmann::json items = nlohmann::json::array();
};
struct HelpHitsResult {
  std::string query;
  nlohmann::json hits = nlohmann::json::array();
  // Starts false, so hits that nobody judged are not presented as a sure answer.
  bool confident = false;
};
struct ProfileResult {
  nlohmann::json profile;
};
struct ProductResult {
  workspace::Product product;
};
// A batch's recipe (null when it has none) and its items in position order.
struct BatchResult {
  // The two members treat absence differently: a batch without a recipe has null here, while a
  // batch without items has [].
  nlohmann::json recipe;
  nlohmann::json items = nlohmann::json::array();
};
struct BatchStartedResult {
  std::string batch_id;
};
// The catalogue-making job's status (null when there is no run).
struct MakeStatusResult {
  nlohmann::json run;
};
// A make started; a campaign's names the products it left out for having no photo.
struct MakeStartedResult {
  std::string job_id;
  // The empty initializer lets a make be built from its job id alone. Its descriptor then leaves
  // the member out of the JSON, so it is written only when a product was really left out.
  std::vector<PlanProduct> without_photo{};
};
struct LibraryStartedResult {
  std::string job_id;
  std::uint32_t photos = 0;
};
struct CampaignPlanResult {
  nlohmann::json plan;
};
struct RecipeSavedResult {
  nlohmann::json recipe;
};
struct SecretaryResult {
  nlohmann::json view;
};
struct SecretaryTodayResult {
  nlohmann::json summary;
};
struct TasksResult {
  nlohmann::json today = nlohmann::json::array();
  nlohmann::json later = nlohmann::json::array();
};
// The id of the task a step added or marked done.
struct TaskIdResult {
  std::string id;
};
struct FixMemoryResult {
  nlohmann::json items = nlohmann::json::array();
  // The one flag in this header that starts true. A result built without setting it therefore
  // reports syncing as on.
  bool sync_on = true;
};
struct PhotoFixResult {
  nlohmann::json diagnosis;
};
// The work library's photos as the listing found them.
struct LibraryResult {
  AssistantLibraryList read;
};
struct LibraryMarkedResult {
  std::uint32_t photos = 0;
};
// The backdrop prompt written, or the questions the writer asks back.
struct PhotoPromptResult {
  nlohmann::json refined;
};
// Only declared: a type used as a mere tag needs no definition.
struct PageDoneTag;

// The kinds a step gives (step_results.inc). The executor's references test the kind.
enum class ResultKind : std::size_t {
// Turns each entry of the list into an enumerator, numbered from 0 in list order. The variant
// below is made from the same list, so an enumerator's value is also the index of its record.
// STEP_RESULT is defined again with another body before the next include, which the language
// allows only once the previous definition has been undone.
#define STEP_RESULT(kind, record, spelling) kind,
#include "context/assistant/step_results.inc"
};

namespace detail {
// The unused first parameter takes the word void, so that each list entry can begin with a comma:
// two entries A and B expand to StepAlternatives<void , A , B>, whose type is std::variant<A, B>.
// Without it the first comma would have nothing before it.
template <class Void, class... R>
struct StepAlternatives {
  using type = std::variant<R...>;
};
}  // namespace detail

// What a step leaves: one record of its kind. Copying, moving and destroying one, and its JSON
// reading and writing, are defined once (step_result_copy.cpp, step_result_move.cpp, records.cpp),
// so that a file that passes results along does not compile the 88 alternatives' code again.
class StepResult {
 public:
  using Alternatives = detail::StepAlternatives<void
#define STEP_RESULT(kind, record, spelling) , record
#include "context/assistant/step_results.inc"
                                                >::type;
  // Maps a kind to its record type by index and not by type, so two kinds may share one record
  // type.
  template <ResultKind K>
  using Record = std::variant_alternative_t<static_cast<std::size_t>(K), Alternatives>;
  // The number of entries in the list. records.cpp asserts that the JSON table has just as many
  // and builds one emplace function for each index below it.
  static constexpr std::size_t kKinds = std::variant_size_v<Alternatives>;

  // The first entry of the list decides what a default result is, so putting another entry in
  // front changes the default. Each record must also be default constructible, because records.cpp
  // creates an empty one of the wanted kind before its members are read.
  StepResult();  // the first kind, empty
  // The integral_constant argument carries K, since a constructor's template arguments cannot be
  // written out at the call. The record is built in place from the remaining arguments; the
  // records are aggregates, so these fill its members in order and the rest keep their
  // initializers.
  template <ResultKind K, class... A>
  explicit StepResult(std::integral_constant<ResultKind, K>, A&&... a)
      : alt_(std::in_place_index<static_cast<std::size_t>(K)>, std::forward<A>(a)...) {}
  // The copy is deep: the strings, vectors and JSON of the held record are all duplicated, so pass
  // results by reference or move them where you can.
  StepResult(const StepResult&);
  // noexcept matters to containers: when a std::vector grows, it copies elements whose move could
  // throw, and here that would duplicate whole records.
  StepResult(StepResult&&) noexcept;
  StepResult& operator=(const StepResult&);
  StepResult& operator=(StepResult&&) noexcept;
  ~StepResult();

  // The kind is not stored separately; it is the variant's index, so the two cannot disagree.
  // After an emplace that threw, the index is std::variant_npos, and the value returned matches no
  // kind of the list.
  ResultKind kind() const noexcept { return static_cast<ResultKind>(alt_.index()); }
  const Alternatives& alternatives() const noexcept { return alt_; }
  // Needed by the JSON reader, which replaces the held record through it. Replacing the record
  // also changes kind() and ends the life of any reference got from this result earlier.
  Alternatives& alternatives() noexcept { return alt_; }

 private:
  // Held by value, so each record type named in the list must be complete at this point. That is
  // why the class stands after the records and before DoneStep, which contains one.
  Alternatives alt_;
};

// The usual way to build a result: the kind is given as a template argument, and the record's
// members follow in declaration order.
template <ResultKind K, class... A>
StepResult make_result(A&&... a) {
  // For a kind whose record is LibraryStartedResult, passing a job id and 12 gives job_id that id
  // and photos 12; passing the job id alone leaves photos at 0.
  return StepResult(std::integral_constant<ResultKind, K>{}, std::forward<A>(a)...);
}
inline ResultKind result_kind(const StepResult& r) noexcept { return r.kind(); }

// The record of kind K (std::bad_variant_access for another kind).
template <ResultKind K>
const StepResult::Record<K>& get(const StepResult& r) {
  // Picks by index, so it also works for a record type that several kinds share. The reference
  // points into r and is valid only while r lives and keeps its record.
  return std::get<static_cast<std::size_t>(K)>(r.alternatives());
}
// The record of type R, for a type only one kind has.
template <class R>
const R& get(const StepResult& r) {
  // Does not compile when R occurs more than once in the list. Giving a second kind the same
  // record therefore breaks the callers of this form, and they must name the kind instead. When
  // another record is held, it throws like the form above.
  return std::get<R>(r.alternatives());
}

// ---- step states ----

struct PageFill {
  // The field and the value are both strings; the field names where on the page the value goes.
  std::string field;
  std::string value;
  friend bool operator==(const PageFill&, const PageFill&) = default;
};
struct PagePress {
  std::string action;
  friend bool operator==(const PagePress&, const PagePress&) = default;
};
using PageAction = std::variant<PageFill, PagePress>;

// The two tags make two distinct pjson::Unit types, so the states without data remain separate
// alternatives of StepState. Neither tag needs a definition.
struct PendingTag;
struct AwaitingConfirmationTag;
// Shares its name with an enumerator of StateKind; the two do not clash because StateKind is a
// scoped enum.
struct AwaitingReview {
  std::vector<ReviewRow> rows;
};
// Holds work for the front end and not an outcome: the state carries the action that the page is
// to carry out.
struct PageStep {
  PageAction action;
};
// The state that carries a StepResult, held by value, so copying the state copies the whole
// record.
struct DoneStep {
  StepResult result;
};
// A failure is a state of its own and not a kind of result, so code that reads a DoneStep need not
// look for errors in it.
struct FailedStep {
  ipc::IpcError error;
};
using StepState = std::variant<pjson::Unit<PendingTag>, pjson::Unit<AwaitingConfirmationTag>, AwaitingReview,
                               PageStep, DoneStep, FailedStep>;

// Must list the states in the same order as the alternatives of StepState, because state_kind
// casts the index. FailedStep is the sixth alternative, index 5, and Failed has the value 5. A
// state added in the middle of one list must go to the same place in the other.
enum class StateKind : std::size_t { Pending, AwaitingConfirmation, AwaitingReview, Page, Done, Failed };
inline StateKind state_kind(const StepState& s) noexcept { return static_cast<StateKind>(s.index()); }
// The literal 0 is the place of the pending alternative in StepState, so it has to follow when the
// alternatives are reordered; the same goes for the 1 in the function below.
inline StepState pending_state() { return StepState(std::in_place_index<0>); }
inline StepState awaiting_confirmation_state() { return StepState(std::in_place_index<1>); }

// ---- views ----

struct WorkEstimate {
  // Names what is counted, so units alone says nothing: 3 units of the default kind are three
  // local images.
  std::string kind = "local_images";
  std::uint32_t units = 0;
  friend bool operator==(const WorkEstimate&, const WorkEstimate&) = default;
};

// One step as the front end shows it; the state's own member follows `state`. `args` is the call
// as its arguments' record writes it, so that a confirmation shows what is confirmed.
struct StepView {
  std::string id;
  std::string tool;
  std::string label_fa;
  bool needs_confirmation = false;
  std::uint32_t est_seconds = 0;
  bool writes = false;
  // Null until it is filled. Code that asks for a confirmation has to fill it first, or the person
  // sees no arguments to confirm.
  nlohmann::json args;
  // The state as text, since the front end does not see the StepState variant. It must agree with
  // the optional member that is set below.
  std::string state;
  // The four optionals mirror the data of the states: rows of AwaitingReview, action of PageStep,
  // result of DoneStep and error of FailedStep. The pending and the awaiting-confirmation states
  // carry no data, so they leave all four empty.
  std::optional<std::vector<ReviewRow>> rows;
  std::optional<PageAction> action;
  std::optional<StepResult> result;
  std::optional<ipc::IpcError> error;
};

struct PlanView {
  std::string plan_id;
  std::string intent;
  std::vector<std::string> assumptions;
  std::vector<agent::Question> questions;
  std::vector<StepView> steps;
  std::uint32_t est_seconds = 0;
  // None when the plan has no such work to estimate, which is not the same as an estimate of 0
  // units.
  std::optional<WorkEstimate> work;
  bool finished = false;
};

// ---- chats ----

struct ChatMessage {
  // Role and content are both strings, so a swapped pair compiles without complaint.
  std::string role;
  std::string content;
  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// The person's answer to a plan's question.
using QuestionAnswer = PromptAnswerPair;

}  // namespace studio

// The descriptors stand at global scope because a pjson template may not be specialised from
// inside namespace studio. They live in the header so that each file that reads or writes a record
// sees the same description.
template <>
struct pjson::Describe<studio::ItemsResult> {
  using T = studio::ItemsResult;
  // Ties the C++ member to its JSON key by a member pointer, so renaming the member in C++ need
  // not change the JSON. A member that no fld names does not reach the JSON. Unknown::Skip lets a
  // reader pass over keys that it has no field for.
  static constexpr auto desc = pjson::record<T>("ItemsResult", pjson::Unknown::Skip, pjson::fld<&T::items>("items"));
};
template <>
struct pjson::Describe<studio::CaptionResult> {
  using T = studio::CaptionResult;
  static constexpr auto desc = pjson::record<T>("CaptionResult", pjson::Unknown::Skip, pjson::fld<&T::text>("text"),
                                                pjson::fld<&T::issues>("issues"));
};
template <>
struct pjson::Describe<studio::QueuedResult> {
  using T = studio::QueuedResult;
  static constexpr auto desc =
      pjson::record<T>("QueuedResult", pjson::Unknown::Skip, pjson::fld<&T::post_id>("post_id"));
};
template <>
struct pjson::Describe<studio::SearchResultsResult> {
  using T = studio::SearchResultsResult;
  static constexpr auto desc = pjson::record<T>("SearchResultsResult", pjson::Unknown::Skip,
                                                pjson::fld<&T::query>("query"), pjson::fld<&T::hits>("hits"));
};
template <>
struct pjson::Describe<studio::SiteFactsResult> {
  using T = studio::SiteFactsResult;
  static constexpr auto desc = pjson::record<T>("SiteFactsResult", pjson::Unknown::Skip, pjson::fld<&T::view>("view"));
};
template <>
struct pjson::Describe<studio::ContactSavedResult> {
  using T = studio::ContactSavedResult;
  static constexpr auto desc = pjson::record<T>(
      "ContactSavedResult", pjson::Unknown::Skip, pjson::fld<&T::accepted>("accepted"),
      pjson::fld<&T::written>("written"), pjson::fld<&T::persian_digits>("persian_digits"));
};
template <>
struct pjson::Describe<studio::WebPageResult> {
  using T = studio::WebPageResult;
  static constexpr auto desc = pjson::record<T>("WebPageResult", pjson::Unknown::Skip, pjson::fld<&T::page>("page"));
};
// The row's descriptor comes before that of the list that holds it. A specialization has to be
// declared before anything instantiates it, so keep this order when adding a record with rows.
template <>
struct pjson::Describe<studio::TemplateEntry> {
  using T = studio::TemplateEntry;
  // The order of the fields follows the struct, which makes the two easy to compare when a member
  // is added to either.
  static constexpr auto desc = pjson::record<T>(
      "TemplateEntry", pjson::Unknown::Skip, pjson::fld<&T::template_id>("template_id"),
      pjson::fld<&T::title_fa>("title_fa"), pjson::fld<&T::formats>("formats"), pjson::fld<&T::places>("places"),
      pjson::fld<&T::has_photo_place>("has_photo_place"));
};
template <>
struct pjson::Describe<studio::TemplatesResult> {
  using T = studio::TemplatesResult;
  static constexpr auto desc = pjson::record<T>("TemplatesResult", pjson::Unknown::Skip, pjson::fld<&T::items>("items"));
};
template <>
struct pjson::Describe<studio::QueueBrief> {
  using T = studio::QueueBrief;
  static constexpr auto desc = pjson::record<T>("QueueBrief", pjson::Unknown::Skip, pjson::fld<&T::id>("id"),
                                                pjson::fld<&T::network>("network"), pjson::fld<&T::format>("format"),
                                                pjson::fld<&T::title>("title"), pjson::fld<&T::status>("status"));
};
template <>
struct pjson::Describe<studio::QueueResult> {
  using T = studio::QueueResult;
  static constexpr auto desc = pjson::record<T>("QueueResult", pjson::Unknown::Skip, pjson::fld<&T::items>("items"));
};
template <>
struct pjson::Describe<studio::ProductBrief> {
  using T = studio::ProductBrief;
  static constexpr auto desc = pjson::record<T>(
      "ProductBrief", pjson::Unknown::Skip, pjson::fld<&T::product_id>("product_id"), pjson::fld<&T::name>("name"),
      pjson::fld<&T::category>("category"), pjson::fld<&T::colors>("colors"), pjson::fld<&T::photos>("photos"),
      pjson::fld<&T::note>("note"));
};
template <>
struct pjson::Describe<studio::ProductsResult> {
  using T = studio::ProductsResult;
  static constexpr auto desc = pjson::record<T>("ProductsResult", pjson::Unknown::Skip, pjson::fld<&T::items>("items"));
};
template <>
struct pjson::Describe<studio::WebPageEntry> {
  using T = studio::WebPageEntry;
  // skip_if_none drops the key that was not set, so an entry is written either as url and page or
  // as url and error, without a null for the other.
  static constexpr auto desc = pjson::record<T>("WebPageEntry", pjson::Unknown::Skip, pjson::fld<&T::url>("url"),
                                                pjson::fld<&T::page>("page", pjson::skip_if_none),
                                                pjson::fld<&T::error>("error", pjson::skip_if_none));
};
template <>
struct pjson::Describe<studio::WebPagesResult> {
  using T = studio::WebPagesResult;
  static constexpr auto desc = pjson::record<T>("WebPagesResult", pjson::Unknown::Skip, pjson::fld<&T::pages>("pages"));
};
template <>
struct pjson::Describe<studio::PublicReadResult> {
  using T = studio::PublicReadResult;
  static constexpr auto desc = pjson::record<T>("PublicReadResult", pjson::Unknown::Skip, pjson::fld<&T::read>("read"));
};
template <>
struct pjson::Describe<studio::ResearchResult> {
  using T = studio::ResearchResult;
  static constexpr auto desc =
      pjson::record<T>("ResearchResult", pjson::Unknown::Skip, pjson::fld<&T::research>("research"));
};
template <>
struct pjson::Describe<studio::FindingKeptResult> {
  using T = studio::FindingKeptResult;
  static constexpr auto desc = pjson::record<T>("FindingKeptResult", pjson::Unknown::Skip, pjson::fld<&T::id>("id"));
};
template <>
struct pjson::Describe<studio::PhotoResult> {
  using T = studio::PhotoResult;
  static constexpr auto desc = pjson::record<T>(
      "PhotoResult", pjson::Unknown::Skip, pjson::fld<&T::project_id>("project_id"), pjson::fld<&T::path>("path"),
      pjson::fld<&T::network>("network"), pjson::fld<&T::format>("format"), pjson::fld<&T::width>("width"),
      pjson::fld<&T::height>("height"));
};
template <>
struct pjson::Describe<studio::AccessResult> {
  using T = studio::AccessResult;
  static constexpr auto desc = pjson::record<T>(
      "AccessResult", pjson::Unknown::Skip, pjson::fld<&T::brand>("brand"), pjson::fld<&T::roles>("roles"),
      pjson::fld<&T::permissions>("permissions"), pjson::fld<&T::human_only>("human_only"),
      pjson::fld<&T::level>("level"));
};
template <>
struct pjson::Describe<studio::ViewResult> {
  using T = studio::ViewResult;
  static constexpr auto desc = pjson::record<T>("ViewResult", pjson::Unknown::Skip, pjson::fld<&T::view>("view"));
};
template <>
struct pjson::Describe<studio::StatusResult> {
  using T = studio::StatusResult;
  static constexpr auto desc =
      pjson::record<T>("StatusResult", pjson::Unknown::Skip, pjson::fld<&T::status>("status"));
};
template <>
struct pjson::Describe<studio::SlotBrief> {
  using T = studio::SlotBrief;
  // No skip flag is set for label_fa, max_chars and text, so their keys are not dropped when they
  // are empty, unlike the optionals of WebPageEntry above.
  static constexpr auto desc = pjson::record<T>(
      "SlotBrief", pjson::Unknown::Skip, pjson::fld<&T::id>("id"), pjson::fld<&T::kind>("kind"),
      pjson::fld<&T::label_fa>("label_fa"), pjson::fld<&T::max_chars>("max_chars"),
      pjson::fld<&T::required>("required"), pjson::fld<&T::text>("text"));
};
template <>
struct pjson::Describe<studio::ProjectResult> {
  using T = studio::ProjectResult;
  static constexpr auto desc = pjson::record<T>(
      "ProjectResult", pjson::Unknown::Skip, pjson::fld<&T::project_id>("project_id"),
      pjson::fld<&T::title_fa>("title_fa"), pjson::fld<&T::slots>("slots"), pjson::fld<&T::formats>("formats"),
      pjson::fld<&T::preview>("preview"));
};
template <>
struct pjson::Describe<studio::CreatedResult> {
  using T = studio::CreatedResult;
  static constexpr auto desc = pjson::record<T>("CreatedResult", pjson::Unknown::Skip,
                                                pjson::fld<&T::project_id>("project_id"), pjson::fld<&T::title_fa>("title_fa"));
};
template <>
struct pjson::Describe<studio::TextSetResult> {
  using T = studio::TextSetResult;
  static constexpr auto desc =
      pjson::record<T>("TextSetResult", pjson::Unknown::Skip, pjson::fld<&T::project_id>("project_id"),
                       pjson::fld<&T::slot>("slot"), pjson::fld<&T::text>("text"));
};
template <>
struct pjson::Describe<studio::ExportedResult> {
  using T = studio::ExportedResult;
  static constexpr auto desc = pjson::record<T>(
      "ExportedResult", pjson::Unknown::Skip, pjson::fld<&T::project_id>("project_id"), pjson::fld<&T::path>("path"),
      pjson::fld<&T::width>("width"), pjson::fld<&T::height>("height"));
};
template <>
struct pjson::Describe<studio::BrandBookResult> {
  using T = studio::BrandBookResult;
  static constexpr auto desc = pjson::record<T>(
      "BrandBookResult", pjson::Unknown::Skip, pjson::fld<&T::book>("book"), pjson::fld<&T::policy>("policy"),
      pjson::fld<&T::gaps>("gaps"), pjson::fld<&T::proposals>("proposals"));
};
template <>
struct pjson::Describe<studio::MemoryHiddenResult> {
  using T = studio::MemoryHiddenResult;
  static constexpr auto desc = pjson::record<T>("MemoryHiddenResult", pjson::Unknown::Skip, pjson::fld<&T::id>("id"),
                                                pjson::fld<&T::hidden>("hidden"));
};
template <>
struct pjson::Describe<studio::RuleProposedResult> {
  using T = studio::RuleProposedResult;
  static constexpr auto desc =
      pjson::record<T>("RuleProposedResult", pjson::Unknown::Skip, pjson::fld<&T::proposal>("proposal"));
};
template <>
struct pjson::Describe<studio::ImageEnginesResult> {
  using T = studio::ImageEnginesResult;
  static constexpr auto desc = pjson::record<T>("ImageEnginesResult", pjson::Unknown::Skip,
                                                pjson::fld<&T::view>("view"), pjson::fld<&T::route>("route"));
};
template <>
struct pjson::Describe<studio::PhotoStatusResult> {
  using T = studio::PhotoStatusResult;
  static constexpr auto desc =
      pjson::record<T>("PhotoStatusResult", pjson::Unknown::Skip, pjson::fld<&T::capabilities>("capabilities"));
};
template <>
struct pjson::Describe<studio::UpdatesResult> {
  using T = studio::UpdatesResult;
  static constexpr auto desc =
      pjson::record<T>("UpdatesResult", pjson::Unknown::Skip, pjson::fld<&T::updates>("updates"));
};
template <>
struct pjson::Describe<studio::LessonResult> {
  using T = studio::LessonResult;
  static constexpr auto desc = pjson::record<T>("LessonResult", pjson::Unknown::Skip, pjson::fld<&T::lesson>("lesson"));
};
template <>
struct pjson::Describe<studio::ComfyChoicesResult> {
  using T = studio::ComfyChoicesResult;
  static constexpr auto desc =
      pjson::record<T>("ComfyChoicesResult", pjson::Unknown::Skip, pjson::fld<&T::installs>("installs"));
};
template <>
struct pjson::Describe<studio::ActivityBrief> {
  using T = studio::ActivityBrief;
  static constexpr auto desc = pjson::record<T>(
      "ActivityBrief", pjson::Unknown::Skip, pjson::fld<&T::at>("at"), pjson::fld<&T::who>("who"),
      pjson::fld<&T::action>("action"), pjson::fld<&T::result>("result"), pjson::fld<&T::via>("via"));
};
template <>
struct pjson::Describe<studio::ActivityResult> {
  using T = studio::ActivityResult;
  static constexpr auto desc = pjson::record<T>("ActivityResult", pjson::Unknown::Skip, pjson::fld<&T::items>("items"));
};
template <>
struct pjson::Describe<studio::TaskBrief> {
  using T = studio::TaskBrief;
  // The assignee is written even when it is "", which is how a task that belongs to nobody shows
  // in the JSON.
  static constexpr auto desc = pjson::record<T>(
      "TaskBrief", pjson::Unknown::Skip, pjson::fld<&T::id>("id"), pjson::fld<&T::title>("title"),
      pjson::fld<&T::status>("status"), pjson::fld<&T::kind>("kind"), pjson::fld<&T::assignee>("assignee"),
      pjson::fld<&T::revision>("revision"));
};
template <>
struct pjson::Describe<studio::TeamTasksResult> {
  using T = studio::TeamTasksResult;
  static constexpr auto desc = pjson::record<T>("TeamTasksResult", pjson::Unknown::Skip, pjson::fld<&T::items>("items"));
};
template <>
struct pjson::Describe<studio::TeamWrittenResult> {
  using T = studio::TeamWrittenResult;
  static constexpr auto desc = pjson::record<T>("TeamWrittenResult", pjson::Unknown::Skip,
                                                pjson::fld<&T::what>("what"), pjson::fld<&T::id>("id"));
};
template <>
struct pjson::Describe<studio::PhoneLineResult> {
  using T = studio::PhoneLineResult;
  static constexpr auto desc = pjson::record<T>("PhoneLineResult", pjson::Unknown::Skip, pjson::fld<&T::line>("line"));
};
template <>
struct pjson::Describe<studio::PhoneTeamResult> {
  using T = studio::PhoneTeamResult;
  static constexpr auto desc = pjson::record<T>("PhoneTeamResult", pjson::Unknown::Skip, pjson::fld<&T::team>("team"));
};
template <>
struct pjson::Describe<studio::TicketDraftResult> {
  using T = studio::TicketDraftResult;
  // The key is "ticket_kind" for the same reason as the member's name: "kind" is taken by the tag
  // of the step result.
  static constexpr auto desc = pjson::record<T>(
      "TicketDraftResult", pjson::Unknown::Skip, pjson::fld<&T::subject>("subject"), pjson::fld<&T::body>("body"),
      pjson::fld<&T::ticket_kind>("ticket_kind"));
};
template <>
struct pjson::Describe<studio::MemberBrief> {
  using T = studio::MemberBrief;
  static constexpr auto desc = pjson::record<T>("MemberBrief", pjson::Unknown::Skip, pjson::fld<&T::username>("username"),
                                                pjson::fld<&T::role>("role"), pjson::fld<&T::source>("source"));
};
template <>
struct pjson::Describe<studio::NoticeTitle> {
  using T = studio::NoticeTitle;
  static constexpr auto desc = pjson::record<T>("NoticeTitle", pjson::Unknown::Skip, pjson::fld<&T::kind>("kind"),
                                                pjson::fld<&T::title>("title"));
};
template <>
struct pjson::Describe<studio::TeamMembersResult> {
  using T = studio::TeamMembersResult;
  static constexpr auto desc = pjson::record<T>("TeamMembersResult", pjson::Unknown::Skip, pjson::fld<&T::members>("members"),
                                                pjson::fld<&T::can_manage>("can_manage"));
};
template <>
struct pjson::Describe<studio::TeamNoticesResult> {
  using T = studio::TeamNoticesResult;
  static constexpr auto desc = pjson::record<T>("TeamNoticesResult", pjson::Unknown::Skip,
                                                pjson::fld<&T::unread>("unread"), pjson::fld<&T::items>("items"));
};
template <>
struct pjson::Describe<studio::TicketsResult> {
  using T = studio::TicketsResult;
  static constexpr auto desc = pjson::record<T>("TicketsResult", pjson::Unknown::Skip,
                                                pjson::fld<&T::waiting_for_me>("waiting_for_me"),
                                                pjson::fld<&T::items>("items"));
};
template <>
struct pjson::Describe<studio::HelpHitsResult> {
  using T = studio::HelpHitsResult;
  static constexpr auto desc =
      pjson::record<T>("HelpHitsResult", pjson::Unknown::Skip, pjson::fld<&T::query>("query"),
                       pjson::fld<&T::hits>("hits"), pjson::fld<&T::confident>("confident"));
};
template <>
struct pjson::Describe<studio::ProfileResult> {
  using T = studio::ProfileResult;
  static constexpr auto desc = pjson::record<T>("ProfileResult", pjson::Unknown::Skip, pjson::fld<&T::profile>("profile"));
};
template <>
struct pjson::Describe<studio::ProductResult> {
  using T = studio::ProductResult;
  static constexpr auto desc = pjson::record<T>("ProductResult", pjson::Unknown::Skip, pjson::fld<&T::product>("product"));
};
template <>
struct pjson::Describe<studio::BatchResult> {
  using T = studio::BatchResult;
  // A batch without a recipe keeps the key with the value null, since no skip flag is set here.
  static constexpr auto desc = pjson::record<T>("BatchResult", pjson::Unknown::Skip, pjson::fld<&T::recipe>("recipe"),
                                                pjson::fld<&T::items>("items"));
};
template <>
struct pjson::Describe<studio::BatchStartedResult> {
  using T = studio::BatchStartedResult;
  static constexpr auto desc =
      pjson::record<T>("BatchStartedResult", pjson::Unknown::Skip, pjson::fld<&T::batch_id>("batch_id"));
};
template <>
struct pjson::Describe<studio::MakeStatusResult> {
  using T = studio::MakeStatusResult;
  static constexpr auto desc = pjson::record<T>("MakeStatusResult", pjson::Unknown::Skip, pjson::fld<&T::run>("run"));
};
template <>
struct pjson::Describe<studio::MakeStartedResult> {
  using T = studio::MakeStartedResult;
  // The flags on without_photo work as a pair: skip_if_empty leaves the key out of the JSON, and
  // defaulted lets a reader take its absence as the empty list. Dropping one of them would break
  // the round trip of a make that left nothing out.
  static constexpr auto desc =
      pjson::record<T>("MakeStartedResult", pjson::Unknown::Skip, pjson::fld<&T::job_id>("job_id"),
                       pjson::fld<&T::without_photo>("without_photo", pjson::defaulted, pjson::skip_if_empty));
};
template <>
struct pjson::Describe<studio::LibraryStartedResult> {
  using T = studio::LibraryStartedResult;
  static constexpr auto desc = pjson::record<T>("LibraryStartedResult", pjson::Unknown::Skip,
                                                pjson::fld<&T::job_id>("job_id"), pjson::fld<&T::photos>("photos"));
};
template <>
struct pjson::Describe<studio::CampaignPlanResult> {
  using T = studio::CampaignPlanResult;
  static constexpr auto desc = pjson::record<T>("CampaignPlanResult", pjson::Unknown::Skip, pjson::fld<&T::plan>("plan"));
};
template <>
struct pjson::Describe<studio::RecipeSavedResult> {
  using T = studio::RecipeSavedResult;
  static constexpr auto desc =
      pjson::record<T>("RecipeSavedResult", pjson::Unknown::Skip, pjson::fld<&T::recipe>("recipe"));
};
template <>
struct pjson::Describe<studio::SecretaryResult> {
  using T = studio::SecretaryResult;
  static constexpr auto desc = pjson::record<T>("SecretaryResult", pjson::Unknown::Skip, pjson::fld<&T::view>("view"));
};
template <>
struct pjson::Describe<studio::SecretaryTodayResult> {
  using T = studio::SecretaryTodayResult;
  static constexpr auto desc =
      pjson::record<T>("SecretaryTodayResult", pjson::Unknown::Skip, pjson::fld<&T::summary>("summary"));
};
template <>
struct pjson::Describe<studio::TasksResult> {
  using T = studio::TasksResult;
  static constexpr auto desc = pjson::record<T>("TasksResult", pjson::Unknown::Skip, pjson::fld<&T::today>("today"),
                                                pjson::fld<&T::later>("later"));
};
template <>
struct pjson::Describe<studio::TaskIdResult> {
  using T = studio::TaskIdResult;
  static constexpr auto desc = pjson::record<T>("TaskIdResult", pjson::Unknown::Skip, pjson::fld<&T::id>("id"));
};
template <>
struct pjson::Describe<studio::FixMemoryResult> {
  using T = studio::FixMemoryResult;
  // sync_on is always written, so a reader need not know that its default is true.
  static constexpr auto desc = pjson::record<T>("FixMemoryResult", pjson::Unknown::Skip, pjson::fld<&T::items>("items"),
                                                pjson::fld<&T::sync_on>("sync_on"));
};
template <>
struct pjson::Describe<studio::PhotoFixResult> {
  using T = studio::PhotoFixResult;
  static constexpr auto desc =
      pjson::record<T>("PhotoFixResult", pjson::Unknown::Skip, pjson::fld<&T::diagnosis>("diagnosis"));
};
template <>
struct pjson::Describe<studio::LibraryResult> {
  using T = studio::LibraryResult;
  static constexpr auto desc = pjson::record<T>("LibraryResult", pjson::Unknown::Skip, pjson::fld<&T::read>("read"));
};
template <>
struct pjson::Describe<studio::LibraryMarkedResult> {
  using T = studio::LibraryMarkedResult;
  static constexpr auto desc =
      pjson::record<T>("LibraryMarkedResult", pjson::Unknown::Skip, pjson::fld<&T::photos>("photos"));
};
template <>
struct pjson::Describe<studio::PhotoPromptResult> {
  using T = studio::PhotoPromptResult;
  static constexpr auto desc =
      pjson::record<T>("PhotoPromptResult", pjson::Unknown::Skip, pjson::fld<&T::refined>("refined"));
};
// Read and written as a tagged variant ("kind") through the table built in records.cpp.
template <>
struct pjson::VariantLike<studio::StepResult> {
  // The index doubles as the position in the table, because both come from the same list.
  static std::size_t index(const studio::StepResult& r) noexcept { return static_cast<std::size_t>(r.kind()); }
  // Destroys the held record, puts an empty one of alternative alt in its place and returns its
  // address for the reader to fill. alt indexes an array without a bounds check, so it must be
  // below StepResult::kKinds.
  static void* emplace(studio::StepResult& r, std::size_t alt);
  // Gives the address of the held record without its type. Only index() tells what it points to,
  // so the two must be asked about the same, unchanged result.
  static const void* content(const studio::StepResult& r) noexcept;
  // Defined constinit in records.cpp, so it is ready before any dynamic initialisation runs, and
  // code in other files can use it even while their own globals are being set up.
  static const pjson::VariantTable table;
};
template <>
struct pjson::Describe<studio::PageFill> {
  using T = studio::PageFill;
  static constexpr auto desc = pjson::record<T>("PageFill", pjson::Unknown::Skip, pjson::fld<&T::field>("field"),
                                                pjson::fld<&T::value>("value"));
};
template <>
struct pjson::Describe<studio::PagePress> {
  using T = studio::PagePress;
  static constexpr auto desc = pjson::record<T>("PagePress", pjson::Unknown::Skip, pjson::fld<&T::action>("action"));
};
template <>
struct pjson::DescribeVariant<studio::PageAction> {
  // Described inline, unlike StepResult, as it has just two small alternatives. The tag sits among
  // the members, so a fill is written like {"kind":"fill","field":"title","value":"Sale"}. Neither
  // record may therefore gain a member written as "kind".
  static constexpr auto desc = pjson::variants<studio::PageAction>(
      "PageAction", pjson::internally("kind"), pjson::alt<studio::PageFill>("fill"),
      pjson::alt<studio::PagePress>("press"));
};
template <>
struct pjson::Describe<studio::WorkEstimate> {
  using T = studio::WorkEstimate;
  static constexpr auto desc = pjson::record<T>("WorkEstimate", pjson::Unknown::Skip, pjson::fld<&T::kind>("kind"),
                                                pjson::fld<&T::units>("units"));
};
template <>
struct pjson::Describe<studio::StepView> {
  using T = studio::StepView;
  // The last four members carry optional_default and skip_if_none, so a step shows only the data
  // of its state, and a reader takes a missing key as none. A pending step ends at "state"; a
  // finished one adds "result", an object with its own "kind" tag.
  static constexpr auto desc = pjson::record<T>(
      "StepView", pjson::Unknown::Skip, pjson::fld<&T::id>("id"), pjson::fld<&T::tool>("tool"),
      pjson::fld<&T::label_fa>("label_fa"), pjson::fld<&T::needs_confirmation>("needs_confirmation"),
      pjson::fld<&T::est_seconds>("est_seconds"), pjson::fld<&T::writes>("writes"), pjson::fld<&T::args>("args"),
      pjson::fld<&T::state>("state"), pjson::fld<&T::rows>("rows", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&T::action>("action", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&T::result>("result", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&T::error>("error", pjson::optional_default, pjson::skip_if_none));
};
template <>
struct pjson::Describe<studio::PlanView> {
  using T = studio::PlanView;
  // work has no skip flag, so its key is not dropped for a plan without an estimate, unlike the
  // optional members of StepView.
  static constexpr auto desc = pjson::record<T>(
      "PlanView", pjson::Unknown::Skip, pjson::fld<&T::plan_id>("plan_id"), pjson::fld<&T::intent>("intent"),
      pjson::fld<&T::assumptions>("assumptions"), pjson::fld<&T::questions>("questions"),
      pjson::fld<&T::steps>("steps"), pjson::fld<&T::est_seconds>("est_seconds"), pjson::fld<&T::work>("work"),
      pjson::fld<&T::finished>("finished"));
};
template <>
struct pjson::Describe<studio::ChatMessage> {
  using T = studio::ChatMessage;
  static constexpr auto desc = pjson::record<T>("ChatMessage", pjson::Unknown::Skip, pjson::fld<&T::role>("role"),
                                                pjson::fld<&T::content>("content"));
};
