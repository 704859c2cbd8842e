// Finding the engine, checking its version, and one-shot runs watched by a poll loop that wakes
// for output and for the run's end.

#include "lumara/engine.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/child_process.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "exit_watch.hpp"
#include "json/value.hpp"

namespace lumara {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// One output pipe of a run, read while the child runs.
struct OutPipe {
  int fd = -1;
  bool open = true;
  std::string data;
};

// Reads what a non-blocking pipe holds now, at most `budget` bytes; gives the number read. A pipe
// at its end, or one whose read fails (which ends its reading silently, keeping what was read), is
// no longer open.
std::size_t read_available(OutPipe& p, std::size_t budget) {
  char buf[65536];
  std::size_t got = 0;
  while (p.open && got < budget) {
    const ssize_t n = ::read(p.fd, buf, sizeof buf);
    if (n > 0) {
      p.data.append(buf, static_cast<std::size_t>(n));
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) p.open = false;
      break;
    }
  }
  return got;
}

// Keeps the last kKeptErrorBytes of a growing standard error.
void keep_tail(std::string& err) {
  if (err.size() > 2 * kKeptErrorBytes) err.erase(0, err.size() - kKeptErrorBytes);
}

// The last line of standard error that is not blank, trimmed.
std::string rejection_reason(std::string err) {
  if (err.size() > kKeptErrorBytes) err.erase(0, err.size() - kKeptErrorBytes);
  const std::string text = core::utf8_lossy(err);
  std::string_view rest = text;
  std::string reason;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = core::trim_white_space(line);
    if (!trimmed.empty()) reason = trimmed;
  }
  return reason.empty() ? "non-zero exit" : reason;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// What tells one engine file from another for the version check: its path and the file's
// identity (a file replaced, rewritten or touched since it was checked is another). None when it
// cannot be looked at.
struct EngineFileIdentity {
  std::string path;
  core::FileIdentity file;
  bool operator==(const EngineFileIdentity&) const = default;
};

std::optional<EngineFileIdentity> engine_file_identity(const fs::path& path) {
  const core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  auto file = core::identity_of(fd.get());
  if (!file) return std::nullopt;
  return EngineFileIdentity{path.string(), *file};
}

// The engine files this process found at the pinned version (a few at most), each with the drawing
// version it told.
class CheckedEngines {
 public:
  // None when the file was not checked; else its drawing version, none when it told none.
  std::optional<std::optional<std::uint32_t>> find(const EngineFileIdentity& file) const {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& [checked, drawing] : files_)
      if (checked == file) return drawing;
    return std::nullopt;
  }
  void add(EngineFileIdentity file, std::optional<std::uint32_t> drawing) {
    std::lock_guard<std::mutex> hold(lock_);
    std::erase_if(files_, [&](const auto& f) { return f.first == file; });
    files_.emplace_back(std::move(file), drawing);
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<EngineFileIdentity, std::optional<std::uint32_t>>> files_;
};

CheckedEngines& checked_engines() {
  static CheckedEngines* const engines = new CheckedEngines();  // never destroyed: threads may ask at exit
  return *engines;
}

// The layer trees this process was told of, by the engine file that told them and the digest of
// the document's bytes; the newest few.
class InspectedDocuments {
 public:
  std::optional<DocumentInfo> find(const EngineFileIdentity& engine, std::string_view digest) const {
    std::lock_guard<std::mutex> hold(lock_);
    for (const Entry& e : entries_) {
      if (e.digest == digest && e.engine == engine) return e.info;
    }
    return std::nullopt;
  }
  void add(EngineFileIdentity engine, std::string digest, DocumentInfo info) {
    std::lock_guard<std::mutex> hold(lock_);
    std::erase_if(entries_, [&](const Entry& e) { return e.digest == digest && e.engine == engine; });
    if (entries_.size() >= kKept) entries_.erase(entries_.begin());
    entries_.push_back(Entry{std::move(engine), std::move(digest), std::move(info)});
  }

 private:
  static constexpr std::size_t kKept = 32;
  struct Entry {
    EngineFileIdentity engine;
    std::string digest;
    DocumentInfo info;
  };
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
};

InspectedDocuments& inspected_documents() {
  static InspectedDocuments* const documents = new InspectedDocuments();  // never destroyed, as above
  return *documents;
}

EngineError path_error(core::PathError e) { return EngineError::from_path(std::move(e)); }

// A run's outcome, its refusal kept where the settings ask when it was the machine's.
EngineResult<std::string> noted(const EngineSettings& settings, EngineResult<std::string> r) {
  if (!r && r.error().kind == EngineError::Kind::Unavailable && settings.faults) settings.faults->note(r.error().text);
  return r;
}

