#pragma once
// Records of the photo studio: the requests of a photo, a carousel and a remake, the backdrop
// choice, the product's placement, the results of the photo work, the progress event, the status
// reply, and sessions with their attempts as the page reads them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "imageai/engine.hpp"
#include "ipc/ipc_error.hpp"
#include "ipc/ipc_error_json.hpp"
#include "json/engine.hpp"
#include "media/canvas.hpp"
#include "media/compose.hpp"
#include "media/grant.hpp"
#include "imageai/profiles.hpp"
#include "media/marks.hpp"
#include "records/copy_records.hpp"
#include "workspace/fix_memory.hpp"
#include "workspace/photo.hpp"

namespace studio {

// A backdrop drawn by the image model from a prompt (with the seed when one is asked for).
struct BackdropGenerate {
  std::string prompt;
  std::optional<std::uint64_t> seed;
  friend bool operator==(const BackdropGenerate&, const BackdropGenerate&) = default;
};
// A plain colour, "#rrggbb".
struct BackdropColor {
  std::string color;
  friend bool operator==(const BackdropColor&, const BackdropColor&) = default;
};
using Backdrop = std::variant<BackdropGenerate, BackdropColor>;

// One product photo for a post or a story.
struct PhotoRequest {
  std::string folder;
  std::string rel_path;
  std::string network;
  std::string format;
  Backdrop backdrop;
  std::optional<std::string> consent_sha256;
  bool consent = false;
  std::optional<std::string> extend_from;
  friend bool operator==(const PhotoRequest&, const PhotoRequest&) = default;
};

// The slides of a carousel, one backdrop for all.
struct CarouselRequest {
  std::string folder;
  std::vector<std::string> rel_paths;
  std::string network;
  Backdrop backdrop;
  std::vector<std::string> consent_sha256;
  bool consent = false;
  friend bool operator==(const CarouselRequest&, const CarouselRequest&) = default;
};

enum class RemakeKind : std::uint8_t { Regenerate, Edit, Recut, Recompose, Color, Harmonize };
std::string_view remake_kind_text(RemakeKind kind) noexcept;

inline constexpr float default_remake_strength() noexcept { return 0.85F; }

// A new attempt of a session from one of its attempts, changing one thing.
struct Remake {
  std::string session_id;
  std::uint32_t from = 0;
  RemakeKind kind = RemakeKind::Regenerate;
  std::string prompt;
  std::string prompt_user;
  bool keep_seed = false;
  std::vector<media::Mark> marks;
  float strength = default_remake_strength();
  std::optional<media::Placement> placement;
  std::optional<std::string> color;
  std::optional<std::string> engine;
  bool consent = false;
  nlohmann::json diagnosis;
  friend bool operator==(const Remake&, const Remake&) = default;
};

// The first attempt of a session, or a remade one.
struct PhotoOutcome {
  std::string project_id;
  media::ImportedInput input;
  media::Rendered output;
  std::string session_id;
  std::uint32_t attempt = 0;
  friend bool operator==(const PhotoOutcome&, const PhotoOutcome&) = default;
};

struct CarouselOutcome {
  std::string project_id;
  std::vector<media::Rendered> slides;
  friend bool operator==(const CarouselOutcome&, const CarouselOutcome&) = default;
};

// The payload of "photo-studio-progress": every member is written, null when absent.
struct PhotoProgress {
  std::string job_id;
  std::string state;  // prompt, cutout, backdrop, compose, edit, done, failed
  std::optional<std::uint32_t> slide;
  std::optional<std::uint32_t> slides;
  std::optional<nlohmann::json> result;
  std::optional<ipc::IpcError> error;
  std::optional<std::string> prompt;
  friend bool operator==(const PhotoProgress&, const PhotoProgress&) = default;
};
// The carousel's step events.
using SlidesProgress = PhotoProgress;

// What the chosen image engine can do, and the brand's main colour.
struct StudioStatus {
  imageai::EngineCapabilities capabilities;
  std::optional<std::string> brand_color;
  friend bool operator==(const StudioStatus&, const StudioStatus&) = default;
};

using PhotoSession = workspace::PhotoSession;

// An attempt as the page reads it: its stored members (the seed read back unsigned), then the
// output picture's absolute path and size when the file can be read.
struct AttemptView {
  std::uint32_t n = 0;
  std::uint32_t parent = 0;
  std::string kind;
  std::string provider;
  std::string model;
  std::string place;
  std::string workflow;
  std::string prompt_user;
  std::string prompt_model;
  std::optional<std::uint64_t> seed;
  std::string cutout_rel;
  std::string backdrop_rel;
  nlohmann::json placement;
  nlohmann::json marks;
  nlohmann::json diagnosis;
  std::string output_rel;
  std::string sha256;
  std::string outcome;
  std::string feedback;
  std::uint64_t created_at = 0;
  std::optional<std::string> path;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  friend bool operator==(const AttemptView&, const AttemptView&) = default;
};
// The stored attempt's members of a view, without its picture.
AttemptView attempt_view_of(const workspace::PhotoAttempt& attempt);

struct PhotoSessionView {
  PhotoSession session;
  std::vector<AttemptView> attempts;
};

// ---- fixing a marked attempt ----

// What the person asks to be fixed on one attempt: marks on its picture, a note, answers to the
// questions of an earlier plan, and whether the picture may go to a cloud vision model.
struct FixRequest {
  std::string session_id;
  std::uint32_t attempt = 0;
  std::vector<media::Mark> marks;
  std::vector<PromptAnswerPair> answers;
  std::string note;
  bool consent = false;
  friend bool operator==(const FixRequest&, const FixRequest&) = default;
};
using QuestionAnswer = PromptAnswerPair;

// A question of a plan: "q" and its place in the model's answer, the text and 2 to 4 options.
using FixQuestion = Question;

using FixMemoryEntry = workspace::FixMemoryEntry;

// A fix plan: questions for the person, or the diagnosis with the remake it leads to.
struct FixPlan {
  std::string session_id;
  std::uint32_t attempt = 0;
  std::vector<FixQuestion> questions;
  std::string flaw;
  std::string diagnosis_fa;
  std::string cause;
  std::string cause_fa;
  std::string playbook_fa;
  std::string action;
  std::string prompt;
  std::string scene_prompt;
  bool keep_seed = false;
  float strength = default_remake_strength();
  std::string why_fa;
  std::string expected_fa;
  std::string cost_fa;
  imageai::ImageTarget target;
  std::string recut_engine;
  bool recut_needs_consent = false;
  float on_product = 0;
  bool seen = false;
  std::vector<FixMemoryEntry> retrieved;
};

// A ready plan kept for a session until the person acts on it.
struct Proposal {
  std::string session_id;
  std::uint32_t attempt = 0;
  std::vector<media::Mark> marks;
  std::string note;
  // The plan as a JSON value (objects in ascending member order, the 32-bit floats widened); any
  // JSON value reads, so the proposals stored with the plan's own text form read as well.
  nlohmann::json diagnosis;
  std::uint64_t created_at = 0;
};

// A question as a language model writes it.
struct RawQuestion {
  std::string text;
  std::vector<std::string> options;
};

// The diagnosis model's answer; absent members are empty, false or 0.
struct Answered {
  std::vector<RawQuestion> questions;
  std::string cause;
  std::string action;
  std::string prompt;
  std::string scene_prompt;
  bool keep_seed = false;
  float strength = 0;
  std::string diagnosis_fa;
  std::string why_fa;
  std::string expected_fa;
};

// What the vision model sees in each marked box and in the whole picture.
struct Seen {
  std::vector<std::string> boxes;
  std::string scene;
};

// The fix advice of the built-in playbook: per cause, and per model family within it.
struct FamilyCure {
  std::string prompt;
  std::string note;
};
struct Cure {
  std::string title;
  std::string title_en;
  std::string note;
  std::vector<std::string> actions;
  std::vector<std::string> forbidden_actions;
  std::map<std::string, FamilyCure> by_family;
};
struct Playbook {
  std::string schema;
  std::uint32_t version = 0;
  std::map<std::string, Cure> causes;
};
inline constexpr std::string_view kPlaybookSchema = "pelmora.image-fix-playbook/1";

// A stored seed is the request's 64 bits; these keep them through the signed column.
inline std::int64_t stored_seed(std::uint64_t seed) noexcept { return static_cast<std::int64_t>(seed); }
inline std::uint64_t read_seed(std::int64_t stored) noexcept { return static_cast<std::uint64_t>(stored); }

}  // namespace studio

