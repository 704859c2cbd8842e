#pragma once
// The records of the send outbox: the per-post `Outbox` kept as the body of its `send_outbox` row,
// the work request the outbox submits, and the service's answers to the outbox's four calls.
//
// The outbox body is read strictly (unknown members refused, except inside `Asset` and the two
// upload stages) and written as compact JSON in declaration order; `payload_digest` is the SHA-256
// of the `Payload` bytes exactly as written here, so the member order and the omission rules of
// `Payload` and everything in it are part of every stored digest. The answers are read leniently
// per record: unknown members skipped, every declared member required.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/engine.hpp"

namespace pelmora {

// ---- the outbox body ---------------------------------------------------------------------------

// The kind of post; written as its plain name.
enum class ContentFormat : std::uint8_t { Post, Story, Carousel, Article };

// What the send command asks of one run of the driver.
enum class SendAction : std::uint8_t { Send, Reconcile, Retry };

// Where and as whom a post is sent: copied from the opened client when the send begins.
struct Scope {
  std::string origin;
  std::string tenant_id;
  std::string business_id;
  std::string actor_id;
  friend bool operator==(const Scope&, const Scope&) = default;
};

// One further picture of a carousel.
struct Slide {
  std::string image_sha256;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Slide&, const Slide&) = default;
};

// The draft to be made. `asset_ids` is empty in a stored payload; the work request fills it.
struct DraftFields {
  std::string title;
  std::string text;
  std::vector<std::string> account_ids;
  std::vector<std::string> asset_ids;
  std::optional<std::string> scheduled_at;  // written as null when absent
  std::string schedule_timezone;
  friend bool operator==(const DraftFields&, const DraftFields&) = default;
};

struct WorkSource {
  std::string kind;
  std::string label;
  std::map<std::string, std::string> ref;  // written in ascending key order; a repeated key keeps the later value
  friend bool operator==(const WorkSource&, const WorkSource&) = default;
};

struct WorkBrief {
  std::string goal;
  std::string audience;
  std::string message;
  std::string cta;
  std::string notes;
  friend bool operator==(const WorkBrief&, const WorkBrief&) = default;
};

struct WorkFact {
  std::string key;
  std::string label;
  std::string value;
  std::string source;
  bool locked = false;
  friend bool operator==(const WorkFact&, const WorkFact&) = default;
};

struct WorkContext {
  WorkSource source;
  WorkBrief brief;
  std::vector<WorkFact> facts;
  friend bool operator==(const WorkContext&, const WorkContext&) = default;
};

// What one post's send delivers.
struct Payload {
  std::string image_sha256;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string title;
  ContentFormat format = ContentFormat::Post;
  std::vector<Slide> more;
  DraftFields fields;
  std::optional<WorkContext> context;
  friend bool operator==(const Payload&, const Payload&) = default;
};

// A picture the service stored.
struct Asset {
  std::string id;
  std::string mime;
  std::uint64_t size = 0;
  std::string sha256;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Asset&, const Asset&) = default;
};

// The saved draft of an accepted work.
struct DraftReceipt {
  std::string work_id;
  std::string output_id;
  std::string draft_id;
  std::uint64_t revision = 0;
  friend bool operator==(const DraftReceipt&, const DraftReceipt&) = default;
};

// ---- the stages ----

struct UploadReadyTag {};
struct UploadUnknownTag {};
using UploadReady = pjson::Unit<UploadReadyTag>;      // nothing sent yet
using UploadUnknown = pjson::Unit<UploadUnknownTag>;  // the main picture's upload may have been sent