// The checks and the run shared by the two smart-object commands.
EngineResult<void> run_replacement(const EngineSettings& settings, const fs::path& root, std::string_view source,
                                   std::uint64_t layer_id, std::string_view picture, std::string_view output,
                                   bool converting) {
  auto src = PELMORA_TRY(check_engine_path(source, "psd"));
  auto out = PELMORA_TRY(check_engine_path(output, "psd"));
  auto pic = core::validate_relative_path(picture);
  if (!pic) return core::unexpected(path_error(std::move(pic.error())));
  if (auto r = core::open_file_under_root(root, src); !r) return core::unexpected(path_error(std::move(r.error())));
  if (auto r = core::open_file_under_root(root, *pic); !r) return core::unexpected(path_error(std::move(r.error())));
  auto full = core::join_under_root(root, out);
  if (!full) return core::unexpected(path_error(std::move(full.error())));
  std::error_code ec;
  fs::create_directories(full->parent_path(), ec);
  if (ec) return core::unexpected(EngineError::io(core::system_text(ec)));

  std::vector<std::string> args = {"run", path_argument(src)};
  if (converting) {
    args.insert(args.end(), {"--cmd", "layer.smartObjects.convertToSmartObject", "--params",
                             pjson::value_to_text(nlohmann::json{{"layer", layer_id}})});
    args.insert(args.end(), {"--cmd", "layer.smartObjects.replaceContents", "--params",
                             pjson::value_to_text(nlohmann::json{{"path", *pic}})});
  } else {
    args.insert(args.end(), {"--cmd", "layer.smartObjects.replaceContents", "--params",
                             pjson::value_to_text(nlohmann::json{{"layer", layer_id}, {"path", *pic}})});
  }
  args.insert(args.end(), {"--out", path_argument(out)});
  PELMORA_TRY(noted(settings, run_engine_once(EngineCommand{settings.location.path, std::move(args), root},
                                              settings.limits.run, settings.limits.poll)));
  return {};
}

}  // namespace

EngineSearch EngineSearch::from_environment(std::optional<fs::path> workspace_root) {
  EngineSearch s;
  s.workspace_root = std::move(workspace_root);
  if (const char* path = std::getenv("PATH")) s.path_list = path;
  return s;
}

