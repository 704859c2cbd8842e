/*
 * Produces a backdrop file for a product photo, drawing it only when no usable copy is cached. A
 * request is turned into a text key, the key into a file name, and that file is tried before the
 * engine is called. New pictures update the time estimate, enter the cache and are then written to
 * the target, where the brand's grade is applied. The cache therefore holds ungraded bytes, which
 * serve brands with different grades. Widening adds a second route that falls back to drawing
 * whole whenever it cannot be used.
 */
#include "context/photo/backdrop.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "context/brand/brand_book.hpp"
#include "core/log.hpp"
#include "core/sha256.hpp"
#include "core/text.hpp"
#include "lib/errors/imageai.hpp"
#include "lib/errors/media.hpp"
#include "media/codec.hpp"
#include "media/color.hpp"
#include "media/files.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
constexpr std::string_view kTarget = "studio_lib::commands::backdrop";

std::string size_text(const BackdropSpec& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// Times one engine call on the monotonic clock.
template <class F>
auto timed(F&& call, double& seconds) {
  const auto start = std::chrono::steady_clock::now();
  auto result = std::forward<F>(call)();
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

// Deletes the oldest entries (by modification time, then path) until `kBackdropCacheFiles` remain;
// entries whose time cannot be read are neither counted nor deleted.
void trim_cache(const fs::path& cache) {
  std::error_code ec;
  std::vector<std::pair<fs::file_time_type, fs::path>> entries;
  // The error code stops the loop quietly if the folder cannot be read or listing fails midway;
  // what was gathered so far is still trimmed.
  for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code tec;
    const auto time = fs::last_write_time(it->path(), tec);
    if (!tec) entries.emplace_back(time, it->path());
  }
  if (entries.size() <= kBackdropCacheFiles) return;
  std::sort(entries.begin(), entries.end());
  // With 63 entries, indexes 0 to 2 satisfy i + 60 < 63, so the three oldest go. Adding to i
  // instead of subtracting from the size keeps the unsigned arithmetic from wrapping.
  for (std::size_t i = 0; i + kBackdropCacheFiles < entries.size(); ++i) fs::remove(entries[i].second, ec);
}

}  // namespace

fs::path backdrop_cache_dir(const workspace::Workspace& ws) { return ws.cache_dir() / "backdrops"; }

// Every input of the drawing call is in the key, so changing the prompt, size or seed leads to
// another file. The order and separators must stay fixed, or existing cache files are no longer
// found.
std::string drawn_backdrop_key(std::string_view engine, std::string_view model, const BackdropSpec& spec) {
  return std::string(engine) + "|" + std::string(model) + "|" + spec.prompt + "|" + std::to_string(spec.width) + "|" +
         std::to_string(spec.height) + "|" + std::to_string(spec.seed);
}

// The leading word keeps widened pictures apart from drawn ones.
std::string widened_backdrop_key(std::string_view engine, std::string_view model, const BackdropSpec& source,
                                 const BackdropSpec& target) {
  return "outpaint|" + std::string(engine) + "|" + std::string(model) + "|" + source.prompt + "|" + size_text(source) +
         "|" + size_text(target) + "|" + target.prompt + "|" + std::to_string(target.seed);
}

// Hashing gives a name of 64 hex digits whatever the prompt's length or characters, so slashes in
// a prompt cannot reach the path.
fs::path backdrop_cache_file(const fs::path& cache, std::string_view key) {
  return cache / (core::sha256_hex(key) + ".png");
}

std::optional<std::string> read_cached_backdrop(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A damaged or cut file counts as a miss, so the picture is made again and the bad copy can be
  // replaced.
  if (in.bad() || !media::decode_picture_bytes(bytes)) return std::nullopt;
  return bytes;
}

void store_cached_backdrop(const fs::path& cache, const fs::path& file, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(cache, ec);
  if (ec) return;
  // The temporary file lies in the cache folder itself, so the rename stays on one file system and
  // readers do not meet a half-written picture. The random name keeps two simultaneous writers
  // from sharing it.
  const fs::path part = cache / (core::uuid_v4() + ".tmp");
  bool written = false;
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed before the state is read, because a full disk may show only when the buffered bytes
    // are written out.
    written = static_cast<bool>(out.flush());
  }
  if (written) fs::rename(part, file, ec);
  // Covers both a failed write and a failed rename, so no temporary file is meant to stay behind.
  if (!written || ec) fs::remove(part, ec);
  trim_cache(cache);
}

// A moving average: with 30 seconds stored and 20 measured, the new value is 8 + 18 = 26. A
// setting that cannot be read is treated like one that is not there.
void update_backdrop_seconds(const workspace::Workspace& ws, double seconds) {
  double value = seconds;
  if (auto previous = workspace::get_setting<double>(ws, kBackdropSecondsKey); previous && *previous)
    value = 0.4 * seconds + 0.6 * **previous;
  (void)workspace::set_setting(ws, kBackdropSecondsKey, value);
}