// The main picture is uploaded; `more` holds the further pictures uploaded so far, in slide order.
struct MoreReady {  // the next slide's upload has not been sent
  Asset asset;
  std::vector<Asset> more;
  friend bool operator==(const MoreReady&, const MoreReady&) = default;
};
struct MoreUnknown {  // the upload of slide number `more.size()` may have been sent
  Asset asset;
  std::vector<Asset> more;
  friend bool operator==(const MoreUnknown&, const MoreUnknown&) = default;
};
// Every picture is uploaded.
struct WorkReady {  // the work has not been submitted
  Asset asset;
  std::vector<Asset> more;
  friend bool operator==(const WorkReady&, const WorkReady&) = default;
};
struct WorkUnknown {  // the work submission may have been sent
  Asset asset;
  std::vector<Asset> more;
  friend bool operator==(const WorkUnknown&, const WorkUnknown&) = default;
};
struct DraftSaved {
  Asset asset;
  std::vector<Asset> more;
  DraftReceipt receipt;
  friend bool operator==(const DraftSaved&, const DraftSaved&) = default;
};
struct Checked {  // `ready`: the service called the draft ready at the receipt's revision
  Asset asset;
  std::vector<Asset> more;
  DraftReceipt receipt;
  bool ready = false;
  friend bool operator==(const Checked&, const Checked&) = default;
};

// Written as an object whose first member `state` names the stage.
using Stage = std::variant<UploadReady, UploadUnknown, MoreReady, MoreUnknown, WorkReady, WorkUnknown, DraftSaved,
                           Checked>;

// The per-post send record.
struct Outbox {
  std::uint32_t schema = 1;
  Scope scope;
  Payload payload;
  std::string payload_digest;
  std::string upload_operation;
  std::vector<std::string> more_operations;  // one per slide
  std::string work_operation;
  Stage stage;
  friend bool operator==(const Outbox&, const Outbox&) = default;
};

// ---- the work request ----

struct WorkOutput {
  ContentFormat format = ContentFormat::Post;
  DraftFields fields;
  friend bool operator==(const WorkOutput&, const WorkOutput&) = default;
};

// The body of POST "works".
struct WorkRequest {
  std::string operation_id;
  std::string title;
  std::optional<WorkSource> source;
  std::optional<WorkBrief> brief;
  std::vector<WorkFact> facts;
  std::vector<WorkOutput> outputs;
  friend bool operator==(const WorkRequest&, const WorkRequest&) = default;
};

// ---- the service's answers ----

struct AssetResult {
  Asset asset;
};

// The answer of GET "operations/{id}"; `result` is the answer the operation's request would have
// given, kept as a value for the reader of that request's answer.
struct OperationAnswer {
  bool found = false;
  bool abandoned = false;
  nlohmann::json result;
};

struct RemoteOutput {
  std::string id;
  std::string draft_id;
};

struct RemoteWork {
  std::string id;
  std::vector<RemoteOutput> outputs;
};

struct RemoteDraft {
  std::string id;
  std::string work_id;
  std::string output_id;
  std::uint64_t revision = 0;
  std::string status;
  std::vector<std::string> delivery_ids;
};

struct WorkResult {
  RemoteWork work;
  std::map<std::string, RemoteDraft> drafts;  // keyed by draft id; a repeated key keeps the later draft
};

struct Preflight {
  std::string draft_id;
  std::uint64_t revision = 0;
  bool ready = false;
};

struct PreflightResult {
  std::vector<Preflight> items;
};

}  // namespace pelmora

// ---- declarations ------------------------------------------------------------------------------

template <>
struct pjson::DescribeEnum<pelmora::ContentFormat> {
  static constexpr auto desc = pjson::enumeration<pelmora::ContentFormat>("ContentFormat", "post", "story",
                                                                          "carousel", "article");
};

template <>
struct pjson::DescribeEnum<pelmora::SendAction> {
  static constexpr auto desc = pjson::enumeration<pelmora::SendAction>("SendAction", "send", "reconcile", "retry");
};

template <>
struct pjson::Describe<pelmora::Scope> {
  using T = pelmora::Scope;
  static constexpr auto desc =
      pjson::record<T>("Scope", pjson::Unknown::Deny, pjson::fld<&T::origin>("origin"),
                       pjson::fld<&T::tenant_id>("tenant_id"), pjson::fld<&T::business_id>("business_id"),
                       pjson::fld<&T::actor_id>("actor_id"));
};