std::vector<fs::path> engine_candidates(const EngineSearch& search) {
  std::vector<fs::path> out;
  if (search.explicit_path) out.push_back(*search.explicit_path);
  if (search.workspace_root) out.push_back(*search.workspace_root / "tools" / "lumara" / std::string(kEngineFileName));
  out.push_back(search.fixed_path);
  if (search.path_list) {
    std::string_view rest = *search.path_list;
    while (true) {
      const auto colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      if (!entry.empty() && entry.front() == '/') out.push_back(fs::path(entry) / std::string(kEngineFileName));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return out;
}

void MachineFaults::note(std::string_view words) {
  const std::lock_guard hold(mutex_);
  if (!first_) first_ = std::string(words);
}

std::optional<std::string> MachineFaults::first() const {
  const std::lock_guard hold(mutex_);
  return first_;
}

EngineResult<EngineLocation> locate_engine(const EngineSearch& search, const EngineLimits& limits) {
  std::optional<fs::path> found;
  for (const auto& c : engine_candidates(search)) {
    std::error_code ec;
    if (fs::is_regular_file(c, ec)) {
      found = c;
      break;
    }
  }
  if (!found) return core::unexpected(EngineError::missing());
  // The file's identity is taken before it runs: a file changed while it answers is checked again
  // next time.
  const auto identity = search.reuse_checked_version ? engine_file_identity(*found) : std::nullopt;
  if (identity)
    if (auto drawing = checked_engines().find(*identity)) return EngineLocation{*found, std::string(kEngineVersion), *drawing};
  auto out = PELMORA_TRY(run_engine_once(EngineCommand{*found, {"--version"}, {}}, limits.version_check, limits.poll));
  auto version = parse_engine_version(out);
  if (!version) return core::unexpected(EngineError::missing());
  if (*version != kEngineVersion) return core::unexpected(EngineError::version_mismatch(*version, std::string(kEngineVersion)));
  const std::optional<std::uint32_t> drawing = parse_engine_drawing(out);
  if (identity) checked_engines().add(*identity, drawing);
  return EngineLocation{*found, std::move(*version), drawing};
}

EngineResult<std::string> run_engine_once(const EngineCommand& command, std::chrono::milliseconds limit,
                                          std::chrono::milliseconds poll_every) {
  core::ChildCommand cc;
  cc.program = command.program;
  cc.args = command.args;
  cc.working_dir = command.working_dir;
  auto spawned = core::ChildProcess::spawn(cc);
  if (!spawned) return core::unexpected(EngineError::start(core::system_text(spawned.error())));
  core::ChildProcess& child = *spawned;
  const detail::ExitWatch exit_watch(child.pid());

  OutPipe out{child.stdout_pipe().get(), true, {}}, err{child.stderr_pipe().get(), true, {}};
  constexpr std::size_t kRoundBudget = std::size_t{1} << 20;
  // Reads what both pipes hold now; gives the number of bytes read.
  auto drain = [&]() {
    const std::size_t got = read_available(out, kRoundBudget) + read_available(err, kRoundBudget);
    keep_tail(err.data);
    return got;
  };
  auto too_long = [&]() {
    child.kill();
    return core::unexpected(EngineError::protocol("the engine wrote more than 64 MiB"));
  };

  const auto start = Clock::now();
  while (true) {
    auto status = child.try_wait();
    if (!status) {
      child.kill();
      return core::unexpected(EngineError::io(core::system_text(status.error())));
    }
    if (*status) {
      // It has ended, so what it wrote is in the pipes already; a process it left behind that goes
      // on writing is read only until the limit.
      while ((out.open || err.open) && out.data.size() <= kMaxEngineOutputBytes && drain() > 0 &&
             Clock::now() - start <= limit) {
      }
      if (out.data.size() > kMaxEngineOutputBytes) return too_long();
      if ((*status)->success()) return std::move(out.data);
      // Ended by a signal (a crash, the out-of-memory killer, a kill from outside): no refusal of
      // the file it was given.
      if ((*status)->signal != 0) return core::unexpected(EngineError::crashed());
      return core::unexpected(EngineError::refused(rejection_reason(std::move(err.data))));
    }
    if (Clock::now() - start > limit) {
      child.kill();
      return core::unexpected(EngineError::timeout());
    }
    // Output, the end of the run, or the interval, whichever comes first: a run whose pipes have
    // closed is reaped as soon as it ends.
    pollfd fds[3];
    nfds_t n = 0;
    if (out.open) fds[n++] = pollfd{out.fd, POLLIN, 0};
    if (err.open) fds[n++] = pollfd{err.fd, POLLIN, 0};
    if (exit_watch.fd() >= 0) fds[n++] = pollfd{exit_watch.fd(), POLLIN, 0};
    ::poll(fds, n, static_cast<int>(poll_every.count()));
    drain();
    if (out.data.size() > kMaxEngineOutputBytes) return too_long();
  }
}

EngineResult<std::string> check_engine_path(std::string_view rel, std::string_view ext) {
  auto safe = core::validate_relative_path(rel);
  if (!safe) return core::unexpected(path_error(std::move(safe.error())));
  std::string_view name = *safe;
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const auto dot = name.rfind('.');
  const bool has_ext = dot != std::string_view::npos && dot != 0;
  if (has_ext && ascii_iequal(name.substr(dot + 1), ext)) return std::move(*safe);
  if (ext == "png") return core::unexpected(EngineError::output_format());
  return core::unexpected(path_error(core::PathError{core::PathError::Kind::InvalidCharacter, {}}));
}

EngineResult<DocumentInfo> inspect_psd(const EngineSettings& settings, const fs::path& root, std::string_view psd) {
  auto rel = PELMORA_TRY(check_engine_path(psd, "psd"));
  if (auto r = core::open_file_under_root(root, rel); !r) return core::unexpected(path_error(std::move(r.error())));
  auto out = PELMORA_TRY(noted(settings, run_engine_once(EngineCommand{settings.location.path, {"info", path_argument(rel), "--compact"}, root},
                                                        settings.limits.run, settings.limits.poll)));
  auto doc = parse_document_info(out);
  if (!doc) return core::unexpected(EngineError::protocol(doc.error().text()));
  return std::move(*doc);
}

EngineResult<DocumentInfo> inspect_psd_of_digest(const EngineSettings& settings, const fs::path& root,
                                                 std::string_view psd, std::string_view digest) {
  // Taken before the run, as for the version check: a file changed while it answers is another.
  const auto engine = engine_file_identity(settings.location.path);
  if (engine && !digest.empty()) {
    if (auto known = inspected_documents().find(*engine, digest)) {
      auto rel = PELMORA_TRY(check_engine_path(psd, "psd"));
      if (auto r = core::open_file_under_root(root, rel); !r) return core::unexpected(path_error(std::move(r.error())));
      return std::move(*known);
    }
  }
  auto doc = PELMORA_TRY(inspect_psd(settings, root, psd));
  if (engine && !digest.empty()) inspected_documents().add(*engine, std::string(digest), doc);
  return doc;
}

EngineResult<void> replace_smart_object(const EngineSettings& settings, const fs::path& root, std::string_view source,
                                        std::uint64_t layer_id, std::string_view picture, std::string_view output) {
  return run_replacement(settings, root, source, layer_id, picture, output, false);
}

EngineResult<void> replace_smart_object_converting(const EngineSettings& settings, const fs::path& root,
                                                   std::string_view source, std::uint64_t layer_id,
                                                   std::string_view picture, std::string_view output) {
  return run_replacement(settings, root, source, layer_id, picture, output, true);
}

std::string path_argument(std::string_view safe_rel) {
  if (!safe_rel.empty() && safe_rel.front() == '-') return "./" + std::string(safe_rel);
  return std::string(safe_rel);
}

}  // namespace lumara
