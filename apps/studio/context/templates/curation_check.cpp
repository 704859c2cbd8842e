// The curation check: font resolution, the test render through the photo engine and the draft
// record it writes.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include <openssl/evp.h>

#include "context/common/session.hpp"
#include "context/templates/curation.hpp"
#include "context/templates/template_fonts.hpp"
#include "core/ascii.hpp"
#include "core/log.hpp"
#include "core/meanwhile.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "json/engine.hpp"
#include "json/value.hpp"
#include "lib/errors/engine.hpp"
#include "lumara/layers.hpp"
#include "media/codec.hpp"
#include "media/image.hpp"
#include "media/libraries.hpp"
#include "template/checks.hpp"
#include "template/composite.hpp"
#include "typeset_faces/desktop_faces.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;

constexpr std::array<std::string_view, 10> kSystemFonts = {"Tahoma",   "Arial",       "Segoe UI", "Times New Roman",
                                                           "Calibri",  "Verdana",     "Georgia",  "Courier New",
                                                           "Impact",   "Trebuchet MS"};

struct SubstituteClass {
  std::vector<std::string_view> keywords;
  std::string_view family;
};

const std::vector<SubstituteClass>& substitute_classes() {
  static const std::vector<SubstituteClass> classes = {
      {{"bebas", "oswald", "anton", "impact", "condensed"}, "Bebas Neue"},
      {{"montserrat", "poppins", "roboto", "open sans", "lato", "arial", "helvetica"}, "Montserrat"},
      {{"titr", "hala", "lalezar", "kalameh", "morabba", "black", "heavy", "display"}, "Lalezar"},
  };
  return classes;
}

constexpr std::array<std::string_view, 3> kRecolorPalette = {"#c0392b", "#2c3e50", "#f1c40f"};
constexpr std::string_view kFillColor = "#c0392b";
// The label of a photo place that other layers mostly hide: it takes a cut-out picture.
constexpr std::string_view kCoveredLabel = "عکس بدون پس‌زمینه";

// A family name, or one of its PostScript names as design files name fonts, with a style only
// after a hyphen ("Arial-BoldMT", "SegoeUI-Semibold", "TimesNewRomanPSMT"): "ArialBlack" and
// "Arial Black" are other families than Arial.
bool is_system_font(std::string_view family) {
  const std::string_view trimmed =
      core::trim_white_space(core::is_valid_utf8(family) ? family : core::trim_ascii_space(family));
  const auto face = typeset::desktop_face(trimmed);
  if (!face || std::find(kSystemFonts.begin(), kSystemFonts.end(), face->family) == kSystemFonts.end()) return false;
  return !face->named_style || (face->hyphenated && trimmed.find(' ') == std::string_view::npos);
}

std::string_view substitute_for(std::string_view family) {
  const std::string lower = core::ascii_lower(family);
  for (const SubstituteClass& c : substitute_classes())
    for (std::string_view k : c.keywords)
      if (lower.find(k) != std::string::npos) return c.family;
  return "Vazir";
}

Res<std::pair<std::string, std::uint64_t>> file_sha256(const fs::path& path) {
  auto owned = core::open_regular_file(path);
  if (!owned) return refusal(Ipc::WorkspaceIo);
  const int fd = owned->get();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return refusal(Ipc::WorkspaceIo);
  std::string buf(1048576, '\0');
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) return refusal(Ipc::WorkspaceIo);
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n));
    total += static_cast<std::uint64_t>(n);
  }
  std::array<unsigned char, 32> digest{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &len) != 1) return refusal(Ipc::WorkspaceIo);
  return std::pair{core::hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), len)), total};
}

Res<void> write_folder_file(const fs::path& folder, std::string_view name, std::string_view bytes,
                            bool durable = true) {
  auto root = core::Folder::open_root(folder);
  if (!root) return refusal(Ipc::WorkspaceIo);
  if (!root->write_file_atomic(name, bytes, durable)) return refusal(Ipc::WorkspaceIo);
  return {};
}

// The engine draws a render as 8-bit RGBA and writes it without its alpha where every pixel is
// opaque: the fewest channels a render has, which only the drawing tells.
constexpr unsigned kOpaqueRenderChannels = 3;

// Why a picture of the check could not be read or written: a picture library that cannot be
// loaded here is the machine's fault, as the engine's is; anything else the workspace's files'.
CommandError picture_refusal(const media::MediaError& error) {
  return media::library_not_loaded(error) ? CommandError(Ipc::EngineUnavailable) : CommandError(Ipc::WorkspaceIo);
}

Res<media::Image> decode_flat(const fs::path& path) {
  auto decoded = media::decode_picture_file(path);
  if (!decoded) return refusal(picture_refusal(decoded.error()));
  return tmpl::flatten_over_white(decoded->image);
}

// A picture the engine has just written, opened at once so that reading it later, beside the
// engine's next requests, reads the picture written even when a later request replaces the file or
// the check removes it. None when it cannot be opened.
using OpenPicture = std::optional<std::shared_ptr<const core::UniqueFd>>;

OpenPicture open_picture(const fs::path& path) {
  auto fd = core::open_regular_file(path);
  if (!fd) return std::nullopt;
  return std::make_shared<const core::UniqueFd>(std::move(*fd));
}

Res<media::Image> decode_flat(const OpenPicture& picture) {
  if (!picture) return refusal(Ipc::WorkspaceIo);
  auto decoded = media::decode_picture_fd((*picture)->get());
  if (!decoded) return refusal(picture_refusal(decoded.error()));
  return tmpl::flatten_over_white(decoded->image);
}

double picture_difference(const media::Image& first, const media::Image& second) {
  return tmpl::composite_difference(first, second).value_or(1.0);
}

// The stored composite of the document of `width` × `height`: one past what its reader takes is
// refused by its size, as the check refuses it before drawing (`check_size_refusal`).
Res<media::Image> stored_composite(const fs::path& folder, std::uint32_t width, std::uint32_t height) {
  auto composite = tmpl::read_psd_composite(folder / "source.psd");
  if (!composite && composite.error() == tmpl::CompositeError::TooLarge)
    if (auto refused = composite_read_refusal(width, height)) return refusal(*refused);
  if (!composite) return refusal(Ipc::CurateUnsupported);
  return std::move(*composite);
}

// "composite.png": the stored composite at 1600 pixels on its longer side. It only stands for the
// designer's picture on the draft's page, read from the draft's own folder, and goes with the
// draft: written as stored blocks, which costs little more than copying its bytes. Compressing it
// (at any zlib level: the row filters and the matching cost the same) took some 70 ms of processor
// time a poster, more than any other step of the check, to save some 5 MB of a folder that holds
// the design itself. Its rows are copied on this thread: a millisecond's work, less than starting
// threads for it costs.
constexpr media::PngOptions kCompositePicturePng{.compression = 0, .adaptive_filter = false, .threads = 1};

Res<void> write_composite_picture(const fs::path& folder, const media::Image& picture) {
  const double scale = std::min(1600.0 / std::max<std::uint32_t>(1, picture.width()),
                                1600.0 / std::max<std::uint32_t>(1, picture.height()));
  const auto w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(picture.width() * scale)));
  const auto h = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(picture.height() * scale)));
  auto png = media::encode_png(media::resize(picture, w, h, media::Filter::Lanczos3), kCompositePicturePng);
  if (!png) return refusal(picture_refusal(png.error()));
  return write_folder_file(folder, "composite.png", *png);
}

// reference.png is written beside the rest of session A and the whole of the chain and session B,
// which take longer: on two threads it is done by then all the same (on one it was not, beside
// other work), for some four fifths of the processor time it takes on the machine's threads (the
// same bytes; measured on posters).
constexpr unsigned kReferenceThreads = 2;

// The check's work on the draft's files that no engine answer waits for: the source's digest, its
// stored composite and "composite.png" made of it, and the reference picture. Each is taken where
// the check used to do it, so that its failure is reported in the same place; the digest and the
// reference, needed only in the outcome, are taken at the end of the test render, their failures
// coming before those of the steps that followed them.
struct SourceWork {
  core::Meanwhile<Res<std::pair<std::string, std::uint64_t>>> digest;
  core::Meanwhile<Res<media::Image>> composite;  // when a step compares with it or composite.png is made
  core::Meanwhile<Res<void>> composite_png;      // when composite.png is made
  core::Meanwhile<Res<std::shared_ptr<const media::Image>>> render;  // render.png read back, flattened
  // render-all.png read back, flattened, and its file as it was opened: the engine writes
  // render.png as that very file again when nothing changed between the two, and the picture is
  // then read once for both.
  core::Meanwhile<Res<std::shared_ptr<const media::Image>>> render_all;
  std::optional<core::FileIdentity> render_all_file;
  core::Meanwhile<Res<std::string>> reference;   // the digest of reference.png, once written
  core::Meanwhile<Res<double>> diff;             // the render's difference from the designer's picture
  bool render_passed = false;              // the test render went on past reading render.png
  bool reference_passed = false;           // the test render went on past the reference's step
  bool diff_after_render = false;          // the difference is measured after render.png is read