core::Result<void, CommandError> write_backdrop_file(const workspace::Workspace& ws, std::string_view scope_key,
                                                     std::string_view bytes, const fs::path& target) {
  if (!media::write_file_atomic(target, bytes)) return core::unexpected(Ipc::WorkspaceIo);
  // Grading changes the file in place, so it has to follow the write. A default-constructed grade
  // means no change, and skipping it spares the picture another pass.
  const brand::Grade grade = brand_book_or_default(ws, scope_key).visual.grade;
  if (grade == brand::Grade{}) return {};
  if (auto graded = media::apply_grade_to_file(target, grade); !graded)
    return core::unexpected(media_error_to_ipc(graded.error()));
  return {};
}

core::Result<void, CommandError> backdrop_step(const workspace::Workspace& ws, std::string_view scope_key,
                                               imageai::ImageEngine& engine, std::string_view model,
                                               const BackdropSpec& spec, const fs::path& target) {
  const fs::path cache = backdrop_cache_dir(ws);
  const fs::path file = backdrop_cache_file(cache, drawn_backdrop_key(engine.name(), model, spec));
  // A hit returns before the timer starts, so cached pictures do not pull the time estimate
  // towards zero.
  if (auto cached = read_cached_backdrop(file)) return write_backdrop_file(ws, scope_key, *cached, target);
  double seconds = 0;
  auto drawn = timed([&] { return engine.generate(spec.prompt, spec.seed, spec.width, spec.height); }, seconds);
  if (!drawn) return core::unexpected(image_ai_error_to_ipc(drawn.error()));
  update_backdrop_seconds(ws, seconds);
  // Storing may fail without notice; the target is written from the bytes in memory and does not
  // depend on the cache.
  store_cached_backdrop(cache, file, *drawn);
  return write_backdrop_file(ws, scope_key, *drawn, target);
}

core::Result<void, CommandError> widen_backdrop(const workspace::Workspace& ws, std::string_view scope_key,
                                                imageai::ImageEngine& engine, std::string_view model,
                                                const BackdropSpec& source, const BackdropSpec& spec,
                                                const fs::path& target) {
  // Outpainting here adds rows only, at the top and bottom. A different width, or a target no
  // taller than the source, leaves nothing to grow and is drawn whole.
  if (source.width != spec.width || source.height >= spec.height)
    return backdrop_step(ws, scope_key, engine, model, spec, target);
  const fs::path cache = backdrop_cache_dir(ws);
  const fs::path file = backdrop_cache_file(cache, widened_backdrop_key(engine.name(), model, source, spec));
  if (auto cached = read_cached_backdrop(file)) return write_backdrop_file(ws, scope_key, *cached, target);
  // Looks for the source under the key backdrop_step stored it with, so engine and model must
  // match too. A miss does not draw the source first; the target is drawn directly.
  auto picture = read_cached_backdrop(backdrop_cache_file(cache, drawn_backdrop_key(engine.name(), model, source)));
  if (!picture) return backdrop_step(ws, scope_key, engine, model, spec, target);

  // The height test above guarantees a positive difference, so the unsigned subtraction cannot
  // wrap.
  const std::uint32_t grow = spec.height - source.height;
  imageai::OutpaintRequest request;
  request.image = std::move(*picture);
  request.image_width = source.width;
  request.image_height = source.height;
  request.prompt = spec.prompt;
  request.seed = spec.seed;
  // The bottom takes the odd row, so both parts always add up to the growth: 1350 to 1920 grows by
  // 570, as 285 and 285, while 571 would give 285 and 286.
  request.top = grow / 2;
  request.bottom = grow - grow / 2;
  request.width = spec.width;
  request.height = spec.height;
  double seconds = 0;
  auto widened = timed([&] { return engine.outpaint(request); }, seconds);
  // A failed widening is no error for the caller. The fallback measures its own drawing, so the
  // time spent here does not enter the estimate.
  if (!widened) {
    core::log::info(kTarget, "the backdrop was not widened ({}); drawing it whole", widened.error().code());
    return backdrop_step(ws, scope_key, engine, model, spec, target);
  }
  // Checked before storing, so bytes that do not decode reach neither the cache nor the target.
  if (!media::decode_picture_bytes(*widened)) {
    core::log::warn(kTarget, "the widened backdrop was not a picture; drawing it whole");
    return backdrop_step(ws, scope_key, engine, model, spec, target);
  }
  // Widening feeds the same estimate as full drawings, so the stored seconds are a blend of both
  // kinds of work.
  update_backdrop_seconds(ws, seconds);
  store_cached_backdrop(cache, file, *widened);
  return write_backdrop_file(ws, scope_key, *widened, target);
}

}  // namespace studio