template <>
struct pjson::Describe<pelmora::Slide> {
  using T = pelmora::Slide;
  static constexpr auto desc =
      pjson::record<T>("Slide", pjson::Unknown::Deny, pjson::fld<&T::image_sha256>("image_sha256"),
                       pjson::fld<&T::width>("width"), pjson::fld<&T::height>("height"));
};

template <>
struct pjson::Describe<pelmora::DraftFields> {
  using T = pelmora::DraftFields;
  static constexpr auto desc = pjson::record<T>(
      "DraftFields", pjson::Unknown::Deny, pjson::fld<&T::title>("title"), pjson::fld<&T::text>("text"),
      pjson::fld<&T::account_ids>("account_ids"), pjson::fld<&T::asset_ids>("asset_ids"),
      pjson::fld<&T::scheduled_at>("scheduled_at"), pjson::fld<&T::schedule_timezone>("schedule_timezone"));
};

template <>
struct pjson::Describe<pelmora::WorkSource> {
  using T = pelmora::WorkSource;
  static constexpr auto desc =
      pjson::record<T>("WorkSource", pjson::Unknown::Deny, pjson::fld<&T::kind>("kind"),
                       pjson::fld<&T::label>("label", pjson::defaulted), pjson::fld<&T::ref>("ref", pjson::defaulted));
};

template <>
struct pjson::Describe<pelmora::WorkBrief> {
  using T = pelmora::WorkBrief;
  static constexpr auto desc = pjson::record<T>(
      "WorkBrief", pjson::Unknown::Deny, pjson::fld<&T::goal>("goal", pjson::defaulted),
      pjson::fld<&T::audience>("audience", pjson::defaulted), pjson::fld<&T::message>("message", pjson::defaulted),
      pjson::fld<&T::cta>("cta", pjson::defaulted), pjson::fld<&T::notes>("notes", pjson::defaulted));
};

template <>
struct pjson::Describe<pelmora::WorkFact> {
  using T = pelmora::WorkFact;
  static constexpr auto desc = pjson::record<T>(
      "WorkFact", pjson::Unknown::Deny, pjson::fld<&T::key>("key"), pjson::fld<&T::label>("label", pjson::defaulted),
      pjson::fld<&T::value>("value", pjson::defaulted), pjson::fld<&T::source>("source"),
      pjson::fld<&T::locked>("locked", pjson::defaulted));
};

template <>
struct pjson::Describe<pelmora::WorkContext> {
  using T = pelmora::WorkContext;
  static constexpr auto desc =
      pjson::record<T>("WorkContext", pjson::Unknown::Deny, pjson::fld<&T::source>("source"),
                       pjson::fld<&T::brief>("brief", pjson::defaulted), pjson::fld<&T::facts>("facts", pjson::defaulted));
};

template <>
struct pjson::Describe<pelmora::Payload> {
  using T = pelmora::Payload;
  static constexpr auto desc = pjson::record<T>(
      "Payload", pjson::Unknown::Deny, pjson::fld<&T::image_sha256>("image_sha256"), pjson::fld<&T::width>("width"),
      pjson::fld<&T::height>("height"), pjson::fld<&T::title>("title"), pjson::fld<&T::format>("format"),
      pjson::fld<&T::more>("more", pjson::defaulted, pjson::skip_if_empty), pjson::fld<&T::fields>("fields"),
      pjson::fld<&T::context>("context", pjson::optional_default, pjson::skip_if_none));
};

template <>
struct pjson::Describe<pelmora::Asset> {
  using T = pelmora::Asset;
  static constexpr auto desc = pjson::record<T>(
      "Asset", pjson::Unknown::Skip, pjson::fld<&T::id>("id"), pjson::fld<&T::mime>("mime"),
      pjson::fld<&T::size>("size"), pjson::fld<&T::sha256>("sha256"), pjson::fld<&T::width>("width"),
      pjson::fld<&T::height>("height"));
};