  // The composite is read when the check compares the render with it (no removals, or no designer's
  // preview to compare with instead), and composite.png made of it when `composite_png` is asked.
  SourceWork(const fs::path& folder, const tmpl::Proposal& proposal, const std::optional<fs::path>& preview,
             bool make_composite_png)
      : digest([folder] { return file_sha256(folder / "source.psd"); }) {
    if (reads_stored_composite(proposal, preview.has_value()))
      composite = core::Meanwhile<Res<media::Image>>(
          [folder, w = proposal.width, h = proposal.height] { return stored_composite(folder, w, h); });
    if (make_composite_png && composite.started())
      composite_png = core::Meanwhile<Res<void>>([folder, read = composite]() -> Res<void> {
        const Res<media::Image>& picture = read.get();
        if (!picture) return core::unexpected(picture.error());
        return write_composite_picture(folder, *picture);
      });
  }
  SourceWork(const SourceWork&) = delete;
  SourceWork& operator=(const SourceWork&) = delete;

  // Once render-all.png is saved: opened at once and read back meanwhile, unless it is too large to
  // be read back.
  Res<void> start_render_all(const fs::path& folder) {
    const OpenPicture picture = open_picture(folder / "render-all.png");
    PELMORA_TRY(readable(picture));
    render_all_file = identity(picture);
    render_all = read_back(picture);
    return {};
  }

  // Once render.png is saved: opened at once and read back (unless it is render-all.png's file,
  // read already), then encoded as the reference; unless it is too large to be read back.
  Res<void> start_reference(const fs::path& folder) {
    const OpenPicture picture = open_picture(folder / "render.png");
    PELMORA_TRY(readable(picture));
    const std::optional<core::FileIdentity> file = identity(picture);
    const bool same = render_all.started() && render_all_file && file && file->same_bytes(*render_all_file);
    render = same ? render_all : read_back(picture);
    render_passed = true;
    reference = core::Meanwhile<Res<std::string>>([folder, read = render]() -> Res<std::string> {
      const Res<std::shared_ptr<const media::Image>>& shown = read.get();
      if (!shown) return core::unexpected(shown.error());
      auto encoded = tmpl::encode_reference_png(**shown, kReferenceThreads);
      if (!encoded) return refusal(Ipc::WorkspaceIo);
      PELMORA_TRY(write_folder_file(folder, "reference.png", encoded->png));
      return std::move(encoded->sha256);
    });
    return {};
  }

 private:
  // A render whose alpha takes it past what the decoder reads (one of an opaque drawing is written
  // without it) is refused by its size as soon as it is written, before it is read and before the
  // engine draws anything more.
  static Res<void> readable(const OpenPicture& picture) {
    if (picture)
      if (auto refused = written_render_refusal((*picture)->get())) return refusal(*refused);
    return {};
  }
  static std::optional<core::FileIdentity> identity(const OpenPicture& picture) {
    return picture ? core::identity_of((*picture)->get()) : std::nullopt;
  }
  // The picture read back and flattened, beside what the caller does next.
  static core::Meanwhile<Res<std::shared_ptr<const media::Image>>> read_back(const OpenPicture& picture) {
    return core::Meanwhile<Res<std::shared_ptr<const media::Image>>>(
        [picture]() -> Res<std::shared_ptr<const media::Image>> {
          auto decoded = PELMORA_TRY(decode_flat(picture));
          return std::make_shared<const media::Image>(std::move(decoded));
        });
  }
};

// The session's layer at the place of the document's layer `native_id`.
const lumara::Layer* session_layer(const lumara::DocumentInfo& document, const lumara::DocumentInfo& opened,
                                   std::uint64_t native_id) {
  const auto path = lumara::find_layer_path(document, native_id);
  if (!path) return nullptr;
  return lumara::layer_at(opened, *path);
}

// The file header of "source.psd": format, colour mode and depth.
Res<void> read_source_header(const fs::path& folder, tmpl::Evidence& evidence) {
  auto owned = core::open_regular_file(folder / "source.psd");
  if (!owned) return refusal(Ipc::WorkspaceIo);
  const int fd = owned->get();
  std::array<unsigned char, 26> h{};
  std::size_t got = 0;
  while (got < h.size()) {
    const ssize_t n = ::read(fd, h.data() + got, h.size() - got);
    if (n < 0) return refusal(Ipc::WorkspaceIo);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < h.size()) return refusal(Ipc::CurateUnsupported);
  const auto be16 = [&](std::size_t at) { return static_cast<std::uint16_t>((h[at] << 8) | h[at + 1]); };
  switch (be16(24)) {
    case 1: evidence.color_mode = tmpl::ManifestSourceColorMode::Grayscale; break;
    case 2: evidence.color_mode = tmpl::ManifestSourceColorMode::Indexed; break;
    case 3: evidence.color_mode = tmpl::ManifestSourceColorMode::Rgb; break;
    case 4: evidence.color_mode = tmpl::ManifestSourceColorMode::Cmyk; break;
    case 9: evidence.color_mode = tmpl::ManifestSourceColorMode::Lab; break;
    default: return refusal(Ipc::CurateUnsupported);
  }
  evidence.format = be16(4) == 2 ? tmpl::ManifestSourceFormat::Psb : tmpl::ManifestSourceFormat::Psd;
  evidence.depth = be16(22);
  return {};
}

// A check whose job was cancelled stops where it stands, as a cancelled task does.
bool canceled(CheckCancel cancel) { return cancel != nullptr && cancel->load(); }
core::Unexpected<CommandError> canceled_check() { return refusal(Ipc::Unknown); }

bool is_photo_kind(tmpl::SlotKind kind) { return kind == tmpl::SlotKind::SmartObject || kind == tmpl::SlotKind::Pixel; }

lumara::EngineError missing_layer() { return lumara::EngineError::rejected("layer"); }

// What the engine says it leaves out of the file's pictures, or draws otherwise than designed: each
// such warning logged and kept in the engine's words under the layer it names, with the kind the
// engine's table gives it, and one note "<step>:engine.not_drawn" for the step. Such a draft waits
// for a person whatever its difference from the designer's picture.
class LeftOutWords {
 public:
  explicit LeftOutWords(const lumara::DocumentInfo& document) {
    for (const lumara::LayerEntry& e : lumara::flatten_layers(document)) names_.push_back(e.layer->name);
  }

  void hear(std::vector<std::string>& notes, std::string_view step, const std::vector<std::string>& warnings) {
    bool left_out = false;
    for (const std::string& w : warnings) {
      // What the machine kept the engine from drawing says nothing of the file.
      if (!machine_ && lumara::refusal_cause(w) != lumara::RefusalCause::File) machine_ = w;
      if (!tmpl::warning_leaves_out(w)) continue;
      core::log::warn("studio_lib::commands::curate", "the engine's answer to {} leaves out: {}", step, w);
      left_out = true;
      keep(w);
    }
    if (left_out) notes.push_back(std::string(step) + ":" + std::string(kNotDrawnNote));
  }

  std::vector<LeftOut> take() && { return std::move(groups_); }

  // What `later` kept, as if heard here after what this one heard.
  void absorb(const LeftOutWords& later) {
    for (const std::string& w : later.heard_) keep(w);
    if (!machine_) machine_ = later.machine_;
  }

  // The first warning heard whose reason is the machine's (a text not set because the font
  // library cannot be loaded, a picture not drawn because its library cannot be): no drawing of
  // the file to judge it by.
  const std::optional<std::string>& machine() const { return machine_; }

 private:
  // The layer a warning is about: the longest name of the document's layers that it begins with
  // the way the engine labels a layer, `layer "<name>"` followed by ":" or a space.
  std::optional<std::string> layer_of(std::string_view warning) const {
    constexpr std::string_view kLabel = "layer \"";
    if (!warning.starts_with(kLabel)) return std::nullopt;
    const std::string_view rest = warning.substr(kLabel.size());
    const std::string* best = nullptr;
    for (const std::string& name : names_) {
      if (rest.size() <= name.size() || !rest.starts_with(name) || rest[name.size()] != '"') continue;
      const std::string_view after = rest.substr(name.size() + 1);
      if (!after.empty() && after.front() != ':' && after.front() != ' ') continue;
      if (best == nullptr || name.size() > best->size()) best = &name;
    }
    if (best == nullptr) return std::nullopt;
    return *best;
  }

