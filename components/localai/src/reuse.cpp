/*
 * Looks for a copy of a pinned file in the model folders of other tools and takes it over in place
 * of a download. reuse_roots works out the folders from the environment, and search_reuse_roots
 * picks a candidate by name and exact size without reading it. A hit is therefore only a
 * candidate: adopt_reused_file links or copies it to the destination and accepts it after hashing
 * what arrived there.
 */
#include "localai/reuse.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "core/ascii.hpp"
#include "core/sha256.hpp"

namespace localai {
namespace fs = std::filesystem;

namespace {

// A variable set to nothing counts as unset, so the next choice in reuse_roots applies.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// Upper-case digits pass too, since the search lowers the digest before it builds paths from it.
bool is_hex_digest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// A regular file (links followed) of exactly `bytes` bytes.
bool file_of_size(const fs::path& p, std::uint64_t bytes) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
  const auto size = fs::file_size(p, ec);
  return !ec && size == bytes;
}

}  // namespace

// For each tool its own variable wins over the home folder. With HF_HOME at "/d/hf" and
// HF_HUB_CACHE unset, the hub is "/d/hf/hub". Without HOME or a fitting variable a root stays
// empty and is not searched.
ReuseRoots reuse_roots() {
  ReuseRoots roots;
  const auto home = env("HOME");
  if (auto hub = env("HF_HUB_CACHE")) {
    roots.hub = fs::path(*hub);
  } else if (auto hf = env("HF_HOME")) {
    roots.hub = fs::path(*hf) / "hub";
  } else if (home) {
    roots.hub = fs::path(*home) / ".cache" / "huggingface" / "hub";
  }
  if (auto models = env("OLLAMA_MODELS")) {
    roots.ollama = fs::path(*models);
  } else if (home) {
    roots.ollama = fs::path(*home) / ".ollama" / "models";
  }
  if (auto data = env("XDG_DATA_HOME")) {
    roots.hermes = fs::path(*data) / "hermes" / "models";
  } else if (home) {
    roots.hermes = fs::path(*home) / ".local" / "share" / "hermes" / "models";
  }
  return roots;
}

std::optional<ReuseHit> search_reuse_roots(const ReuseRoots& roots, std::string_view sha256, std::uint64_t bytes,
                                           std::string_view file_name) {
  // The digest becomes part of a path below, so anything but 64 hexadecimal digits is turned away
  // first.
  if (!is_hex_digest(sha256) || bytes == 0) return std::nullopt;
  const std::string digest = core::ascii_lower(sha256);
  std::error_code ec;
  if (roots.hub) {
    for (fs::directory_iterator it(*roots.hub, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() < 8 || !name.starts_with("models--")) continue;
      // Files in this cache are named by their digest, so one look per model folder is enough and
      // `file_name` plays no part.
      const fs::path candidate = it->path() / "blobs" / digest;
      if (file_of_size(candidate, bytes)) return ReuseHit{candidate, "huggingface"};
    }
  }
  if (roots.ollama) {
    const fs::path candidate = *roots.ollama / "blobs" / ("sha256-" + digest);
    if (file_of_size(candidate, bytes)) return ReuseHit{candidate, "ollama"};
  }
  if (roots.hermes && !file_name.empty()) {
    const std::string wanted = core::ascii_lower(file_name);
    // Here files carry ordinary names, so the tree is walked with a stack of folders and their
    // depth. The root is depth 0 and folders down to depth 3 are listed.
    std::vector<std::pair<fs::path, int>> stack{{*roots.hermes, 0}};
    std::size_t seen = 0;
    while (!stack.empty()) {
      auto [dir, depth] = std::move(stack.back());
      stack.pop_back();
      std::error_code list_ec;
      for (fs::directory_iterator it(dir, list_ec), end; !list_ec && it != end; it.increment(list_ec)) {
        // Counts files and folders over the whole walk, which bounds the time spent in a large
        // tree; at entry 5001 the search ends without a hit.
        if (++seen > 5000) return std::nullopt;
        std::error_code type_ec;
        if (it->is_directory(type_ec)) {
          if (depth < 3) stack.emplace_back(it->path(), depth + 1);
          continue;
        }
        if (core::ascii_lower(it->path().filename().string()) == wanted && file_of_size(it->path(), bytes))
          return ReuseHit{it->path(), "hermes"};
      }
    }
  }
  return std::nullopt;
}

std::optional<ReuseHit> find_reusable_file(std::string_view sha256, std::uint64_t bytes, std::string_view file_name) {
  return search_reuse_roots(reuse_roots(), sha256, bytes, file_name);
}

// Hashes in blocks of 1 MiB, so a large model does not have to fit in memory. None means the file
// could not be read.
std::optional<std::string> file_sha256(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  core::Sha256 hash;
  std::vector<char> buffer(1048576);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.bad()) return std::nullopt;
    // The last read usually comes up short and ends the loop, yet its bytes still count: gcount
    // gives their number, or 0 at the very end.
    hash.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  return hash.finish_hex();
}

bool adopt_reused_file(const fs::path& found, const fs::path& dest, std::string_view sha256) {
  std::error_code ec;
  fs::create_directories(dest.parent_path(), ec);
  if (ec) return false;
  // A hard link cannot be made over an existing file, so an older `dest` goes first.
  fs::remove(dest, ec);
  fs::create_hard_link(found, dest, ec);
  // Linking fails across file systems, for instance; a copy then costs the disk space but gives
  // the same content.
  if (ec) {
    ec.clear();
    fs::copy_file(found, dest, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      fs::remove(dest, ec);
      return false;
    }
  }
  // Hashes `dest` and not `found`, so the check covers what will be used, copy errors included.
  const auto digest = file_sha256(dest);
  if (!digest || digest->size() != sha256.size() || *digest != core::ascii_lower(sha256)) {
    fs::remove(dest, ec);  // a hard link only: the other tool's file stays
    return false;
  }
  return true;
}

}  // namespace localai
