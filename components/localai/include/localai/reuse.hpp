#pragma once
// Model files already on this PC in other local AI tools' caches: the Hugging Face hub cache and
// the Ollama store (by SHA-256), and the model folder of the tool "hermes" (by name and size). A
// found file is hard-linked (or copied) to the destination and kept only when its digest matches.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace localai {

struct ReuseRoots {
  std::optional<std::filesystem::path> hub;
  std::optional<std::filesystem::path> ollama;
  std::optional<std::filesystem::path> hermes;
};

struct ReuseHit {
  std::filesystem::path path;
  std::string source;  // "huggingface", "ollama" or "hermes"
};

// From the environment at each call: HF_HUB_CACHE, else HF_HOME/hub, else ~/.cache/huggingface/hub;
// OLLAMA_MODELS, else ~/.ollama/models; hermes under $XDG_DATA_HOME (else ~/.local/share).
ReuseRoots reuse_roots();
std::optional<ReuseHit> search_reuse_roots(const ReuseRoots& roots, std::string_view sha256, std::uint64_t bytes,
                                           std::string_view file_name);
std::optional<ReuseHit> find_reusable_file(std::string_view sha256, std::uint64_t bytes, std::string_view file_name);
// True when `dest` now holds the found file (linked, else copied) and its digest matches.
bool adopt_reused_file(const std::filesystem::path& found, const std::filesystem::path& dest, std::string_view sha256);

// The SHA-256 of a file read in 1 MiB blocks, or none when it cannot be read.
std::optional<std::string> file_sha256(const std::filesystem::path& path);

}  // namespace localai