  void keep(const std::string& warning) {
    if (kept_ >= kMaxLeftOutWords) return;
    std::string words(core::truncate_scalars(core::utf8_lossy(warning), kMaxLeftOutWordChars));
    std::optional<std::string> layer = layer_of(warning);
    auto group = std::find_if(groups_.begin(), groups_.end(), [&](const LeftOut& g) { return g.layer == layer; });
    if (group == groups_.end()) group = groups_.insert(groups_.end(), LeftOut{std::move(layer), {}, {}});
    if (std::find(group->words.begin(), group->words.end(), words) != group->words.end()) return;
    group->words.push_back(std::move(words));
    if (!group->kinds) group->kinds.emplace();
    const std::optional<std::string_view> kind = tmpl::warning_kind_key(warning);
    if (kind && std::find(group->kinds->begin(), group->kinds->end(), *kind) == group->kinds->end())
      group->kinds->emplace_back(*kind);
    heard_.push_back(warning);
    ++kept_;
  }

  std::vector<std::string> names_;
  std::vector<LeftOut> groups_;
  std::vector<std::string> heard_;  // the warnings kept, as the engine gave them
  std::size_t kept_ = 0;
  std::optional<std::string> machine_;
};

// The share of a photo place's pixels that change when its layer is hidden, measured beside the
// engine's next requests; none when the previews could not be read back or the place falls
// outside them.
struct CoverShare {
  std::string slot_id;
  core::Meanwhile<std::optional<double>> share;
};

// The cover test's requests, its shares measured meanwhile; and the places found covered.
Res<std::vector<CoverShare>> start_cover_test(lumara::EngineSession& session, const fs::path& folder,
                                              const lumara::DocumentInfo& document, const std::vector<tmpl::Slot>& slots,
                                              const lumara::DocumentInfo& opened, CheckCancel cancel);
std::vector<std::string> covered_slots(const std::vector<CoverShare>& shares);

// The reference renders (session A): reference render, difference, watermark check and cover test. The difference (in
// `work`) and the cover test's shares are measured beside the requests that follow.
struct PhaseA {
  std::string basis;
  bool watermark_clear = false;
  std::vector<CoverShare> covered;
  std::vector<std::string> notes;
};

Res<PhaseA> run_reference_renders(const lumara::EngineSettings& engine, const fs::path& folder,
                                  const lumara::DocumentInfo& document, const tmpl::Proposal& proposal,
                                  const std::optional<fs::path>& preview, LeftOutWords& left_out, CheckCancel cancel,
                                  SourceWork& work) {
  auto session = lumara::start_session(engine, folder);
  if (!session) return core::unexpected(curate_error_to_ipc(std::move(session).error()));
  const auto fail = [](lumara::EngineError e) { return core::unexpected(curate_error_to_ipc(std::move(e))); };
  auto answer = lumara::session_open_document(*session, "source.psd");
  if (!answer) return fail(std::move(answer).error());
  PhaseA out;
  // The reference renders below come before the fonts are substituted: what they leave out of a
  // text, the test picture says again after the substitutes and sample texts are set.
  left_out.hear(out.notes, "doc.open", answer->warnings);
  auto opened = lumara::session_inspect_document(*session);
  if (!opened) return fail(std::move(opened).error());
  // An engine may answer a render of a document no request has changed with the file's own stored
  // composite. Turning the first layer off and on again leaves the picture as it is but makes the
  // document an edited one, so the renders below are drawn from the layers: the difference then
  // measures what the engine draws against what the designer's program stored.
  if (!opened->layers.empty()) {
    const lumara::Layer& first = opened->layers.front();
    if (auto r = lumara::session_set_layer_props(*session, first.id, !first.visible); !r) return fail(std::move(r).error());
    if (auto r = lumara::session_set_layer_props(*session, first.id, first.visible); !r) return fail(std::move(r).error());
  }
  out.basis = preview && !proposal.remove_layers.empty() ? "preview" : "composite";

  // The renders below are only compared (or, render.png, encoded again as the reference): the
  // engine writes them at once rather than compressing them. Each is read back while the engine
  // takes the next requests; a failure there is told in the order of the steps once the session
  // has ended (`test_render`).
  work.diff_after_render = !proposal.remove_layers.empty();
  const auto diff_from_render_all = [&]() -> Res<void> {
    if (auto saved = lumara::session_save_compared_png(*session, "render-all.png"); !saved)
      return fail(std::move(saved).error());
    PELMORA_TRY(work.start_render_all(folder));
    work.diff = core::Meanwhile<Res<double>>(
        [render_all = work.render_all, composite = work.composite]() -> Res<double> {
          const Res<media::Image>& stored = composite.get();
          if (!stored) return core::unexpected(stored.error());
          const Res<std::shared_ptr<const media::Image>>& drawn = render_all.get();
          if (!drawn) return core::unexpected(drawn.error());
          return picture_difference(*stored, **drawn);
        });
    return {};
  };

  if (proposal.remove_layers.empty()) PELMORA_TRY(diff_from_render_all());
  std::vector<std::uint64_t> hidden;
  for (const tmpl::ManifestRemoveLayersItem& item : proposal.remove_layers) {
    const lumara::Layer* layer = session_layer(document, *opened, item.native_layer_id);
    if (layer == nullptr) continue;
    if (auto r = lumara::session_set_layer_props(*session, layer->id, false); !r) return fail(std::move(r).error());
    hidden.push_back(layer->id);
  }
  if (auto saved = lumara::session_save_compared_png(*session, "render.png"); !saved)
    return fail(std::move(saved).error());
  // The render is read back, and reference.png made of it, while the engine goes on.
  PELMORA_TRY(work.start_reference(folder));
  if (!proposal.remove_layers.empty()) {
    if (!preview) {
      for (std::uint64_t id : hidden)
        if (auto r = lumara::session_set_layer_props(*session, id, true); !r) return fail(std::move(r).error());
      PELMORA_TRY(diff_from_render_all());
      for (std::uint64_t id : hidden)
        if (auto r = lumara::session_set_layer_props(*session, id, false); !r) return fail(std::move(r).error());
    } else {
      work.diff = core::Meanwhile<Res<double>>([render = work.render, shown = *preview]() -> Res<double> {
        const Res<std::shared_ptr<const media::Image>>& drawn = render.get();
        if (!drawn) return core::unexpected(drawn.error());
        auto designer = PELMORA_TRY(decode_flat(shown));
        return picture_difference(designer, **drawn);
      });
    }
  }

  work.reference_passed = true;

  auto after = lumara::session_inspect_document(*session);
  if (!after) return fail(std::move(after).error());
  out.watermark_clear = tmpl::propose_slots(*after, proposal.title_fa).remove_layers.empty();

  out.covered = PELMORA_TRY(start_cover_test(*session, folder, document, proposal.slots, *after, cancel));
  if (auto closed = lumara::session_close_document(*session); !closed) return fail(std::move(closed).error());
  return out;
}

}  // namespace

// ---- fonts ----

DraftFonts resolve_draft_fonts(const std::vector<std::string>& families, bool accepted) {
  const auto catalog = tools_catalog();
  DraftFonts out;
  for (const std::string& family : families) {
    tmpl::ManifestFontsItem item;
    item.postscript_name = family;
    item.family = family;
    const bool system = is_system_font(family);
    if (system || (catalog && catalog->font_for_family(family))) {
      // A catalogue font is named by the PostScript name of its file that stands for the family;
      // a face with no file of its own (a named instance of a font shipped as one file) by the
      // family itself. The engine is asked by the family and installs the same font either way.
      if (!system)
        if (auto name = catalog->postscript_name_for_family(family)) item.postscript_name = std::move(*name);
      item.status = tmpl::ManifestFontsItemStatus::Bundled;
      out.views.push_back(FontView{family, "library", std::nullopt, std::nullopt});
    } else {
      const std::string substitute(substitute_for(family));
      item.status = tmpl::ManifestFontsItemStatus::Substitute;
      item.substitute = substitute;
      item.visual_check =
          accepted ? tmpl::ManifestFontsItemVisualCheck::Passed : tmpl::ManifestFontsItemVisualCheck::Pending;
      out.views.push_back(FontView{family, "substitute", substitute, std::nullopt});
    }
    out.items.push_back(std::move(item));
  }
  // A manifest names each font once: faces that came to one file's name (the file's family and a
  // case variant of it, or the family and its Regular face) are each named by their own family.
  for (bool renamed = true; renamed;) {
    renamed = false;
    std::map<std::string, std::size_t> uses;
    for (const tmpl::ManifestFontsItem& item : out.items) ++uses[item.postscript_name];
    for (tmpl::ManifestFontsItem& item : out.items)
      if (uses[item.postscript_name] > 1 && item.family && item.postscript_name != *item.family) {
        item.postscript_name = *item.family;
        renamed = true;
      }
  }
  return out;
}

