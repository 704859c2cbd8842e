#include "context/photo/photo_steps.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#include "brand/formats.hpp"
#include "context/common/export_file.hpp"
#include "core/log.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "lib/errors/imageai.hpp"
#include "lib/errors/media.hpp"
#include "lib/errors/workspace.hpp"
#include "media/canvas.hpp"
#include "media/codec.hpp"
#include "media/geometry.hpp"
#include "lib/native_events.hpp"

namespace studio {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;

std::string_view remake_kind_text(RemakeKind kind) noexcept {
  switch (kind) {
    case RemakeKind::Regenerate: return "regenerate";
    case RemakeKind::Edit: return "edit";
    case RemakeKind::Recut: return "recut";
    case RemakeKind::Recompose: return "recompose";
    case RemakeKind::Color: return "color";
    case RemakeKind::Harmonize: return "harmonize";
  }
  return "regenerate";
}

AttemptView attempt_view_of(const workspace::PhotoAttempt& a) {
  AttemptView v;
  v.n = a.n;
  v.parent = a.parent;
  v.kind = a.kind;
  v.provider = a.provider;
  v.model = a.model;
  v.place = a.place;
  v.workflow = a.workflow;
  v.prompt_user = a.prompt_user;
  v.prompt_model = a.prompt_model;
  if (a.seed) v.seed = read_seed(*a.seed);
  v.cutout_rel = a.cutout_rel;
  v.backdrop_rel = a.backdrop_rel;
  v.placement = a.placement;
  v.marks = a.marks;
  v.diagnosis = a.diagnosis;
  v.output_rel = a.output_rel;
  v.sha256 = a.sha256;
  v.outcome = a.outcome;
  v.feedback = a.feedback;
  v.created_at = a.created_at;
  return v;
}

void ProgressSink::step(std::string_view state, std::optional<std::uint32_t> slide,
                        std::optional<std::uint32_t> slides) const {
  if (app == nullptr) return;
  PhotoProgress p;
  p.job_id = job_id;
  p.state = std::string(state);
  p.slide = slide;
  p.slides = slides;
  emit_photo_studio_progress(*app, p);
}

void emit_photo_studio_progress(AppHandle& app, const PhotoProgress& progress) {
  try {
    emit_event(app, events::photo_studio_progress, progress);
  } catch (...) {
    // A lost event never fails the job.
  }
}

std::uint64_t random_backdrop_seed() {
  std::string hex;
  for (const char c : core::uuid_v4())
    if (c != '-') hex.push_back(c);
  std::uint64_t value = 0;
  const std::string_view tail = std::string_view(hex).substr(hex.size() - 16);
  std::from_chars(tail.data(), tail.data() + tail.size(), value, 16);
  return value >> 12;
}

media::Placement first_attempt_placement() noexcept { return media::Placement{0.5F, std::nullopt, 1.0F, false}; }

media::Placement read_stored_placement(const nlohmann::json& stored) {
  if (auto read = pjson::from_value<media::Placement>(stored)) return *read;
  return first_attempt_placement();
}

nlohmann::json placement_json(const media::Placement& p) {
  nlohmann::json j = nlohmann::json::object();
  j["x"] = p.x;
  j["lift"] = p.lift ? nlohmann::json(*p.lift) : nlohmann::json(nullptr);
  j["scale"] = p.scale;
  j["shadow"] = p.shadow;
  return j;
}

std::optional<media::Rgb> parse_color_hex7(std::string_view text) noexcept {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::uint8_t out[3];
  for (int i = 0; i < 3; ++i) {
    const char* first = text.data() + 1 + 2 * i;
    for (int k = 0; k < 2; ++k)
      if (!std::isxdigit(static_cast<unsigned char>(first[k]))) return std::nullopt;
    unsigned v = 0;
    std::from_chars(first, first + 2, v, 16);
    out[i] = static_cast<std::uint8_t>(v);
  }
  return media::Rgb{out[0], out[1], out[2]};
}

EngineLabel engine_info(const imageai::ImageEngine& engine, imageai::ImageTask task) {
  const imageai::TaskEngine served = engine.describe_task(task);
  return {served.provider, served.remote ? "remote" : "this_pc"};
}

std::string relative_path_text(const fs::path& base, const fs::path& path) {
  fs::path rest;
  auto b = base.begin();
  auto p = path.begin();
  for (; b != base.end() && p != path.end() && *b == *p; ++b, ++p) {
  }
  // A trailing empty component of the base ("dir/") matches nothing and is no difference.
  if (b != base.end() && b->empty()) ++b;
  if (b == base.end()) {
    for (; p != path.end(); ++p) rest /= *p;
  } else {
    rest = path;
  }
  std::string text = core::utf8_lossy(rest.generic_string());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string enlarge_small_photo(imageai::ImageEngine& engine, const std::string& photo, std::uint32_t width,
                                std::uint32_t height) {
  const auto size = media::picture_size(photo);
  if (!size) return photo;
  const double target = 0.8 * static_cast<double>(std::max(width, height));
  if (!(target > static_cast<double>(std::max(size->width, size->height))) || engine.is_remote()) return photo;
  auto larger = engine.checked_upscale(photo, std::nullopt);
  if (!larger) {
    core::log::info("studio_lib::commands::photo_studio", "the photo was not enlarged: {}",
                    ipc::ipc_error_code(image_ai_error_to_ipc(larger.error())));
    return photo;
  }
  const auto grown = media::picture_size(*larger);
  if (!grown || grown->width <= size->width || grown->height <= size->height) return photo;
  return std::move(*larger);
}

std::string harmonize_prompt(std::string_view note) {
  std::string prompt(kHarmonizeInstruction);
  const std::string_view owner = core::trim_white_space(note);
  if (owner.empty()) return prompt;
  constexpr std::string_view lead = " The owner adds: ";
  const std::size_t used = core::scalar_count(prompt) + core::scalar_count(lead);
  if (used >= kHarmonizePromptChars) return prompt;
  prompt += lead;
  prompt += core::truncate_scalars(owner, kHarmonizePromptChars - used);
  return prompt;
}

const workspace::PhotoAttempt& harmonize_base_attempt(std::span<const workspace::PhotoAttempt> attempts,
                                                      const workspace::PhotoAttempt& start) {
  const workspace::PhotoAttempt* at = &start;
  // A chain can never be longer than the session; a damaged one that loops stops there.
  for (std::size_t steps = 0; steps <= attempts.size() && at->kind == "harmonize" && at->parent != 0; ++steps) {
    const auto parent = std::find_if(attempts.begin(), attempts.end(),
                                     [&](const workspace::PhotoAttempt& a) { return a.n == at->parent; });
    if (parent == attempts.end()) break;
    at = &*parent;
  }
  return *at;
}

media::Mark map_mark_into_picture(const media::Mark& mark, std::uint32_t picture_w, std::uint32_t picture_h,
                                  std::uint32_t canvas_w, std::uint32_t canvas_h) {
  // The canvas shows the centred window of the canvas's shape inside the picture (the composer's
  // cover crop): a fraction of the canvas is a fraction of that window.
  const media::PixelRect window =
      media::fit_rect(picture_w, picture_h, std::max<std::uint32_t>(canvas_w, 1), std::max<std::uint32_t>(canvas_h, 1),
                      0.5F, 0.5F);
  const float W = static_cast<float>(std::max<std::uint32_t>(picture_w, 1));
  const float H = static_cast<float>(std::max<std::uint32_t>(picture_h, 1));
  const float x0 = static_cast<float>(window.x);
  const float y0 = static_cast<float>(window.y);
  const float ww = static_cast<float>(window.width);
  const float wh = static_cast<float>(window.height);
  const float scale = ww / W;
  // Single precision throughout, the product before the sum before the quotient.
  const auto px = [&](float x) {
    const float along = x * ww;
    return (x0 + along) / W;
  };
  const auto py = [&](float y) {
    const float along = y * wh;
    return (y0 + along) / H;
  };
  return std::visit(
      [&](const auto& m) -> media::Mark {
        using M = std::decay_t<decltype(m)>;
        M out = m;
        if constexpr (std::is_same_v<M, media::RectMark>) {
          out.x = px(m.x);
          out.y = py(m.y);
          out.w = m.w * scale;
          const float tall = m.h * wh;
          out.h = tall / H;
        } else if constexpr (std::is_same_v<M, media::PinMark>) {
          out.x = px(m.x);
          out.y = py(m.y);
          out.size = m.size * scale;
        } else {
          for (auto& point : out.points) point = {px(point[0]), py(point[1])};
          out.size = m.size * scale;
        }
        return out;
      },
      mark);
}

std::optional<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool write_whole_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

std::optional<fs::path> session_folder(const workspace::Workspace& ws, std::string_view project_id) {
  auto rel = core::validate_relative_path(project_id);
  if (!rel) return std::nullopt;
  auto folder = core::join_under_root(ws.projects_dir(), *rel);
  if (!folder) return std::nullopt;
  return std::move(*folder);
}

namespace {

// The stored file under the folder: a checked relative path naming an existing regular file.
std::optional<fs::path> stored_file(const fs::path& folder, std::string_view rel) {
  auto safe = core::validate_relative_path(rel);
  if (!safe) return std::nullopt;
  auto file = core::open_file_under_root(folder, *safe);
  if (!file) return std::nullopt;
  return std::move(*file);
}

}  // namespace

core::Result<PhotoSessionView, CommandError> read_photo_session(const workspace::Workspace& ws,
                                                                std::string_view scope_key,
                                                                std::string_view session_id) {
  auto session = workspace::get_photo_session(ws, scope_key, session_id);
  if (!session) return core::unexpected(workspace_error_to_ipc(std::move(session).error()));
  if (!*session) return core::unexpected(Ipc::PhotoSessionUnknown);
  const auto folder = session_folder(ws, (*session)->project_id);
  auto attempts = workspace::list_photo_attempts(ws, scope_key, session_id);
  if (!attempts) return core::unexpected(workspace_error_to_ipc(std::move(attempts).error()));
  PhotoSessionView view{std::move(**session), {}};
  for (const workspace::PhotoAttempt& a : *attempts) {
    AttemptView v = attempt_view_of(a);
    if (folder) {
      if (const auto file = stored_file(*folder, a.output_rel)) {
        v.path = core::utf8_lossy(file->string());
        if (const auto bytes = read_whole_file(*file)) {
          if (const auto size = media::picture_size(*bytes)) {
            v.width = size->width;
            v.height = size->height;
          }
        }
      }
    }
    view.attempts.push_back(std::move(v));
  }
  return view;
}

core::Result<media::Rendered, CommandError> compose_attempt_for_format(const workspace::Workspace& ws,
                                                                       std::string_view scope_key,
                                                                       std::string_view session_id,
                                                                       std::uint32_t attempt) {
  auto session = workspace::get_photo_session(ws, scope_key, session_id);
  if (!session) return core::unexpected(workspace_error_to_ipc(std::move(session).error()));
  if (!*session) return core::unexpected(Ipc::PhotoSessionUnknown);
  auto attempts = workspace::list_photo_attempts(ws, scope_key, session_id);
  if (!attempts) return core::unexpected(workspace_error_to_ipc(std::move(attempts).error()));
  const auto found = std::find_if(attempts->begin(), attempts->end(),
                                  [&](const workspace::PhotoAttempt& a) { return a.n == attempt; });
  if (found == attempts->end()) return core::unexpected(Ipc::PhotoSessionUnknown);
  const brand::FormatTable table = brand::platform_formats();
  const brand::PlatformFormat* row = brand::find_platform_format(table, (*session)->network, (*session)->format);
  if (row == nullptr) return core::unexpected(Ipc::FormatUnknown);
  if (!media::check_canvas_size(row->width, row->height)) return core::unexpected(Ipc::MediaInvalidCanvas);
  auto rel = core::validate_relative_path((*session)->project_id);
  if (!rel) return core::unexpected(media_error_to_ipc(media::MediaError::from_path(rel.error())));
  auto folder = core::join_under_root(ws.projects_dir(), *rel);
  if (!folder) return core::unexpected(media_error_to_ipc(media::MediaError::from_path(folder.error())));
  const media::Placement placement = read_stored_placement(found->placement);
  const auto backdrop = stored_file(*folder, found->backdrop_rel);
  if (!backdrop) return core::unexpected(Ipc::PhotoSessionUnknown);
  const auto cutout = stored_file(*folder, found->cutout_rel);
  if (!cutout) return core::unexpected(Ipc::PhotoSessionUnknown);
  auto out = media::compose_subject(*backdrop, *cutout, row->width, row->height, *folder / "outputs",
                                    kComposeQuality, placement);
  if (!out) return core::unexpected(media_error_to_ipc(out.error()));
  return std::move(*out);
}

namespace {

// The extension in ASCII lower case, "jpeg" read as "jpg".
std::string picture_extension(const fs::path& p) {
  std::string ext = p.extension().string();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "jpeg") ext = "jpg";
  return ext;
}

bool lies_within(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing "/"
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

core::Result<void, CommandError> export_picture_file(const fs::path& source, const fs::path& dest,
                                                     std::span<const fs::path> forbidden) {
  const auto refused = core::unexpected(Ipc::ExportWriteFailed);
  const std::string ext = picture_extension(dest);
  if (ext != "png" && ext != "jpg") return refused;
  std::error_code ec;
  const fs::path parent = dest.parent_path();
  if (parent.empty() || !fs::is_directory(parent, ec)) return refused;
  if (fs::is_directory(dest, ec)) return refused;
  const fs::path canonical = fs::canonical(parent, ec);
  if (ec) return refused;
  for (const fs::path& folder : forbidden) {
    std::error_code fec;
    const fs::path shut = fs::canonical(folder, fec);
    if (fec) continue;
    if (lies_within(canonical, shut)) return refused;
  }
  if (!dest.has_filename()) return refused;
  const fs::path target = canonical / dest.filename();
  // A link at the destination is never written through nor replaced.
  if (fs::is_symlink(fs::symlink_status(target, ec))) return refused;

  std::string bytes;
  if (picture_extension(source) == ext) {
    auto read = read_whole_file(source);
    if (!read) return refused;
    bytes = std::move(*read);
  } else {
    auto decoded = media::decode_picture_file(source);
    if (!decoded) return refused;
    const std::uint8_t png_channels = decoded->image.has_alpha() ? 4 : 3;
    auto encoded = ext == "png" ? media::encode_png(media::convert(std::move(decoded->image), png_channels))
                                : media::encode_jpeg(media::convert(std::move(decoded->image), 3), kExportJpegQuality);
    if (!encoded) return refused;
    bytes = std::move(*encoded);
  }
  if (!replace_file(target, bytes)) return refused;
  return {};
}

}  // namespace studio
