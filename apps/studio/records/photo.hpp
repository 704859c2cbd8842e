#pragma once
// Records of the photo studio: the requests of a photo, a carousel and a remake, the backdrop
// choice, the product's placement, the results of the photo work, the progress event, the status
// reply, and sessions with their attempts as the page reads them.

#include <cstdint>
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
#include "media/marks.hpp"
#include "workspace/photo.hpp"

namespace studio {

inline constexpr std::string_view kPhotoStudioProgressEvent = "photo-studio-progress";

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
      "Placement", pjson::Unknown::Deny, pjson::fld<&R::x>("x"), pjson::fld<&R::lift>("lift", pjson::optional),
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