std::string sample_text_for_slot(const tmpl::Slot& slot) {
  std::string_view text = "متن نمونه";
  switch (slot.role) {
    case tmpl::SlotRole::Title: text = "تیتر نمونه"; break;
    case tmpl::SlotRole::Subtitle: text = "زیرتیتر نمونه"; break;
    case tmpl::SlotRole::Price: text = "۱۲۰٬۰۰۰ تومان"; break;
    case tmpl::SlotRole::Description: text = "توضیح کوتاه دربارهٔ کالا"; break;
    case tmpl::SlotRole::Cta: text = "همین حالا بخرید"; break;
    default: break;
  }
  const std::size_t limit = slot.max_chars ? std::max<std::size_t>(1, static_cast<std::size_t>(*slot.max_chars)) : 10;
  return std::string(core::truncate_scalars(text, limit));
}

namespace {

// The sample picture of `write_sample_picture`, as PNG.
Res<std::string> sample_picture_png(std::uint32_t width, std::uint32_t height) {
  width = std::clamp<std::uint32_t>(width, 8, 4096);
  height = std::clamp<std::uint32_t>(height, 8, 4096);
  // The stripes run diagonally: row y is the pixels y … y + width - 1 of one line of stripes.
  std::vector<std::uint8_t> stripes(3 * (static_cast<std::size_t>(width) + height));
  for (std::size_t k = 0; k < stripes.size() / 3; ++k) {
    const bool even = (k / 24) % 2 == 0;
    stripes[3 * k] = even ? 90 : 200;
    stripes[3 * k + 1] = even ? 140 : 220;
    stripes[3 * k + 2] = even ? 200 : 240;
  }
  media::Image img(width, height, 3);
  for (std::uint32_t y = 0; y < height; ++y) std::copy_n(stripes.data() + 3 * std::size_t{y}, 3 * std::size_t{width}, img.row(y));
  // The picture only goes into a place for the test render and is deleted with the draft: written
  // as stored blocks, which the engine reads as fast as it copies them (the same pixels either way).
  auto png = media::encode_png(img, media::kComparedPicturePng);
  if (!png) return refusal(Ipc::WorkspaceIo);
  return std::move(*png);
}

// The sample picture read by the replacement that follows at once: put in place whole, not flushed
// to the disk (a crash of the machine only means the check is run again).
Res<void> write_sample_png(const fs::path& path, std::string_view png) {
  return write_folder_file(path.parent_path(), path.filename().string(), png, /*durable=*/false);
}

// The size of a photo place's sample picture: the size a picture takes in its layer unstretched
// (a smart object's frame, else its bounds), each side within 8 … 4096; 64 × 64 for a layer without
// either.
std::pair<std::uint32_t, std::uint32_t> sample_size(const lumara::Layer& layer) {
  const auto size = lumara::picture_frame_size(layer);
  if (!size) return {64, 64};
  return {static_cast<std::uint32_t>(std::clamp<std::int64_t>((*size)[0], 8, 4096)),
          static_cast<std::uint32_t>(std::clamp<std::int64_t>((*size)[1], 8, 4096))};
}

}  // namespace

Res<void> write_sample_picture(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  return write_sample_png(path, PELMORA_TRY(sample_picture_png(width, height)));
}

// ---- the test render ----

namespace {

// `v` rounded, within 0 .. 2^32 - 1.
std::uint64_t round_sat(double v) {
  const double r = std::round(v);
  if (!(r > 0)) return 0;
  return r > 4294967295.0 ? 4294967295ULL : static_cast<std::uint64_t>(r);
}

// The place's box (its bounds scaled by `g`) within previews of `picture`'s size, as its first and
// past-the-last columns and rows; none when the place falls outside them.
std::optional<std::array<std::uint32_t, 4>> preview_box(const std::array<std::int64_t, 4>& bounds, double g,
                                                        const media::Image& picture) {
  const auto [left, top, width, height] = bounds;
  const std::uint64_t x0 = round_sat(static_cast<double>(left) * g);
  const std::uint64_t y0 = round_sat(static_cast<double>(top) * g);
  const std::uint64_t x1 = std::min<std::uint64_t>(picture.width(), round_sat(static_cast<double>(left + width) * g));
  const std::uint64_t y1 = std::min<std::uint64_t>(picture.height(), round_sat(static_cast<double>(top + height) * g));
  if (!(x0 < x1 && y0 < y1)) return std::nullopt;
  return std::array<std::uint32_t, 4>{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                                      static_cast<std::uint32_t>(x1), static_cast<std::uint32_t>(y1)};
}

// Whether the pixel differs between two previews by more than a shade.
bool pixel_differs(const media::Image& a, const media::Image& b, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = a.at(x, y);
  const std::uint8_t* q = b.at(x, y);
  return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24;
}

// The share of the place's pixels (its bounds scaled by `g` to the previews) that differ between
// the previews with the layer shown and hidden; none when a preview did not read or the place
// falls outside them.
std::optional<double> share_changed(const Res<media::Image>& on, const Res<media::Image>& off,
                                    const std::array<std::int64_t, 4>& bounds, double g) {
  if (!on || !off || on->width() != off->width() || on->height() != off->height()) return std::nullopt;
  const auto box = preview_box(bounds, g, *on);
  if (!box) return std::nullopt;
  const auto [x0, y0, x1, y1] = *box;
  std::uint64_t changed = 0;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) changed += pixel_differs(*on, *off, x, y) ? 1 : 0;
  return static_cast<double>(changed) / (static_cast<double>(x1 - x0) * static_cast<double>(y1 - y0));
}

// A place seen less than this share of its box is taken as mostly hidden under other layers.
constexpr double kSeenShare = 0.85;

// The share of the pixels a place draws itself, inside its box, that stay seen: of those that
// differ between the previews of the place alone (every layer above it hidden) shown and hidden,
// the share that differ between the previews of the whole file shown and hidden too. None when a
// preview did not read, the place falls outside them, or it draws no pixel of its own there.
std::optional<double> share_of_drawn_seen(const Res<media::Image>& on, const Res<media::Image>& off,
                                          const Res<media::Image>& alone_on, const Res<media::Image>& alone_off,
                                          const std::array<std::int64_t, 4>& bounds, double g) {
  if (!on || !off || !alone_on || !alone_off) return std::nullopt;
  for (const media::Image* p : {&*off, &*alone_on, &*alone_off})
    if (p->width() != on->width() || p->height() != on->height()) return std::nullopt;
  const auto box = preview_box(bounds, g, *on);
  if (!box) return std::nullopt;
  const auto [x0, y0, x1, y1] = *box;
  std::uint64_t drawn = 0, seen = 0;
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      if (!pixel_differs(*alone_on, *alone_off, x, y)) continue;
      ++drawn;
      if (pixel_differs(*on, *off, x, y)) ++seen;
    }
  }
  if (drawn == 0) return std::nullopt;
  return static_cast<double>(seen) / static_cast<double>(drawn);
}

// The shown layers drawn over the one at `path`: those listed before it in its own list and in the
// list of each group it lies in (the tree lists the topmost first).
std::vector<std::uint64_t> shown_layers_above(const lumara::DocumentInfo& tree, const lumara::LayerPath& path) {
  std::vector<std::uint64_t> out;
  const std::vector<lumara::Layer>* list = &tree.layers;
  for (const std::size_t index : path) {
    if (index >= list->size()) break;
    for (std::size_t i = 0; i < index; ++i)
      if ((*list)[i].visible) out.push_back((*list)[i].id);
    list = &(*list)[index].children;
  }
  return out;
}

