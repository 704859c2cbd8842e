#pragma once
// The front end packed into the program: every file Brotli-compressed in a table generated at build
// time (tools/pack_frontend.cpp), served to the main window through the app scheme.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class PolicyHashKind { Script, Style };

// A source expression added to the page's content-security policy, such as "'sha256-…'".
struct PolicyHash {
  PolicyHashKind kind;
  std::string_view source;
};

struct PackedFile {
  std::string_view path;    // request path with its leading "/"
  std::string_view packed;  // the file's bytes, Brotli-compressed
};

struct PagePolicyHashes {
  std::string_view page;  // HTML path with its leading "/"
  std::span<const PolicyHash> hashes;
};

class PackedFileTable {
 public:
  // `files` sorted by path (the generator writes them so).
  constexpr PackedFileTable(std::span<const PackedFile> files, std::span<const PolicyHash> global_hashes,
                            std::span<const PagePolicyHashes> page_hashes) noexcept
      : files_(files), global_(global_hashes), pages_(page_hashes) {}

  // The unpacked bytes of `path` ("/index.html"); none when absent or when the bytes do not unpack.
  std::optional<std::string> get(std::string_view path) const;
  // The hashes of every HTML page together with those of `html_path` alone.
  std::vector<PolicyHash> policy_hashes(std::string_view html_path) const;
  std::span<const PackedFile> entries() const noexcept { return files_; }

 private:
  std::span<const PackedFile> files_;
  std::span<const PolicyHash> global_;
  std::span<const PagePolicyHashes> pages_;
};

// Brotli decompression of a whole buffer; none when the bytes are not a complete Brotli stream.
std::optional<std::string> brotli_decompress(std::string_view packed);

}  // namespace platform