template <>
struct pjson::Describe<pelmora::DraftReceipt> {
  using T = pelmora::DraftReceipt;
  static constexpr auto desc =
      pjson::record<T>("DraftReceipt", pjson::Unknown::Deny, pjson::fld<&T::work_id>("work_id"),
                       pjson::fld<&T::output_id>("output_id"), pjson::fld<&T::draft_id>("draft_id"),
                       pjson::fld<&T::revision>("revision"));
};

// In "more_ready" and "more_unknown" `more` is always written and required; later it is left out
// when empty and read as empty when absent.
template <>
struct pjson::Describe<pelmora::MoreReady> {
  using T = pelmora::MoreReady;
  static constexpr auto desc = pjson::record<T>("MoreReady", pjson::Unknown::Deny, pjson::fld<&T::asset>("asset"),
                                                pjson::fld<&T::more>("more"));
};

template <>
struct pjson::Describe<pelmora::MoreUnknown> {
  using T = pelmora::MoreUnknown;
  static constexpr auto desc = pjson::record<T>("MoreUnknown", pjson::Unknown::Deny, pjson::fld<&T::asset>("asset"),
                                                pjson::fld<&T::more>("more"));
};

template <>
struct pjson::Describe<pelmora::WorkReady> {
  using T = pelmora::WorkReady;
  static constexpr auto desc =
      pjson::record<T>("WorkReady", pjson::Unknown::Deny, pjson::fld<&T::asset>("asset"),
                       pjson::fld<&T::more>("more", pjson::defaulted, pjson::skip_if_empty));
};

template <>
struct pjson::Describe<pelmora::WorkUnknown> {
  using T = pelmora::WorkUnknown;
  static constexpr auto desc =
      pjson::record<T>("WorkUnknown", pjson::Unknown::Deny, pjson::fld<&T::asset>("asset"),
                       pjson::fld<&T::more>("more", pjson::defaulted, pjson::skip_if_empty));
};

template <>
struct pjson::Describe<pelmora::DraftSaved> {
  using T = pelmora::DraftSaved;
  static constexpr auto desc =
      pjson::record<T>("DraftSaved", pjson::Unknown::Deny, pjson::fld<&T::asset>("asset"),
                       pjson::fld<&T::more>("more", pjson::defaulted, pjson::skip_if_empty),
                       pjson::fld<&T::receipt>("receipt"));
};

template <>
struct pjson::Describe<pelmora::Checked> {
  using T = pelmora::Checked;
  static constexpr auto desc =
      pjson::record<T>("Checked", pjson::Unknown::Deny, pjson::fld<&T::asset>("asset"),
                       pjson::fld<&T::more>("more", pjson::defaulted, pjson::skip_if_empty),
                       pjson::fld<&T::receipt>("receipt"), pjson::fld<&T::ready>("ready"));
};

template <>
struct pjson::DescribeVariant<pelmora::Stage> {
  static constexpr auto desc = pjson::variants<pelmora::Stage>(
      "Stage", pjson::internally("state"), pjson::alt<pelmora::UploadReady>("upload_ready"),
      pjson::alt<pelmora::UploadUnknown>("upload_unknown"), pjson::alt<pelmora::MoreReady>("more_ready"),
      pjson::alt<pelmora::MoreUnknown>("more_unknown"), pjson::alt<pelmora::WorkReady>("work_ready"),
      pjson::alt<pelmora::WorkUnknown>("work_unknown"), pjson::alt<pelmora::DraftSaved>("draft_saved"),
      pjson::alt<pelmora::Checked>("checked"));
};

template <>
struct pjson::Describe<pelmora::Outbox> {
  using T = pelmora::Outbox;
  static constexpr auto desc = pjson::record<T>(
      "Outbox", pjson::Unknown::Deny, pjson::fld<&T::schema>("schema"), pjson::fld<&T::scope>("scope"),
      pjson::fld<&T::payload>("payload"), pjson::fld<&T::payload_digest>("payload_digest"),
      pjson::fld<&T::upload_operation>("upload_operation"),
      pjson::fld<&T::more_operations>("more_operations", pjson::defaulted, pjson::skip_if_empty),
      pjson::fld<&T::work_operation>("work_operation"), pjson::fld<&T::stage>("stage"));
};