Res<std::vector<CoverShare>> start_cover_test(lumara::EngineSession& session, const fs::path& folder,
                                              const lumara::DocumentInfo& document, const std::vector<tmpl::Slot>& slots,
                                              const lumara::DocumentInfo& opened, CheckCancel cancel) {
  const double g = std::min(1.0, 1024.0 / std::max<double>(1.0, std::max(document.width, document.height)));
  const auto fail = [](lumara::EngineError e) { return core::unexpected(curate_error_to_ipc(std::move(e))); };
  // The previews of the place shown and hidden, drawn into `prefix`-on.png and -off.png and each
  // opened as soon as it is written.
  const auto shown_and_hidden = [&](std::uint64_t layer, std::string_view prefix) -> Res<std::pair<OpenPicture, OpenPicture>> {
    const std::string on_name = std::string(prefix) + "-on.png", off_name = std::string(prefix) + "-off.png";
    if (auto r = lumara::session_render_compared_png(session, on_name); !r) return fail(std::move(r).error());
    OpenPicture on = open_picture(folder / on_name);
    if (auto r = lumara::session_set_layer_props(session, layer, false); !r) return fail(std::move(r).error());
    if (auto r = lumara::session_render_compared_png(session, off_name); !r) return fail(std::move(r).error());
    OpenPicture off = open_picture(folder / off_name);
    return std::pair{std::move(on), std::move(off)};
  };
  struct Measured {
    std::uint64_t layer;
    lumara::LayerPath path;
    std::array<std::int64_t, 4> bounds;
  };
  std::vector<CoverShare> shares;
  std::vector<Measured> measured;
  for (const tmpl::Slot& slot : slots) {
    if (slot.role != tmpl::SlotRole::Photo || !is_photo_kind(slot.kind)) continue;
    if (canceled(cancel)) return canceled_check();
    const auto path = lumara::find_layer_path(document, slot.native_layer_id);
    if (!path) continue;
    const lumara::Layer* native = lumara::layer_at(document, *path);
    const lumara::Layer* layer = lumara::layer_at(opened, *path);
    if (native == nullptr || layer == nullptr || !native->bounds) continue;
    // Both previews are read back while the engine takes the next requests; one place is measured
    // at a time.
    auto previews = PELMORA_TRY(shown_and_hidden(layer->id, "cov"));
    if (!shares.empty()) (void)shares.back().share.get();
    shares.push_back({slot.id, core::Meanwhile<std::optional<double>>([previews, bounds = *native->bounds, g] {
                        return share_changed(decode_flat(previews.first), decode_flat(previews.second), bounds, g);
                      })});
    measured.push_back({layer->id, *path, *native->bounds});
    if (auto r = lumara::session_set_layer_props(session, layer->id, true); !r) return fail(std::move(r).error());
  }
  // A place that draws only part of its box (a turned frame leaves the box's corners as they were)
  // changes fewer of the box's pixels than it draws: one that seems mostly hidden is measured again
  // against the pixels it draws itself, with the layers above it hidden. Its previews are drawn
  // afresh into the same files as the first ones, each pair read before the next is drawn.
  for (std::size_t k = 0; k < shares.size(); ++k) {
    const std::optional<double> first = shares[k].share.get();
    if (!first || *first >= kSeenShare) continue;
    if (canceled(cancel)) return canceled_check();
    const Measured& m = measured[k];
    auto seen = PELMORA_TRY(shown_and_hidden(m.layer, "cov"));
    if (auto r = lumara::session_set_layer_props(session, m.layer, true); !r) return fail(std::move(r).error());
    const std::vector<std::uint64_t> above = shown_layers_above(opened, m.path);
    for (std::uint64_t id : above)
      if (auto r = lumara::session_set_layer_props(session, id, false); !r) return fail(std::move(r).error());
    auto alone = PELMORA_TRY(shown_and_hidden(m.layer, "cov-alone"));
    if (auto r = lumara::session_set_layer_props(session, m.layer, true); !r) return fail(std::move(r).error());
    for (std::uint64_t id : above)
      if (auto r = lumara::session_set_layer_props(session, id, true); !r) return fail(std::move(r).error());
    shares[k].share = core::Meanwhile<std::optional<double>>([seen, alone, bounds = m.bounds, g, first] {
      // A place that draws nothing to tell it from what lies under it keeps its first measure.
      return share_of_drawn_seen(decode_flat(seen.first), decode_flat(seen.second), decode_flat(alone.first),
                                 decode_flat(alone.second), bounds, g)
          .value_or(*first);
    });
    (void)shares[k].share.get();
  }
  std::error_code ec;
  for (const char* name : {"cov-on.png", "cov-off.png", "cov-alone-on.png", "cov-alone-off.png"}) fs::remove(folder / name, ec);
  return shares;
}

std::vector<std::string> covered_slots(const std::vector<CoverShare>& shares) {
  std::vector<std::string> covered;
  for (const CoverShare& s : shares)
    if (const std::optional<double>& share = s.share.get(); share && *share < kSeenShare) covered.push_back(s.slot_id);
  return covered;
}

}  // namespace

Res<std::vector<std::string>> find_covered_photo_slots(lumara::EngineSession& session, const fs::path& folder,
                                                       const lumara::DocumentInfo& document,
                                                       const std::vector<tmpl::Slot>& slots,
                                                       const lumara::DocumentInfo& opened, CheckCancel cancel) {
  return covered_slots(PELMORA_TRY(start_cover_test(session, folder, document, slots, opened, cancel)));
}

namespace {

// What the sample edits (the photo chain and session B) leave for the outcome.
struct SampleEdits {
  std::vector<std::string> notes;
  bool slots_tested = true;
  std::vector<std::string> step_files;   // step files made
  std::vector<std::string> new_samples;  // sample pictures made where none was
  bool rendered = false;                 // test.png was drawn
  bool test_kept = false;                // the test picture before it is kept as kKeptTestPicture
  std::map<std::string, std::string> lacking;  // a substituted family: the face its stand-in lacks
};

// The name the test picture of the check before is kept under while session A runs beside the
// test render.
constexpr const char* kKeptTestPicture = ".test-before.png";

// Keeps a copy of the folder's test.png, if any, as kKeptTestPicture: false when there is one and
// it cannot be kept. A copy, not a second name: an engine may draw the new picture into the file
// in place, which would change every name of it.
bool keep_test_picture(const fs::path& folder, bool& kept) {
  std::error_code ec;
  kept = false;
  fs::remove(folder / kKeptTestPicture, ec);
  const fs::file_type type = fs::symlink_status(folder / "test.png", ec).type();
  if (type == fs::file_type::not_found) return true;
  if (ec || type != fs::file_type::regular) return false;
  fs::copy_file(folder / "test.png", folder / kKeptTestPicture, fs::copy_options::overwrite_existing, ec);
  kept = !ec;
  if (!kept) fs::remove(folder / kKeptTestPicture, ec);
  return kept;
}

// Once session A has ended: a check that failed there leaves test.png as it found it.
void settle_test_picture(const fs::path& folder, const SampleEdits& after, bool a_passed) {
  std::error_code ec;
  if (a_passed) {
    if (after.test_kept) fs::remove(folder / kKeptTestPicture, ec);
    return;
  }
  if (after.test_kept) {
    fs::rename(folder / kKeptTestPicture, folder / "test.png", ec);
    if (ec) fs::remove(folder / kKeptTestPicture, ec);
  } else if (after.rendered) {
    fs::remove(folder / "test.png", ec);
  }
}

// Whether the reference renders (session A), running beside the sample edits, have ended, and how.
class ReferencesEnd {
 public:
  void passed(bool ok) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      state_ = ok ? State::Passed : State::Failed;
    }
    ended_.notify_all();
  }
  bool failed() const {
    std::lock_guard<std::mutex> hold(lock_);
    return state_ == State::Failed;
  }
  // Waits for the end of session A: true when it passed.
  bool wait() const {
    std::unique_lock<std::mutex> hold(lock_);
    ended_.wait(hold, [this] { return state_ != State::Running; });
    return state_ == State::Passed;
  }

 private:
  enum class State { Running, Passed, Failed };
  mutable std::mutex lock_;
  mutable std::condition_variable ended_;
  State state_ = State::Running;
};

// What the sample edits work on and where they tell what they found.
struct SampleEditsRun {
  const lumara::EngineSettings& engine;
  const fs::path& folder;
  const lumara::DocumentInfo& document;  // the tree of the folder's source.psd, read at the check's start
  const tmpl::Proposal& proposal;
  const tmpl::Evidence& ev;  // its fonts name the substitutes
  // The first photo place's sample picture, made while the reference renders run, and the size it
  // was made at.
  const std::optional<std::pair<std::uint32_t, std::uint32_t>>& early_size;
  const core::Meanwhile<Res<std::string>>& early_sample;
  LeftOutWords& left_out;
  CheckCancel cancel;
  const ReferencesEnd* references_end;  // set when they run beside the reference renders
  SampleEdits& after;
};

