/*
 * Loads and stores the launcher configuration and installs launcher copies, working through opened
 * core::Folder handles. Reading turns its failures into nullopt, while the writing functions
 * report a ShimError with the cause. New content is prepared under another name and renamed into
 * place, so a reader of the final name does not meet a half-written file.
 */
#include "shim/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/child_process.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "json/engine.hpp"
#include "json/indented.hpp"

namespace shim {

namespace fs = std::filesystem;

namespace {

// Far above any configuration the studio writes; a larger file is no configuration.
constexpr std::size_t kConfigLimit = 1U << 20;

core::Result<void, ShimError> io_error(std::string detail) {
  return core::unexpected(ShimError{ShimError::Kind::Io, std::move(detail)});
}

core::Result<void, ShimError> io_error(const core::PathError& e) { return io_error(std::string(e.code())); }

core::Result<void, ShimError> errno_error(int err) {
  return io_error(core::system_text(std::error_code(err, std::generic_category())));
}

// A single file name: no folder part, not "." or "..".
bool plain_name(std::string_view name) {
  // A NUL has to be refused as well, because system calls take C strings and would see the name
  // cut off there.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<ShimConfig> read_shim_config(const fs::path& folder) {
  auto dir = core::Folder::open_root(folder);
  if (!dir) return std::nullopt;
  auto text = dir->read_file(kConfigFile, kConfigLimit);
  // Exactly 1 << 20 = 1048576 bytes still pass this check; one byte more counts as no
  // configuration.
  if (!text || text->size() > kConfigLimit) return std::nullopt;
  auto config = pjson::from_text<ShimConfig>(*text, pjson::Mode::Bytes);
  if (!config) return std::nullopt;
  return std::move(*config);
}

core::Result<std::string, ShimError> shim_config_text(const ShimConfig& config) {
  auto text = pjson::try_to_indented_text(config);
  if (!text) return core::unexpected(ShimError{ShimError::Kind::Encode, text.error().text()});
  return std::move(*text);
}

core::Result<void, ShimError> write_shim_config(const fs::path& folder, const ShimConfig& config) {
  // The text is made before the folder is opened or created, so a path that cannot be encoded
  // leaves the disk untouched.
  auto text = PELMORA_TRY(shim_config_text(config));
  auto dir = core::Folder::open_root(folder, true);
  if (!dir) return io_error(dir.error());
  if (auto written = dir->write_file_atomic(kConfigFile, text); !written) return io_error(written.error());
  return {};
}

core::Result<void, ShimError> place_launcher_copy(const fs::path& launcher, const fs::path& bin_dir,
                                                  std::string_view name) {
  if (!plain_name(name)) return io_error("not a file name");
  auto source = core::open_regular_file(launcher);
  if (!source) return io_error(source.error());
  auto dir = core::Folder::open_root(bin_dir, true);
  if (!dir) return io_error(dir.error());
  // The new file lies in the target's own folder because a rename cannot cross file systems; the
  // UUID keeps simultaneous placements from sharing a name.
  const std::string temp = "." + std::string(name) + "." + core::uuid_v4() + ".new";
  auto target = dir->create_new(temp);
  if (!target) return io_error(target.error());
  // The error number arrives by value, so the clean-up in here cannot overwrite errno before it is
  // reported.
  auto fail = [&](int err) {
    (void)dir->remove_file(temp);
    return errno_error(err);
  };
  char buf[1 << 16];
  while (true) {
    const ssize_t n = ::read(source->get(), buf, sizeof buf);
    // A signal interrupted the read before any data came; nothing was lost, so the read is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) break;
    if (!core::write_all(target->get(), std::string_view(buf, static_cast<std::size_t>(n)))) return fail(errno);
  }
  // fchmod sets the exact mode regardless of the umask, and doing it before the rename means the
  // final name is executable from the start.
  if (::fchmod(target->get(), 0755) != 0) return fail(errno);
  if (::fsync(target->get()) != 0) return fail(errno);
  // The write descriptor is given up before the rename, since Linux refuses to execute a file that
  // is still open for writing.
  target = {};
  if (auto moved = dir->rename(temp, name); !moved) {
    (void)dir->remove_file(temp);
    return io_error(moved.error());
  }
  (void)dir->sync();
  return {};
}

std::optional<fs::path> find_shim_launcher(const fs::path& program_dir) {
  fs::path launcher = program_dir / kLauncherProgram;
  std::error_code ec;
  // The error_code form makes a missing file yield false instead of throwing; a link to a regular
  // file passes too.
  if (!fs::is_regular_file(launcher, ec)) return std::nullopt;
  return launcher;
}

}  // namespace shim