template <>
struct pjson::Describe<pelmora::WorkOutput> {
  using T = pelmora::WorkOutput;
  static constexpr auto desc = pjson::record<T>("WorkOutput", pjson::Unknown::Skip, pjson::fld<&T::format>("format"),
                                                pjson::fld<&T::fields>("fields"));
};

template <>
struct pjson::Describe<pelmora::WorkRequest> {
  using T = pelmora::WorkRequest;
  static constexpr auto desc = pjson::record<T>(
      "WorkRequest", pjson::Unknown::Skip, pjson::fld<&T::operation_id>("operation_id"),
      pjson::fld<&T::title>("title"), pjson::fld<&T::source>("source", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&T::brief>("brief", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&T::facts>("facts", pjson::defaulted, pjson::skip_if_empty), pjson::fld<&T::outputs>("outputs"));
};

template <>
struct pjson::Describe<pelmora::AssetResult> {
  using T = pelmora::AssetResult;
  static constexpr auto desc =
      pjson::record<T>("AssetResult", pjson::Unknown::Skip, pjson::fld<&T::asset>("asset"));
};

// Named "Receipt" in the reader's messages.
template <>
struct pjson::Describe<pelmora::OperationAnswer> {
  using T = pelmora::OperationAnswer;
  static constexpr auto desc =
      pjson::record<T>("Receipt", pjson::Unknown::Skip, pjson::fld<&T::found>("found"),
                       pjson::fld<&T::abandoned>("abandoned"), pjson::fld<&T::result>("result"));
};

template <>
struct pjson::Describe<pelmora::RemoteOutput> {
  using T = pelmora::RemoteOutput;
  static constexpr auto desc = pjson::record<T>("RemoteOutput", pjson::Unknown::Skip, pjson::fld<&T::id>("id"),
                                                pjson::fld<&T::draft_id>("draft_id"));
};

template <>
struct pjson::Describe<pelmora::RemoteWork> {
  using T = pelmora::RemoteWork;
  static constexpr auto desc = pjson::record<T>("RemoteWork", pjson::Unknown::Skip, pjson::fld<&T::id>("id"),
                                                pjson::fld<&T::outputs>("outputs"));
};

template <>
struct pjson::Describe<pelmora::RemoteDraft> {
  using T = pelmora::RemoteDraft;
  static constexpr auto desc = pjson::record<T>(
      "RemoteDraft", pjson::Unknown::Skip, pjson::fld<&T::id>("id"), pjson::fld<&T::work_id>("work_id"),
      pjson::fld<&T::output_id>("output_id"), pjson::fld<&T::revision>("revision"), pjson::fld<&T::status>("status"),
      pjson::fld<&T::delivery_ids>("delivery_ids"));
};

template <>
struct pjson::Describe<pelmora::WorkResult> {
  using T = pelmora::WorkResult;
  static constexpr auto desc = pjson::record<T>("WorkResult", pjson::Unknown::Skip, pjson::fld<&T::work>("work"),
                                                pjson::fld<&T::drafts>("drafts"));
};

template <>
struct pjson::Describe<pelmora::Preflight> {
  using T = pelmora::Preflight;
  static constexpr auto desc =
      pjson::record<T>("Preflight", pjson::Unknown::Skip, pjson::fld<&T::draft_id>("draft_id"),
                       pjson::fld<&T::revision>("revision"), pjson::fld<&T::ready>("ready"));
};

template <>
struct pjson::Describe<pelmora::PreflightResult> {
  using T = pelmora::PreflightResult;
  static constexpr auto desc =
      pjson::record<T>("PreflightResult", pjson::Unknown::Skip, pjson::fld<&T::items>("items"));
};