// The sample edits: the photo chain (one-shot replacements of the photo places) and session B
// (removals, font substitutes, texts, fills, recolours and the test picture). They take nothing
// from the reference renders (session A); when they run beside them, `references_end` stops them
// once those have failed, and the test picture before is kept until then (or, where it cannot be
// kept, the new one waits for the end of the reference renders).
Res<void> run_sample_edits(const SampleEditsRun& run) {
  const auto& [engine, folder, document, proposal, ev, early_size, early_sample, left_out, cancel, a_end, after] = run;
  const auto fail = [](lumara::EngineError e) { return core::unexpected(curate_error_to_ipc(std::move(e))); };
  const auto stopped = [&] { return canceled(cancel) || (a_end != nullptr && a_end->failed()); };
  auto& notes = after.notes;
  bool& slots_tested = after.slots_tested;

  // Beside session A, session B's engine starts with the chain, so that it has read its fonts by
  // the time the chain's file is there to open; a failure to start is told where the session
  // begins, after the chain's.
  std::optional<lumara::EngineResult<lumara::EngineSession>> early;
  if (a_end != nullptr) early.emplace(lumara::start_session(engine, folder));

  // Photo places: each gets a sample picture through a one-shot replacement.
  std::string current = "source.psd";
  for (std::size_t i = 0; i < proposal.slots.size(); ++i) {
    const tmpl::Slot& slot = proposal.slots[i];
    if (!is_photo_kind(slot.kind)) continue;
    if (stopped()) return canceled_check();
    // The first replacement works on source.psd, whose tree the check read at its start; each
    // later one on the file the one before wrote, read afresh.
    std::optional<lumara::DocumentInfo> stepped;
    if (current != "source.psd") {
      auto doc = lumara::inspect_psd(engine, folder, current);
      if (!doc) return fail(std::move(doc).error());
      stepped = std::move(*doc);
    }
    const lumara::DocumentInfo& tree = stepped ? *stepped : document;
    const auto path = lumara::find_layer_path(tree, slot.native_layer_id);
    const lumara::Layer* layer = path ? lumara::layer_at(tree, *path) : nullptr;
    if (layer == nullptr) {
      notes.emplace_back("template.layer_mismatch");
      slots_tested = false;
      continue;
    }
    const auto size = sample_size(*layer);
    const std::string sample = "sample-" + std::to_string(i) + ".png";
    std::error_code ec;
    if (!fs::exists(folder / sample, ec)) after.new_samples.push_back(sample);
    if (early_sample.started() && early_size == size) {
      const Res<std::string>& png = early_sample.get();
      if (!png) return core::unexpected(png.error());
      PELMORA_TRY(write_sample_png(folder / sample, *png));
    } else {
      PELMORA_TRY(write_sample_picture(folder / sample, size.first, size.second));
    }
    const std::string step = "step-" + std::to_string(i) + ".psd";
    lumara::EngineResult<void> replaced = core::unexpected(lumara::EngineError::rejected("layer"));
    if (layer->kind == "Pixel")
      replaced = lumara::replace_smart_object_converting(engine, folder, current, layer->id, sample, step);
    else if (layer->kind == "Smart Object")
      replaced = lumara::replace_smart_object(engine, folder, current, layer->id, sample, step);
    if (!replaced) {
      record_slot_test_failure(notes, "picture.replace", replaced.error());
      slots_tested = false;
    } else {
      current = step;
      after.step_files.push_back(step);
    }
  }

  // Session B.
  if (stopped()) return canceled_check();
  auto session = early ? std::move(*early) : lumara::start_session(engine, folder);
  if (!session) return fail(std::move(session).error());
  auto answer = lumara::session_open_document(*session, current);
  if (!answer) return fail(std::move(answer).error());
  left_out.hear(notes, "doc.open", answer->warnings);
  auto opened = lumara::session_inspect_document(*session);
  if (!opened) return fail(std::move(opened).error());
  for (const tmpl::ManifestRemoveLayersItem& item : proposal.remove_layers) {
    const lumara::Layer* layer = session_layer(document, *opened, item.native_layer_id);
    if (layer == nullptr) continue;
    if (auto r = lumara::session_set_layer_props(*session, layer->id, false); !r) return fail(std::move(r).error());
  }
  std::map<std::string, std::vector<std::string>> stand_in_faces;  // each stand-in's, by their style words
  for (const lumara::LayerEntry& entry : lumara::flatten_layers(*opened)) {
    if (!entry.layer->text) continue;
    for (const tmpl::ManifestFontsItem& item : ev.fonts) {
      if (item.status != tmpl::ManifestFontsItemStatus::Substitute || !item.substitute || !item.family) continue;
      if (entry.layer->text->font != *item.family) continue;
      auto r = lumara::session_execute(*session, "type.setStyle", {{"layer", entry.layer->id}, {"font", *item.substitute}});
      if (!r) {
        record_slot_test_failure(notes, "type.substitute", r.error());
        slots_tested = false;
      }
      // A stand-in without the text's face sets it in another (a heavy title comes out regular),
      // which the sample picture hides where the stored pixels of the text are drawn.
      auto faces = stand_in_faces.find(*item.substitute);
      if (faces == stand_in_faces.end()) {
        auto listed = lumara::session_list_fonts(*session, *item.substitute);
        if (!listed) return fail(std::move(listed).error());
        std::vector<std::string> styles;
        for (const lumara::FontFace& face : *listed) styles.push_back(face.style);
        faces = stand_in_faces.emplace(*item.substitute, std::move(styles)).first;
      }
      if (auto lacks = tmpl::stand_in_lacks_face(entry.layer->text->font, faces->second))
        after.lacking.emplace(*item.family, std::move(*lacks));
      break;
    }
  }
  // Every slot is looked up in the opened file; a photo place took its picture in the chain
  // above, yet one that is no longer there was not tested.
  for (const tmpl::Slot& slot : proposal.slots) {
    if (stopped()) return canceled_check();
    const std::string_view step = slot.kind == tmpl::SlotKind::Type   ? "type.edit"
                                  : slot.kind == tmpl::SlotKind::Fill ? "fill.set"
                                                                      : "layer.find";
    const lumara::Layer* layer = session_layer(document, *opened, slot.native_layer_id);
    if (layer == nullptr) {
      record_slot_test_failure(notes, step, missing_layer());
      slots_tested = false;
      continue;
    }
    if (is_photo_kind(slot.kind)) continue;
    lumara::EngineResult<void> done{};
    if (slot.kind == tmpl::SlotKind::Type) {
      auto r = lumara::session_edit_text(*session, layer->id, sample_text_for_slot(slot));
      if (!r) done = core::unexpected(std::move(r).error());
    } else if (slot.kind == tmpl::SlotKind::Fill) {
      auto r = lumara::session_execute(*session, "layer.fill.solidColor.set", {{"layer", layer->id}, {"color", kFillColor}});
      if (!r) done = core::unexpected(std::move(r).error());
    }
    if (!done) {
      record_slot_test_failure(notes, step, done.error());
      slots_tested = false;
    }
  }
  for (std::size_t i = 0; i < proposal.recolor.size(); ++i) {
    const tmpl::ManifestRecolorItem& item = proposal.recolor[i];
    if (stopped()) return canceled_check();
    const lumara::Layer* layer = session_layer(document, *opened, item.native_layer_id);
    if (layer == nullptr) continue;
    const std::string color(kRecolorPalette[i % kRecolorPalette.size()]);
    lumara::EngineResult<nlohmann::json> r = nlohmann::json();
    if (item.method == tmpl::ManifestRecolorItemMethod::ColorOverlay) {
      r = lumara::session_execute(*session, "layer.select", {{"layer", layer->id}});
      if (r) r = lumara::session_execute(*session, "layer.layerStyle.colorOverlay", {{"color", color}, {"opacity", 100}});
    } else {
      r = lumara::session_execute(*session, "layer.fill.solidColor.set", {{"layer", layer->id}, {"color", color}});
    }
    if (!r) {
      record_slot_test_failure(notes, "recolor", r.error());
      slots_tested = false;
    }
  }
  if (stopped()) return canceled_check();
  if (a_end != nullptr && !keep_test_picture(folder, after.test_kept) && !a_end->wait()) return canceled_check();
  // "test.png" is shown on the draft's page, from the draft's folder, and goes with the draft, as
  // "composite.png" does: the engine writes it at once, a PNG of the same pixels in stored blocks.
  // Compressing it took some 30 ms of the engine's processor time a poster, for a picture that a
  // draft installed at once deletes unseen.
  auto test = lumara::session_render_picture(*session, "test.png", lumara::PictureUse::Compared);
  after.rendered = true;
  if (!test) return fail(std::move(test).error());
  left_out.hear(notes, "doc.render", test->warnings);
  if (auto c = lumara::session_close_document(*session); !c) return fail(std::move(c).error());
  return {};
}

// The chain and session B run beside session A when two engines holding the document fit the one
// engine's budget together, by what the engine tells the document takes. An engine that does not
// tell it is judged by the file: at most this many bytes and canvas pixels.
constexpr std::uintmax_t kBesideFileBytes = std::uintmax_t{64} << 20;
constexpr std::uint64_t kBesideCanvasPixels = std::uint64_t{4096} * 4096;

bool runs_beside(const fs::path& folder, const lumara::DocumentInfo& document) {
  if (const auto& m = document.memory) return m->bytes <= m->budget / 2;
  std::error_code ec;
  const std::uintmax_t bytes = fs::file_size(folder / "source.psd", ec);
  return !ec && bytes <= kBesideFileBytes && std::uint64_t{document.width} * document.height <= kBesideCanvasPixels;
}