template <>
struct pjson::Describe<studio::BackdropGenerate> {
  using R = studio::BackdropGenerate;
  static constexpr auto desc = pjson::record<R>("Generate", pjson::Unknown::Skip, pjson::fld<&R::prompt>("prompt"),
                                                pjson::fld<&R::seed>("seed", pjson::optional));
};
template <>
struct pjson::Describe<studio::BackdropColor> {
  using R = studio::BackdropColor;
  static constexpr auto desc =
      pjson::record<R>("Color", pjson::Unknown::Skip, pjson::fld<&R::color>("color"));
};
template <>
struct pjson::DescribeVariant<studio::Backdrop> {
  static constexpr auto desc =
      pjson::variants<studio::Backdrop>("Backdrop", pjson::internally("kind"),
                                        pjson::alt<studio::BackdropGenerate>("generate"),
                                        pjson::alt<studio::BackdropColor>("color"));
};

template <>
struct pjson::Describe<studio::PhotoRequest> {
  using R = studio::PhotoRequest;
  static constexpr auto desc = pjson::record<R>(
      "PhotoRequest", pjson::Unknown::Skip, pjson::fld<&R::folder>("folder"), pjson::fld<&R::rel_path>("rel_path"),
      pjson::fld<&R::network>("network"), pjson::fld<&R::format>("format"), pjson::fld<&R::backdrop>("backdrop"),
      pjson::fld<&R::consent_sha256>("consent_sha256", pjson::optional),
      pjson::fld<&R::consent>("consent", pjson::defaulted),
      pjson::fld<&R::extend_from>("extend_from", pjson::optional_default));
};

