/*
 * Finds ComfyUI installs on disk and reports what they hold: their Python, model folders, version,
 * unmet requirements and model files matched to a catalogue. A depth-limited walk hands candidate
 * folders to find_comfy_install, which tells the layouts apart and builds a ComfyInstall; the
 * later checks and the model scan take that struct and read the disk again. Results pass through
 * free functions, with no state kept between calls apart from constant lists. Missing or
 * unreadable files mostly end as an empty answer rather than an error, so callers cannot tell
 * "nothing there" from "could not look".
 */
#include "imageai/discovery.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <system_error>
#include <thread>

#include "core/ascii.hpp"
#include "core/text.hpp"
#include "json/value.hpp"

namespace imageai {
namespace fs = std::filesystem;

namespace {

// The error_code overload keeps a permission error or a broken path from throwing; such paths
// simply count as not being a file. is_dir works the same way.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// Text ending in a newline yields one more, empty line, and empty text yields a single empty line,
// so callers have to skip blanks. For "a\r\nb\n" the result is "a", "b", "".
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Strips every leading and trailing quote of either kind without asking that they match, so
// "'/data'" and a lone '/data both become /data.
std::string unquote(std::string_view v) {
  v = core::trim_ascii_space(v);
  while (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.remove_suffix(1);
  return std::string(v);
}

// The Python of a virtual environment or portable folder: <dir>/bin/python.
std::optional<fs::path> python_in(const fs::path& env) {
  const fs::path p = env / "bin" / "python";
  return is_file(p) ? std::optional<fs::path>(p) : std::nullopt;
}

// Reads the version as text, without running Python. The first line that starts with __version__
// after its indentation decides: if its value is unusable the answer is nullopt and later lines
// are not tried.
std::optional<std::string> read_version(const fs::path& comfy_dir) {
  const auto text = read_text(comfy_dir / "comfyui_version.py");
  if (!text) return std::nullopt;
  for (const std::string& raw : split_lines(*text)) {
    std::string_view line = raw;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with("__version__")) continue;
    const auto open = line.find_first_of("'\"");
    if (open == std::string_view::npos) return std::nullopt;
    auto close = line.find_first_of("'\"", open + 1);
    if (close == std::string_view::npos) close = line.size();
    const std::string_view value = core::trim_ascii_space(line.substr(open + 1, close - open - 1));
    // The value must be 1 to 20 letters, digits, dots or hyphens, so arbitrary file content is not
    // passed on as a version.
    const bool ok = !value.empty() && value.size() <= 20 && std::all_of(value.begin(), value.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
    if (!ok) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

// Turns a version into comparable numbers: the part after '+' is dropped and each dotted piece
// gives its leading digits. "2.4.1+cu121" becomes {2, 4, 1} and "1.0rc1" becomes {1, 0}.
std::vector<std::uint64_t> version_numbers(std::string_view v) {
  v = v.substr(0, v.find('+'));
  std::vector<std::uint64_t> out;
  std::size_t start = 0;
  while (start <= v.size()) {
    auto end = v.find('.', start);
    if (end == std::string_view::npos) end = v.size();
    const std::string_view part = v.substr(start, end - start);
    std::uint64_t n = 0;
    std::size_t digits = 0;
    while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') ++digits;
    // A piece without leading digits, or with a number too large for 64 bits, counts as 0 but
    // still keeps its place, so the pieces after it stay aligned.
    if (digits == 0 || std::from_chars(part.data(), part.data() + digits, n).ec != std::errc()) n = 0;
    out.push_back(n);
    start = end + 1;
  }
  return out;
}

// Installs are the same when their comfy_dir paths are equal as written. Links are not resolved
// here.
bool same_install(const std::vector<ComfyInstall>& list, const fs::path& dir) {
  return std::any_of(list.begin(), list.end(), [&](const ComfyInstall& i) { return i.comfy_dir == dir; });
}

// An empty variable is treated like an unset one; otherwise an empty XDG_CONFIG_HOME would give a
// path relative to the working directory.
std::optional<fs::path> config_home() {
  if (const char* v = std::getenv("XDG_CONFIG_HOME"); v != nullptr && *v != '\0') return fs::path(v);
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return fs::path(h) / ".config";
  return std::nullopt;
}

}  // namespace

// This list has two uses: it names the subfolders expected under an install's models folder, and
// it decides which one-line keys of extra_model_paths.yaml are accepted. Adding a kind here
// changes both.
const std::vector<std::string>& model_folder_kinds() {
  static const std::vector<std::string> kinds = {"checkpoints", "diffusion_models", "unet", "text_encoders",
                                                 "clip", "vae", "model_patches", "loras", "controlnet",
                                                 "background_removal", "upscale_models"};
  return kinds;
}

bool is_comfy_dir(const fs::path& dir) {
  return is_file(dir / "main.py") && is_file(dir / "folder_paths.py") && is_dir(dir / "comfy");
}

// Either program name marks the folder, but desktop_app_installs goes on to list installs only for
// "Comfy Desktop". A folder matching by "ComfyUI" therefore ends that branch of the walk with no
// result.
bool is_desktop_app_dir(const fs::path& dir) {
  return (is_file(dir / "Comfy Desktop") || is_file(dir / "ComfyUI")) && is_dir(dir / "resources");
}

ComfyInstall new_comfy_install(ComfyLayout layout, const fs::path& comfy_dir, std::optional<fs::path> python,
                               const fs::path& models_dir) {
  ComfyInstall install;
  install.comfy_dir = comfy_dir;
  install.python = std::move(python);
  install.layout = layout;
  // The install's own folder comes first for each kind and the extra paths follow. scan_model_kind
  // keeps the first file of a name, so this order gives the install's own files precedence.
  for (const std::string& kind : model_folder_kinds()) install.folders[kind].push_back(models_dir / kind);
  const fs::path extra = comfy_dir / "extra_model_paths.yaml";
  if (is_file(extra)) {
    install.extra_model_paths = extra;
    if (const auto text = read_text(extra)) {
      for (const auto& [kind, paths] : read_extra_model_paths(*text, comfy_dir)) {
        // operator[] also creates kinds that the standard list lacks, which a block in the YAML
        // can introduce. A path already listed is not added twice, so it is not scanned twice.
        auto& list = install.folders[kind];
        for (const fs::path& p : paths)
          if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
      }
    }
  }
  if (layout == ComfyLayout::DesktopLegacy) install.user_dir = models_dir.parent_path();
  install.version = read_version(comfy_dir);
  return install;
}

// Accepts either the folder that wraps ComfyUI or the ComfyUI folder itself, and reports the same
// install for both. The bundled Python beside ComfyUI tells Portable from Desktop; with neither,
// the plain folder is Manual, and its python may be empty.
std::optional<ComfyInstall> find_comfy_install(const fs::path& dir) {
  if (is_comfy_dir(dir / "ComfyUI")) {
    if (auto py = python_in(dir / "python_embeded"))
      return new_comfy_install(ComfyLayout::Portable, dir / "ComfyUI", py, dir / "ComfyUI" / "models");
    if (auto py = python_in(dir / "standalone-env"))
      return new_comfy_install(ComfyLayout::Desktop, dir / "ComfyUI", py, dir / "ComfyUI" / "models");
  }
  if (is_comfy_dir(dir)) {
    // Given /x/ComfyUI, this looks at /x first, so a bundled Python there is found and the layout
    // is not mistaken for Manual. The parent's answer counts only if it is about this very folder,
    // since the parent may be an install of its own. The test against dir itself ends the
    // recursion at the root, whose parent is the root.
    if (dir.has_parent_path() && dir.parent_path() != dir) {
      if (auto parent = find_comfy_install(dir.parent_path()); parent && parent->comfy_dir == dir) return parent;
    }
    std::optional<fs::path> py = python_in(dir / "venv");
    if (!py) py = python_in(dir / ".venv");
    return new_comfy_install(ComfyLayout::Manual, dir, py, dir / "models");
  }
  // The desktop application's older layout (its code folder in the program's resources) exists
  // only where that application ships it; no Linux build does.
  return std::nullopt;
}

// Reads just the YAML subset this file needs: unindented lines start sections, indented "key:
// value" lines fill them, and "|" opens a list of paths, one per line. With base_path /data and
// "checkpoints: models/ckpt/", the result has /data/models/ckpt under checkpoints. Relative base
// paths are taken from base.
ModelFolders read_extra_model_paths(std::string_view yaml, const fs::path& base) {
  ModelFolders result;
  std::optional<fs::path> section_base;
  std::vector<std::pair<std::string, std::string>> pending;
  std::optional<std::string> block;
  const auto is_kind = [](std::string_view k) {
    const auto& kinds = model_folder_kinds();
    return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
  };
  // Paths wait in pending until their section ends, because base_path may come after the kinds it
  // applies to. Joining them as they are read would use the wrong root.
  const auto resolve = [&] {
    const fs::path root = section_base ? *section_base : base;
    for (auto& [kind, raw] : pending) {
      std::string value = unquote(raw);
      while (!value.empty() && (value.back() == '/' || value.back() == '\\')) value.pop_back();
      if (value.empty()) continue;
      const fs::path p(value);
      result[kind].push_back(p.is_absolute() ? p : root / p);
    }
    pending.clear();
  };
  for (std::string line : split_lines(yaml)) {
    // A '#' ends the text only when a space comes before it, so a folder name such as models#2
    // survives.
    if (const auto hash = line.find(" #"); hash != std::string::npos) line.resize(hash);
    const std::string_view trimmed = core::trim_ascii_space(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    // An unindented line closes the section before it. The pending paths must be resolved before
    // section_base is cleared, or they would lose their root. Its own text is not used.
    if (line.front() != ' ' && line.front() != '\t') {
      resolve();
      section_base.reset();
      block.reset();
      continue;
    }
    if (block) {
      // Inside a block, a line with no ": " and no final colon is a path; anything else ends the
      // block and is read as a key on this same pass, so it is not lost.
      if (trimmed.find(": ") == std::string_view::npos && !trimmed.ends_with(':')) {
        pending.emplace_back(*block, std::string(trimmed));
        continue;
      }
      block.reset();
    }
    const auto colon = trimmed.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string key(core::trim_ascii_space(trimmed.substr(0, colon)));
    const std::string value(core::trim_ascii_space(trimmed.substr(colon + 1)));
    if (key == "download_model_base" || key == "is_default") continue;
    if (key == "base_path") {
      const fs::path p(unquote(value));
      section_base = p.is_absolute() ? p : base / p;
    } else if (value == "|") {
      // Block keys are not checked with is_kind, so a block may add a kind outside
      // model_folder_kinds().
      block = key;
    } else if (is_kind(key)) {
      pending.emplace_back(key, value);
    }
  }
  // The last section has no following header to close it, so its paths are resolved here.
  resolve();
  return result;
}

// Depth-first walk with its own stack. A folder recognised as an install or as the desktop
// application is not entered further. max_depth 0 looks at root alone, and the result is sorted by
// comfy_dir.
std::vector<ComfyInstall> walk_for_comfy_installs(const fs::path& root, int max_depth,
                                                  const std::optional<fs::path>& config_dir) {
  std::vector<ComfyInstall> result;
  std::vector<std::pair<fs::path, int>> stack{{root, 0}};
  static const std::set<std::string> kSkipped = {"input", "models", "output", "node_modules", "custom_nodes"};
  while (!stack.empty()) {
    auto [dir, depth] = std::move(stack.back());
    stack.pop_back();
    // Without a config_dir the desktop application is not looked up. desktop_app_installs passes
    // nullopt for its own walks, which keeps the two functions from calling each other without
    // end.
    if (config_dir && is_desktop_app_dir(dir)) {
      for (ComfyInstall& i : desktop_app_installs(dir, *config_dir))
        if (!same_install(result, i.comfy_dir)) result.push_back(std::move(i));
      continue;
    }
    if (auto found = find_comfy_install(dir)) {
      if (!same_install(result, found->comfy_dir)) result.push_back(std::move(*found));
      continue;
    }
    if (depth >= max_depth) continue;
    std::vector<fs::path> children;
    std::error_code ec;
    // At most 64 subfolders are taken from a folder, which bounds the work in very wide trees.
    // Links are left out, so a link back to a parent cannot make the walk circle.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end && children.size() < 64; it.increment(ec)) {
      std::error_code type_ec;
      if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
      const std::string name = it->path().filename().string();
      // The name rules apply only to valid UTF-8; a folder with any other name is walked like an
      // ordinary one.
      if (core::is_valid_utf8(name) && (name.starts_with('.') || kSkipped.contains(name))) continue;
      children.push_back(it->path());
    }
    std::sort(children.begin(), children.end());
    // Pushed in reverse so that the stack gives them back in name order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, depth + 1);
  }
  std::sort(result.begin(), result.end(), [](const ComfyInstall& a, const ComfyInstall& b) { return a.comfy_dir < b.comfy_dir; });
  return result;
}

std::vector<ComfyInstall> detect_comfy_installs(const fs::path& root, int max_depth) {
  return walk_for_comfy_installs(root, max_depth, config_home());
}

// The desktop application records its installs in a JSON list under the config folder. Each
// entry's installPath is walked two levels deep, since it may name a wrapping folder rather than
// ComfyUI itself.
std::vector<ComfyInstall> desktop_app_installs(const fs::path& program_dir, const fs::path& config_dir) {
  std::vector<ComfyInstall> out;
  if (!is_file(program_dir / "Comfy Desktop")) return out;
  const auto list = read_json_file(config_dir / "Comfy Desktop" / "installations.json");
  if (!list || !list->is_array()) return out;
  std::size_t seen = 0;
  for (const auto& item : *list) {
    // Counted before the entry is checked, so malformed entries use up the limit of 32 as well.
    if (++seen > 32) break;
    if (!item.is_object() || !item.contains("installPath") || !item["installPath"].is_string()) continue;
    const fs::path path(item["installPath"].get<std::string>());
    if (!path.is_absolute() || !is_dir(path)) continue;
    for (ComfyInstall& i : walk_for_comfy_installs(path, 2, std::nullopt))
      if (!same_install(out, i.comfy_dir)) out.push_back(std::move(i));
  }
  return out;
}

std::optional<nlohmann::json> read_json_file(const fs::path& path) {
  auto text = read_text(path);
  if (!text) return std::nullopt;
  std::string_view view = *text;
  while (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
  auto value = pjson::parse_value(view);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<fs::path> comfy_site_packages(const ComfyInstall& install) {
  if (!install.python) return std::nullopt;
  const fs::path p = install.python->parent_path();  // bin
  std::vector<fs::path> envs{p};
  if (p.has_parent_path() && p.parent_path() != p) envs.push_back(p.parent_path());
  for (const fs::path& env : envs) {
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(env / "lib", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with("python3.") && is_dir(it->path() / "site-packages")) found.push_back(it->path() / "site-packages");
    }
    // Taking the smallest path makes the choice independent of listing order. The comparison is by
    // text, so python3.10 sorts before python3.9.
    if (!found.empty()) return *std::min_element(found.begin(), found.end());
  }
  return std::nullopt;
}

// True needs proof: a site-packages folder was found and has no torch folder. If there is no
// Python or no site-packages, the answer is false, meaning unknown rather than present.
bool comfy_torch_missing(const ComfyInstall& install) {
  const auto site = comfy_site_packages(install);
  return site && !is_dir(*site / "torch");
}

// Requirement names and .dist-info names must both pass through here before they are compared:
// "Typing-Extensions" and "typing.extensions" both become "typing_extensions".
std::string normalize_package_name(std::string_view name) {
  std::string out = core::ascii_lower(core::trim_ascii_space(name));
  std::replace(out.begin(), out.end(), '-', '_');
  std::replace(out.begin(), out.end(), '.', '_');
  return out;
}

// Returns the names, as written in the requirements, that are absent or fail their version test.
// The keys of installed must already be normalized. Comments, environment markers after ';' and
// option lines starting with '-' are ignored.
std::vector<std::string> check_requirements_text(std::string_view requirements,
                                                 const std::map<std::string, std::string>& installed) {
  std::vector<std::string> failing;
  for (std::string line : split_lines(requirements)) {
    line = line.substr(0, line.find('#'));
    line = line.substr(0, line.find(';'));
    const std::string_view text = core::trim_ascii_space(line);
    if (text.empty() || text.front() == '-') continue;
    const auto cut = text.find_first_of(" !<=>[~");
    const std::string name(core::trim_ascii_space(text.substr(0, cut)));
    const std::string_view spec = cut == std::string_view::npos ? std::string_view() : core::trim_ascii_space(text.substr(cut));
    auto it = installed.find(normalize_package_name(name));
    if (it == installed.end()) {
      failing.push_back(name);
      continue;
    }
    // Only the first two characters are read as the operator. Any other than ==, >= and ~= is met
    // once the package is present, as is a name with no version.
    if (spec.size() < 2) continue;
    const std::string_view op = spec.substr(0, 2);
    const auto want = version_numbers(core::trim_ascii_space(spec.substr(2)));
    const auto have = version_numbers(it->second);
    bool holds = true;
    if (op == "==") {
      holds = want == have;
    } else if (op == ">=" || op == "~=") {
      // The first differing number decides, with missing ones read as 0. For "numpy>=1.25,<2" and
      // an installed 1.26.4, want is {1, 25} and have is {1, 26, 4}; 1 equals 1, then 26 > 25, so
      // it holds.
      const std::size_t n = std::max(want.size(), have.size());
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t a = i < have.size() ? have[i] : 0, b = i < want.size() ? want[i] : 0;
        if (a != b) {
          holds = a > b;
          break;
        }
      }
    }
    if (!holds) failing.push_back(name);
  }
  return failing;
}

// An empty list means that no failure was found, which includes the cases where site-packages or
// requirements.txt could not be read.
std::vector<std::string> check_comfy_requirements(const ComfyInstall& install) {
  const auto site = comfy_site_packages(install);
  if (!site) return {};
  const auto text = read_text(install.comfy_dir / "requirements.txt");
  if (!text) return {};
  std::map<std::string, std::string> installed;
  std::error_code ec;
  for (fs::directory_iterator it(*site, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= 10 || !name.ends_with(".dist-info")) continue;
    // The suffix is 10 characters and the first hyphen parts name from version:
    // "torch-2.4.1.dist-info" gives "torch" and "2.4.1".
    const std::string rest = name.substr(0, name.size() - 10);
    const auto dash = rest.find('-');
    if (dash == std::string::npos) continue;
    installed[normalize_package_name(rest.substr(0, dash))] = rest.substr(dash + 1);
  }
  return check_requirements_text(*text, installed);
}

// Searches the folder that holds comfy_dir for requirements*.txt files with a line starting
// "torch==", and returns the smallest path so that several matches give a stable answer.
std::optional<fs::path> find_torch_pin_file(const ComfyInstall& install) {
  const fs::path parent = install.comfy_dir.parent_path();
  if (parent.empty() || parent == install.comfy_dir) return std::nullopt;
  std::vector<fs::path> kept;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!core::is_valid_utf8(name) || name.size() < 12 || !name.starts_with("requirements") || !name.ends_with(".txt")) continue;
    const auto text = read_text(it->path());
    if (!text) continue;
    for (const std::string& line : split_lines(*text)) {
      std::string_view l = line;
      while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
      if (l.starts_with("torch==")) {
        kept.push_back(it->path());
        break;
      }
    }
  }
  if (kept.empty()) return std::nullopt;
  return *std::min_element(kept.begin(), kept.end());
}

namespace {

using ModelsByFile = std::unordered_map<std::string, std::vector<const Model*>>;

// The type and size of a folder's entry (links followed), asking the kernel for nothing else.
struct EntryFacts {
  mode_t mode = 0;
  std::uint64_t size = 0;
};
std::optional<EntryFacts> entry_facts(int folder_fd, const char* name) {
  struct statx sx {};
  if (::statx(folder_fd, name, AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_SIZE, &sx) == 0) {
    // The kernel reports which fields it filled in. If type or size is missing, or statx itself is
    // not available (ENOSYS), fstatat below answers instead; other errors, such as a dangling
    // link, end the lookup.
    if ((sx.stx_mask & (STATX_TYPE | STATX_SIZE)) == (STATX_TYPE | STATX_SIZE))
      return EntryFacts{static_cast<mode_t>(sx.stx_mode), sx.stx_size};
  } else if (errno != ENOSYS) {
    return std::nullopt;
  }
  struct stat st {};
  if (::fstatat(folder_fd, name, &st, 0) != 0) return std::nullopt;
  return EntryFacts{st.st_mode, static_cast<std::uint64_t>(st.st_size)};
}

// The model files of one folder kind: each folder and two levels of subfolders listed once, each
// file's size read relative to the open folder; a name a kind already has is skipped; by name.
std::vector<ComfyModelFile> scan_model_kind(const std::string& kind, const std::vector<fs::path>& folders,
                                            const ModelsByFile& by_file) {
  // These must stay in lower case, because the comparison below lowers only the letters of the
  // file name.
  static const char* kExtensions[] = {".safetensors", ".gguf", ".pth", ".ckpt", ".bin", ".pt", ".sft", ".onnx"};
  std::vector<ComfyModelFile> out;
  std::unordered_set<std::string> seen;  // the names this kind already has
  for (const fs::path& folder : folders) {
    std::vector<std::pair<fs::path, int>> stack{{folder, 0}};
    while (!stack.empty()) {
      auto [dir, depth] = std::move(stack.back());
      stack.pop_back();
      // One listing per folder; each entry's type and size are read relative to the open folder.
      DIR* handle = ::opendir(dir.c_str());
      // A folder that does not exist or cannot be opened adds nothing; many installs lack some of
      // the kinds.
      if (handle == nullptr) continue;
      const int fd = ::dirfd(handle);
      std::vector<fs::path> subfolders;
      while (const dirent* entry = ::readdir(handle)) {
        const std::string_view name_view(entry->d_name);
        if (name_view == "." || name_view == "..") continue;
        std::optional<EntryFacts> facts;
        // The listing itself often tells the type, which saves a kernel call per entry. An unknown
        // type or a link needs the lookup, as a link may lead to a file or a folder.
        const bool known_type = entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK;
        bool is_folder = entry->d_type == DT_DIR;
        if (!known_type) {
          facts = entry_facts(fd, entry->d_name);
          if (!facts) continue;
          is_folder = S_ISDIR(facts->mode);
        }
        if (is_folder) {
          // The kind's folder has depth 0, so folders at depths 1 and 2 are listed and deeper ones
          // are not. This limit also stops loops made by linked folders.
          if (depth <= 1) subfolders.push_back(dir / entry->d_name);
          continue;
        }
        // The extension in any letter case, without a lower-cased copy of every name.
        const auto has_extension = [&](std::string_view e) {
          if (name_view.size() < e.size()) return false;
          const std::string_view tail = name_view.substr(name_view.size() - e.size());
          return std::equal(tail.begin(), tail.end(), e.begin(), [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
          });
        };
        if (!std::any_of(std::begin(kExtensions), std::end(kExtensions), has_extension)) continue;
        const std::string name(name_view);
        // Tested before the size is read, so a repeated name costs no lookup. The name is recorded
        // only after the entry proves to be a regular file, so a failed lookup does not hide a
        // good file of that name in a later folder.
        if (seen.contains(name)) continue;
        if (!facts) facts = entry_facts(fd, entry->d_name);
        if (!facts || !S_ISREG(facts->mode)) continue;
        const std::uint64_t bytes = facts->size;
        std::optional<std::string> id;
        // A catalogue id is given only when both name and size match, so an incomplete or
        // different file under a known name is still listed, but without an id.
        if (const auto it = by_file.find(name); it != by_file.end()) {
          for (const Model* m : it->second)
            if (m->bytes == bytes) {
              id = m->id;
              break;
            }
        }
        seen.insert(name);
        out.push_back({kind, name, bytes, std::move(id)});
      }
      ::closedir(handle);
      for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) stack.emplace_back(*it, depth + 1);
    }
  }
  std::sort(out.begin(), out.end(), [](const ComfyModelFile& a, const ComfyModelFile& b) { return a.file < b.file; });
  return out;
}

}  // namespace

std::vector<ComfyModelFile> scan_comfy_models(const ComfyInstall& install, const Catalog& catalog) {
  // The catalogue by file name, the first model of a name and size winning as before.
  ModelsByFile by_file;
  // The map holds pointers into catalog.models, and kinds holds pointers into install.folders;
  // both must stay unchanged until the threads are joined. The threads only read them.
  for (const Model& m : catalog.models) by_file[m.file].push_back(&m);
  std::vector<std::pair<const std::string*, const std::vector<fs::path>*>> kinds;
  for (const auto& [kind, folders] : install.folders) kinds.emplace_back(&kind, &folders);
  // The kinds are scanned side by side on a few threads (most of the time is the kernel's, listing
  // folders and reading sizes) and joined in their order, so the answer is the same as one by one.
  std::vector<std::vector<ComfyModelFile>> found(kinds.size());
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  // Each worker takes the next index from the atomic counter and writes only found[i]. As found
  // has its full size beforehand, the slots need no lock.
  const auto work = [&] {
    try {
      for (std::size_t i = next++; i < kinds.size(); i = next++) found[i] = scan_model_kind(*kinds[i].first, *kinds[i].second, by_file);
    } catch (...) {
      std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      next = kinds.size();
    }
  };
  constexpr std::size_t kScanThreads = 4;
  std::vector<std::thread> helpers;
  // Starts at 1 because the calling thread works too: 11 kinds give three helpers plus the caller,
  // and a single kind starts no helper.
  for (std::size_t t = 1; t < std::min(kScanThreads, kinds.size()); ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads: the others share the kinds
    }
  }
  work();
  // Joining comes before the rethrow, since destroying a joinable thread terminates the program,
  // and it also makes failure readable without the lock.
  for (auto& h : helpers) h.join();
  if (failure) std::rethrow_exception(failure);
  std::vector<ComfyModelFile> out;
  std::size_t total = 0;
  for (const auto& f : found) total += f.size();
  out.reserve(total);
  for (auto& f : found) std::move(f.begin(), f.end(), std::back_inserter(out));
  return out;
}

// Tells whether the running server that sent these stats was started from comfy_dir, by its first
// argument. /opt/ComfyUI/./main.py matches /opt/ComfyUI, while a bare main.py does not match an
// absolute folder. The disk is not consulted, so links stay unresolved.
bool comfy_dir_from_stats(const nlohmann::json& stats, const fs::path& comfy_dir) {
  if (!stats.is_object() || !stats.contains("system")) return false;
  const auto& system = stats["system"];
  if (!system.is_object() || !system.contains("argv")) return false;
  const auto& argv = system["argv"];
  if (!argv.is_array() || argv.empty() || !argv.front().is_string()) return false;
  // Paths compare by their components, letter case included.
  return fs::path(argv.front().get<std::string>()).lexically_normal() == (comfy_dir / "main.py").lexically_normal();
}

}  // namespace imageai