// The test render after the source's digest, which `work` makes meanwhile.
Res<TestOutcome> render_steps(const lumara::EngineSettings& engine, const fs::path& folder,
                              const lumara::DocumentInfo& document, const tmpl::Proposal& proposal,
                              const std::optional<fs::path>& preview, bool accepted_fonts, CheckCancel cancel,
                              SourceWork& work) {
  TestOutcome out;
  tmpl::Evidence& ev = out.evidence;
  ev.fonts = resolve_draft_fonts(proposal.families, accepted_fonts).items;

  if (canceled(cancel)) return canceled_check();
  // The first photo place's sample picture is made while session A runs, at the size the
  // document gives its layer; the chain uses it where its file gives the layer that size.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> early_size;
  core::Meanwhile<Res<std::string>> early_sample;
  for (const tmpl::Slot& slot : proposal.slots) {
    if (!is_photo_kind(slot.kind)) continue;
    const auto path = lumara::find_layer_path(document, slot.native_layer_id);
    if (const lumara::Layer* layer = path ? lumara::layer_at(document, *path) : nullptr) {
      early_size = sample_size(*layer);
      early_sample = core::Meanwhile<Res<std::string>>(
          [size = *early_size] { return sample_picture_png(size.first, size.second); });
    }
    break;
  }
  LeftOutWords left_out(document), later(document);
  SampleEdits after;
  ReferencesEnd a_end;
  // The chain and session B, beside session A when the file is small enough for both at once.
  std::future<Res<void>> beside;
  if (runs_beside(folder, document)) {
    try {
      beside = std::async(std::launch::async, [&] {
        return run_sample_edits({engine, folder, document, proposal, ev, early_size, early_sample, later, cancel, &a_end, after});
      });
    } catch (const std::system_error&) {
      beside = {};  // no thread: one after the other
    }
  }
  Res<PhaseA> a = [&]() -> Res<PhaseA> {
    try {
      return run_reference_renders(engine, folder, document, proposal, preview, left_out, cancel, work);
    } catch (...) {
      a_end.passed(false);  // the chain and session B stop before they are waited for
      throw;
    }
  }();
  a_end.passed(a.has_value());
  const bool ran_beside = beside.valid();
  Res<void> rest = ran_beside ? beside.get() : Res<void>{};
  if (ran_beside) settle_test_picture(folder, after, a.has_value());
  if (!a) {
    // What the chain made beside a session A that failed goes, as if it had not run.
    std::error_code ec;
    for (const std::string& name : after.step_files) fs::remove(folder / name, ec);
    for (const std::string& name : after.new_samples) fs::remove(folder / name, ec);
    return core::unexpected(std::move(a).error());
  }
  // What the chain and session B found is told after what session A found, as when they follow it.
  if (ran_beside) left_out.absorb(later);
  else rest = run_sample_edits({engine, folder, document, proposal, ev, early_size, early_sample, left_out, cancel, nullptr, after});
  if (!rest) return core::unexpected(std::move(rest).error());
  if (const std::optional<std::string>& machine = left_out.machine()) {
    core::log::warn("studio_lib::commands::curate", "the engine's drawing was kept from its work: {}",
                    core::log::outside(*machine));
    if (engine.faults) engine.faults->note(*machine);
    return refusal(Ipc::EngineUnavailable);
  }

  out.basis = a->basis;
  ev.watermark_clear = a->watermark_clear;
  out.notes = std::move(a->notes);
  out.notes.insert(out.notes.end(), after.notes.begin(), after.notes.end());
  for (const std::string& step : after.step_files) {
    std::error_code ec;
    fs::remove(folder / step, ec);
  }
  out.covered = covered_slots(a->covered);
  std::sort(out.notes.begin(), out.notes.end());
  out.notes.erase(std::unique(out.notes.begin(), out.notes.end()), out.notes.end());
  out.left_out = std::move(left_out).take();
  out.lacking = std::move(after.lacking);
  PELMORA_TRY(read_source_header(folder, ev));
  ev.slots_tested = after.slots_tested;
  return out;
}

Res<TestOutcome> test_render(const lumara::EngineSettings& engine, const fs::path& folder,
                             const lumara::DocumentInfo& document, const tmpl::Proposal& proposal,
                             const std::optional<fs::path>& preview, bool accepted_fonts, CheckCancel cancel,
                             SourceWork& work) {
  auto out = render_steps(engine, folder, document, proposal, preview, accepted_fonts, cancel, work);
  // The digest is the render's first step, reading render.png and the reference two of session A:
  // each failure is told before those of the steps after it.
  const auto& digest = work.digest.get();
  if (!digest) return core::unexpected(digest.error());
  const auto diff_failure = [&]() -> std::optional<CommandError> {
    if (!work.diff.started()) return std::nullopt;
    if (const Res<double>& diff = work.diff.get(); !diff) return diff.error();
    return std::nullopt;
  };
  if (!work.diff_after_render)
    if (auto failed = diff_failure()) return core::unexpected(std::move(*failed));
  if (work.render_passed)
    if (const auto& render = work.render.get(); !render) return core::unexpected(render.error());
  if (work.diff_after_render)
    if (auto failed = diff_failure()) return core::unexpected(std::move(*failed));
  if (work.reference_passed)
    if (const auto& reference = work.reference.get(); !reference) return core::unexpected(reference.error());
  if (!out) return out;
  out->evidence.diff_vs_composite = work.diff.started() ? *work.diff.get() : 1.0;
  out->evidence.source_sha256 = digest->first;
  out->evidence.source_bytes = digest->second;
  out->evidence.reference_sha256 = *work.reference.get();
  return out;
}

}  // namespace

Res<TestOutcome> run_test_render(const lumara::EngineSettings& engine, const fs::path& folder,
                                 const lumara::DocumentInfo& document, const tmpl::Proposal& proposal,
                                 const std::optional<fs::path>& preview, bool accepted_fonts, CheckCancel cancel) {
  SourceWork work(folder, proposal, preview, false);
  auto out = test_render(engine, folder, document, proposal, preview, accepted_fonts, cancel, work);
  if (out && work.composite.started())
    if (const Res<media::Image>& composite = work.composite.get()) out->composite = *composite;
  return out;
}

Res<void> make_composite_picture(const fs::path& folder, const CurationDraft& draft) {
  const fs::path composite = folder / "composite.png";
  std::error_code ec;
  if (draft.original != composite.string() || fs::exists(composite, ec)) return {};
  return write_composite_picture(
      folder, PELMORA_TRY(stored_composite(folder, draft.proposal.width, draft.proposal.height)));
}

// ---- the check ----

std::optional<CommandError> render_read_refusal(std::uint32_t width, std::uint32_t height, unsigned channels,
                                                unsigned depth) {
  constexpr media::DecodeLimits kRead = media::kPictureLimits;
  if (width > kRead.max_width || height > kRead.max_height)
    return CommandError::curate_side_too_large(width, height, std::min(kRead.max_width, kRead.max_height));
  const std::uint64_t pixel_bytes = std::uint64_t{std::max(channels, 1U)} * std::max(depth / 8U, 1U);
  if (std::uint64_t{width} * height * pixel_bytes > kRead.max_bytes)
    return CommandError::curate_area_too_large(width, height,
                                               static_cast<std::uint32_t>(kRead.max_bytes / pixel_bytes / 1'000'000));
  return std::nullopt;
}

bool reads_stored_composite(const tmpl::Proposal& proposal, bool has_preview) {
  return proposal.remove_layers.empty() || !has_preview;
}

std::optional<CommandError> composite_read_refusal(std::uint32_t width, std::uint32_t height) {
  if (std::uint64_t{width} * height <= tmpl::kMaxCompositePixels) return std::nullopt;
  return CommandError::curate_area_too_large(width, height,
                                             static_cast<std::uint32_t>(tmpl::kMaxCompositePixels / 1'000'000));
}

std::optional<CommandError> check_size_refusal(std::uint32_t width, std::uint32_t height, bool reads_composite) {
  auto render = render_read_refusal(width, height, kOpaqueRenderChannels);
  if (render && render->variant() == Ipc::CurateSideTooLarge) return render;
  if (reads_composite)
    if (auto composite = composite_read_refusal(width, height)) return composite;
  return render;
}