template <>
struct pjson::Describe<studio::CarouselRequest> {
  using R = studio::CarouselRequest;
  static constexpr auto desc = pjson::record<R>(
      "CarouselRequest", pjson::Unknown::Skip, pjson::fld<&R::folder>("folder"),
      pjson::fld<&R::rel_paths>("rel_paths"), pjson::fld<&R::network>("network"),
      pjson::fld<&R::backdrop>("backdrop"), pjson::fld<&R::consent_sha256>("consent_sha256", pjson::defaulted),
      pjson::fld<&R::consent>("consent", pjson::defaulted));
};

template <>
struct pjson::DescribeEnum<studio::RemakeKind> {
  static constexpr auto desc = pjson::enumeration<studio::RemakeKind>("RemakeKind", "regenerate", "edit", "recut",
                                                                      "recompose", "color", "harmonize");
};

// The placement of the product; keys it does not know are refused.
template <>
struct pjson::Describe<media::Placement> {
  using R = media::Placement;
  static constexpr auto desc = pjson::record<R>(
      "Placement", pjson::Unknown::Deny, pjson::fld<&R::x>("x"), pjson::fld<&R::lift>("lift", pjson::optional_default),
      pjson::fld<&R::scale>("scale"), pjson::fld<&R::shadow>("shadow", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::Remake> {
  using R = studio::Remake;
  static constexpr auto desc = pjson::record<R>(
      "Remake", pjson::Unknown::Skip, pjson::fld<&R::session_id>("session_id"), pjson::fld<&R::from>("from"),
      pjson::fld<&R::kind>("kind"), pjson::fld<&R::prompt>("prompt", pjson::defaulted),
      pjson::fld<&R::prompt_user>("prompt_user", pjson::defaulted),
      pjson::fld<&R::keep_seed>("keep_seed", pjson::defaulted), pjson::fld<&R::marks>("marks", pjson::defaulted),
      pjson::fld<&R::strength>("strength", pjson::default_by<&studio::default_remake_strength>),
      pjson::fld<&R::placement>("placement", pjson::optional_default),
      pjson::fld<&R::color>("color", pjson::optional_default),
      pjson::fld<&R::engine>("engine", pjson::optional_default),
      pjson::fld<&R::consent>("consent", pjson::defaulted), pjson::fld<&R::diagnosis>("diagnosis", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::PhotoOutcome> {
  using R = studio::PhotoOutcome;
  static constexpr auto desc = pjson::record<R>(
      "PhotoOutcome", pjson::Unknown::Skip, pjson::fld<&R::project_id>("project_id"), pjson::fld<&R::input>("input"),
      pjson::fld<&R::output>("output"), pjson::fld<&R::session_id>("session_id"), pjson::fld<&R::attempt>("attempt"));
};

template <>
struct pjson::Describe<studio::CarouselOutcome> {
  using R = studio::CarouselOutcome;
  static constexpr auto desc = pjson::record<R>("CarouselOutcome", pjson::Unknown::Skip,
                                                pjson::fld<&R::project_id>("project_id"),
                                                pjson::fld<&R::slides>("slides"));
};

template <>
struct pjson::Describe<studio::PhotoProgress> {
  using R = studio::PhotoProgress;
  static constexpr auto desc = pjson::record<R>(
      "PhotoProgress", pjson::Unknown::Skip, pjson::fld<&R::job_id>("job_id"), pjson::fld<&R::state>("state"),
      pjson::fld<&R::slide>("slide"), pjson::fld<&R::slides>("slides"), pjson::fld<&R::result>("result"),
      pjson::fld<&R::error>("error"), pjson::fld<&R::prompt>("prompt"));
};

template <>
struct pjson::Describe<studio::StudioStatus> {
  using R = studio::StudioStatus;
  static constexpr auto desc =
      pjson::record<R>("StudioStatus", pjson::Unknown::Skip, pjson::fld<&R::capabilities>("capabilities"),
                       pjson::fld<&R::brand_color>("brand_color"));
};

template <>
struct pjson::Describe<workspace::PhotoSession> {
  using R = workspace::PhotoSession;
  static constexpr auto desc = pjson::record<R>(
      "PhotoSession", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::project_id>("project_id"),
      pjson::fld<&R::folder>("folder"), pjson::fld<&R::rel_path>("rel_path"), pjson::fld<&R::input_rel>("input_rel"),
      pjson::fld<&R::network>("network"), pjson::fld<&R::format>("format"),
      pjson::fld<&R::created_at>("created_at"), pjson::fld<&R::updated_at>("updated_at"));
};

template <>
struct pjson::Describe<studio::AttemptView> {
  using R = studio::AttemptView;
  static constexpr auto desc = pjson::record<R>(
      "AttemptView", pjson::Unknown::Skip, pjson::fld<&R::n>("n"), pjson::fld<&R::parent>("parent"),
      pjson::fld<&R::kind>("kind"), pjson::fld<&R::provider>("provider"), pjson::fld<&R::model>("model"),
      pjson::fld<&R::place>("place"), pjson::fld<&R::workflow>("workflow"),
      pjson::fld<&R::prompt_user>("prompt_user"), pjson::fld<&R::prompt_model>("prompt_model"),
      pjson::fld<&R::seed>("seed"), pjson::fld<&R::cutout_rel>("cutout_rel"),
      pjson::fld<&R::backdrop_rel>("backdrop_rel"), pjson::fld<&R::placement>("placement"),
      pjson::fld<&R::marks>("marks"), pjson::fld<&R::diagnosis>("diagnosis"),
      pjson::fld<&R::output_rel>("output_rel"), pjson::fld<&R::sha256>("sha256"),
      pjson::fld<&R::outcome>("outcome"), pjson::fld<&R::feedback>("feedback"),
      pjson::fld<&R::created_at>("created_at"), pjson::fld<&R::path>("path"), pjson::fld<&R::width>("width"),
      pjson::fld<&R::height>("height"));
};

template <>
struct pjson::Describe<studio::PhotoSessionView> {
  using R = studio::PhotoSessionView;
  static constexpr auto desc = pjson::record<R>("PhotoSessionView", pjson::Unknown::Skip,
                                                pjson::fld<&R::session>("session"),
                                                pjson::fld<&R::attempts>("attempts"));
};

template <>
struct pjson::Describe<studio::FixRequest> {
  using R = studio::FixRequest;
  static constexpr auto desc = pjson::record<R>(
      "FixRequest", pjson::Unknown::Skip, pjson::fld<&R::session_id>("session_id"),
      pjson::fld<&R::attempt>("attempt"), pjson::fld<&R::marks>("marks", pjson::defaulted),
      pjson::fld<&R::answers>("answers", pjson::defaulted), pjson::fld<&R::note>("note", pjson::defaulted),
      pjson::fld<&R::consent>("consent", pjson::defaulted));
};

template <>
struct pjson::Describe<workspace::FixMemoryEntry> {
  using R = workspace::FixMemoryEntry;
  static constexpr auto desc = pjson::record<R>(
      "FixMemoryEntry", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::scope_key>("scope_key"),
      pjson::fld<&R::model_family>("model_family"), pjson::fld<&R::cause>("cause"),
      pjson::fld<&R::action>("action"), pjson::fld<&R::flaw>("flaw"),
      pjson::fld<&R::prompt_before>("prompt_before"), pjson::fld<&R::prompt_after>("prompt_after"),
      pjson::fld<&R::outcome>("outcome"), pjson::fld<&R::origin>("origin"),
      pjson::fld<&R::created_at>("created_at"));
};

template <>
struct pjson::Describe<studio::FixPlan> {
  using R = studio::FixPlan;
  static constexpr auto desc = pjson::record<R>(
      "FixPlan", pjson::Unknown::Skip, pjson::fld<&R::session_id>("session_id"), pjson::fld<&R::attempt>("attempt"),
      pjson::fld<&R::questions>("questions"), pjson::fld<&R::flaw>("flaw"),
      pjson::fld<&R::diagnosis_fa>("diagnosis_fa"), pjson::fld<&R::cause>("cause"),
      pjson::fld<&R::cause_fa>("cause_fa"), pjson::fld<&R::playbook_fa>("playbook_fa"),
      pjson::fld<&R::action>("action"), pjson::fld<&R::prompt>("prompt"),
      pjson::fld<&R::scene_prompt>("scene_prompt"), pjson::fld<&R::keep_seed>("keep_seed"),
      pjson::fld<&R::strength>("strength"), pjson::fld<&R::why_fa>("why_fa"),
      pjson::fld<&R::expected_fa>("expected_fa"), pjson::fld<&R::cost_fa>("cost_fa"),
      pjson::fld<&R::target>("target"), pjson::fld<&R::recut_engine>("recut_engine"),
      pjson::fld<&R::recut_needs_consent>("recut_needs_consent"), pjson::fld<&R::on_product>("on_product"),
      pjson::fld<&R::seen>("seen"), pjson::fld<&R::retrieved>("retrieved"));
};

template <>
struct pjson::Describe<studio::Proposal> {
  using R = studio::Proposal;
  static constexpr auto desc = pjson::record<R>(
      "Proposal", pjson::Unknown::Skip, pjson::fld<&R::session_id>("session_id"), pjson::fld<&R::attempt>("attempt"),
      pjson::fld<&R::marks>("marks"), pjson::fld<&R::note>("note"), pjson::fld<&R::diagnosis>("diagnosis"),
      pjson::fld<&R::created_at>("created_at"));
};

template <>
struct pjson::Describe<studio::RawQuestion> {
  using R = studio::RawQuestion;
  static constexpr auto desc =
      pjson::record<R>("RawQuestion", pjson::Unknown::Skip, pjson::fld<&R::text>("text", pjson::defaulted),
                       pjson::fld<&R::options>("options", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::Answered> {
  using R = studio::Answered;
  static constexpr auto desc = pjson::record<R>(
      "Answered", pjson::Unknown::Skip, pjson::fld<&R::questions>("questions", pjson::defaulted),
      pjson::fld<&R::cause>("cause", pjson::defaulted), pjson::fld<&R::action>("action", pjson::defaulted),
      pjson::fld<&R::prompt>("prompt", pjson::defaulted),
      pjson::fld<&R::scene_prompt>("scene_prompt", pjson::defaulted),
      pjson::fld<&R::keep_seed>("keep_seed", pjson::defaulted),
      pjson::fld<&R::strength>("strength", pjson::defaulted),
      pjson::fld<&R::diagnosis_fa>("diagnosis_fa", pjson::defaulted),
      pjson::fld<&R::why_fa>("why_fa", pjson::defaulted), pjson::fld<&R::expected_fa>("expected_fa", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::Seen> {
  using R = studio::Seen;
  static constexpr auto desc =
      pjson::record<R>("Seen", pjson::Unknown::Skip, pjson::fld<&R::boxes>("boxes", pjson::defaulted),
                       pjson::fld<&R::scene>("scene", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::FamilyCure> {
  using R = studio::FamilyCure;
  static constexpr auto desc = pjson::record<R>("FamilyCure", pjson::Unknown::Skip,
                                                pjson::fld<&R::prompt>("prompt"), pjson::fld<&R::note>("note"));
};

template <>
struct pjson::Describe<studio::Cure> {
  using R = studio::Cure;
  static constexpr auto desc = pjson::record<R>(
      "Cure", pjson::Unknown::Deny, pjson::fld<&R::title>("title"), pjson::fld<&R::title_en>("title_en"),
      pjson::fld<&R::note>("note"), pjson::fld<&R::actions>("actions"),
      pjson::fld<&R::forbidden_actions>("forbidden_actions"), pjson::fld<&R::by_family>("by_family"));
};

template <>
struct pjson::Describe<studio::Playbook> {
  using R = studio::Playbook;
  static constexpr auto desc =
      pjson::record<R>("Playbook", pjson::Unknown::Skip, pjson::fld<&R::schema>("schema"),
                       pjson::fld<&R::version>("version"), pjson::fld<&R::causes>("causes"));
};