std::optional<CommandError> written_render_refusal(int fd) {
  // The header and the chunks before the image data: the engine writes none but the header.
  std::array<char, 4096> head{};
  ssize_t n = 0;
  do {
    n = ::pread(fd, head.data(), head.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  const auto header = media::read_picture_header(std::string_view(head.data(), static_cast<std::size_t>(n)));
  if (!header) return std::nullopt;
  return render_read_refusal(header->width, header->height, header->channels, header->depth);
}

Res<tmpl::Proposal> validate_check_proposal(const lumara::DocumentInfo& document, const tmpl::Proposal& stored,
                                            const tmpl::Proposal& proposal) {
  // Bounded first: the check's work grows with what the proposal lists.
  if (proposal.slots.size() > kMaxProposalSlots || proposal.remove_layers.size() > kMaxProposalRemovals ||
      proposal.recolor.size() > kMaxProposalRecolors)
    return refusal(Ipc::CurateInvalid);
  std::uint32_t formats_seen = 0;
  for (const tmpl::ManifestFormatsItem format : proposal.formats) {
    const std::uint32_t bit = 1U << static_cast<unsigned>(format);
    if ((formats_seen & bit) != 0) return refusal(Ipc::CurateInvalid);
    formats_seen |= bit;
  }
  const auto known = [&](std::uint64_t id) { return lumara::find_layer_path(document, id).has_value(); };
  for (const tmpl::Slot& s : proposal.slots)
    if (!known(s.native_layer_id)) return refusal(Ipc::CurateInvalid);
  for (const tmpl::ManifestRemoveLayersItem& r : proposal.remove_layers)
    if (!known(r.native_layer_id)) return refusal(Ipc::CurateInvalid);
  for (const tmpl::ManifestRecolorItem& r : proposal.recolor)
    if (!known(r.native_layer_id)) return refusal(Ipc::CurateInvalid);
  if (proposal.formats.empty()) return refusal(Ipc::CurateInvalid);
  tmpl::Proposal out = proposal;
  out.title_fa = std::string(core::truncate_scalars(core::utf8_lossy(proposal.title_fa), 120));
  out.families = stored.families;
  out.layers = stored.layers;
  out.width = stored.width;
  out.height = stored.height;
  return out;
}

namespace {

// Makes sure the engine has the catalogue fonts the proposal uses before it renders; every failure
// is left to the render to show.
void prepare_fonts(const workspace::Workspace& ws, const lumara::EngineSettings& engine, const tmpl::Proposal& proposal) {
  DraftFonts fonts = resolve_draft_fonts(proposal.families, false);
  std::vector<tmpl::ManifestFontsItem> bundled;
  for (const auto& item : fonts.items)
    if (item.status == tmpl::ManifestFontsItemStatus::Bundled) bundled.push_back(item);
  if (bundled.empty()) return;
  tmpl::Proposal bare = proposal;
  bare.slots.clear();
  bare.remove_layers.clear();
  bare.recolor.clear();
  tmpl::Evidence ev;
  ev.source_sha256 = std::string(64, '0');
  ev.reference_sha256 = std::string(64, '0');
  ev.source_bytes = 1;
  ev.depth = 8;
  ev.slots_tested = true;
  ev.watermark_clear = true;
  ev.fonts = std::move(bundled);
  const tmpl::LicenseChoice license{tmpl::LicenseChoice::Kind::Cleared, "provisional", {}, {}};
  const nlohmann::json manifest =
      tmpl::build_manifest("provisional", 1, bare, ev, license, "curator", "2026-01-01T00:00:00Z", {});
  auto parsed = tmpl::template_manifest_parse(pjson::value_to_text(manifest));
  if (!parsed) return;
  (void)check_template_fonts(ws, engine, *parsed);
}

std::uint64_t count_package_fonts(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder / "fonts", ec);
  if (ec) return 0;
  std::uint64_t n = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    ++n;
  }
  return n;
}

}  // namespace

Res<CurationDraft> check_draft(const workspace::Workspace& ws, const lumara::EngineSettings& engine,
                               const fs::path& folder, std::string_view draft_id, std::string_view file_name,
                               tmpl::Proposal proposal, bool accepted_fonts, CheckCancel cancel) {
  if (canceled(cancel)) return canceled_check();
  auto document = lumara::inspect_psd(engine, folder, "source.psd");
  if (!document) return core::unexpected(curate_error_to_ipc(std::move(document).error()));
  return check_inspected_draft(ws, engine, folder, draft_id, file_name, *document, std::move(proposal), accepted_fonts,
                               cancel);
}

Res<CurationDraft> check_inspected_draft(const workspace::Workspace& ws, const lumara::EngineSettings& engine,
                                         const fs::path& folder, std::string_view draft_id, std::string_view file_name,
                                         const lumara::DocumentInfo& document, tmpl::Proposal proposal,
                                         bool accepted_fonts, CheckCancel cancel, CompositePicture picture,
                                         const DraftRecordOwner& owner) {
  if (canceled(cancel)) return canceled_check();
  std::optional<fs::path> preview;
  for (const char* name : {"preview.jpg", "preview.jpeg", "preview.png"}) {
    std::error_code ec;
    if (fs::symlink_status(folder / name, ec).type() == fs::file_type::regular) {
      preview = folder / name;
      break;
    }
  }
  // The check reads the engine's renders back at full size, and, where it compares them with the
  // stored composite, that composite too: a document that could not be read so (a render even
  // without alpha) is refused in words that name its size, before anything is drawn. Whether the
  // render has alpha its header tells once written (`SourceWork::readable`).
  if (auto refused = check_size_refusal(document.width, document.height,
                                        reads_stored_composite(proposal, preview.has_value())))
    return refusal(*refused);
  std::error_code ec;
  const fs::path composite = folder / "composite.png";
  // The pictures of the source are made beside the engine's work from here on.
  SourceWork work(folder, proposal, preview,
                  picture == CompositePicture::Now && !preview && !fs::exists(composite, ec));
  prepare_fonts(ws, engine, proposal);
  auto outcome = PELMORA_TRY(test_render(engine, folder, document, proposal, preview, accepted_fonts, cancel, work));

  CurationDraft draft;
  draft.draft_id = std::string(draft_id);
  draft.file_name = std::string(file_name);
  draft.fonts = resolve_draft_fonts(proposal.families, accepted_fonts).views;
  for (FontView& font : draft.fonts)
    if (const auto lacks = outcome.lacking.find(font.family); lacks != outcome.lacking.end()) font.lacks = lacks->second;
  for (tmpl::Slot& slot : proposal.slots) {
    if (std::find(outcome.covered.begin(), outcome.covered.end(), slot.id) == outcome.covered.end()) continue;
    slot.fit = tmpl::SlotFit::Contain;
    slot.focus = tmpl::SlotFocus::Subject;
    slot.label_fa = std::string(kCoveredLabel);
  }
  if (preview) {
    draft.original = preview->string();
  } else {
    if (work.composite_png.started())
      if (const Res<void>& made = work.composite_png.get(); !made) return core::unexpected(made.error());
    draft.original = composite.string();
  }
  std::string_view stem = file_name;
  if (const auto slash = stem.rfind('/'); slash != std::string_view::npos) stem = stem.substr(slash + 1);
  if (const auto dot = stem.rfind('.'); dot != std::string_view::npos) stem = stem.substr(0, dot);
  draft.template_id = tmpl::curation_template_id(stem, outcome.evidence.source_sha256);
  draft.proposal = std::move(proposal);
  draft.reference = (folder / "reference.png").string();
  if (fs::exists(folder / "test.png", ec)) draft.test = (folder / "test.png").string();
  draft.basis = outcome.basis;
  draft.diff = outcome.evidence.diff_vs_composite;
  draft.slots_tested = outcome.evidence.slots_tested;
  draft.watermark_clear = outcome.evidence.watermark_clear;
  draft.notes = outcome.notes;
  if (!outcome.left_out.empty()) draft.left_out = std::move(outcome.left_out);
  draft.can_share = read_account_setting(ws).admin;
  draft.package_fonts = count_package_fonts(folder);

  // A person's check makes the draft what they measured, theirs: no run's to replace. A run's draft
  // is the run's from its first record on.
  StoredDraft stored{draft, outcome.evidence, owner.run ? std::optional<bool>(true) : std::nullopt, owner.source_path,
                     owner.source_folder};
  {
    // In the record's turn: a refused finish writing into it meanwhile is not lost, nor this, and a
    // run deciding whether the draft is still its own sees it before or after. Where the file lies
    // and the installed revision a run kept the draft over stay as the record has them.
    const auto turn = lock_draft_record(folder);
    if (!turn) return refusal(Ipc::WorkspaceIo);
    if (const auto before = load_stored_draft(folder)) {
      if (!stored.source_path) {
        stored.source_path = before->source_path;
        stored.source_folder = before->source_folder;
      }
      stored.over_installed = before->over_installed;
    }
    auto text = pjson::try_to_text(stored);
    if (!text) return refusal(Ipc::WorkspaceIo);
    // A record that could not be read back would lose the draft: the stored one stays instead.
    if (text->size() > kDraftFileLimit) return refusal(Ipc::CurateInvalid);
    PELMORA_TRY(write_folder_file(folder, "draft.json", *text));
  }
  return draft;
}

}  // namespace studio
