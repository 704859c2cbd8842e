#pragma once
// The folders the engine may touch. Every path it is given is a relative path from outside, taken
// by the safe relative-path rules: reads stay under the read root, writes under the write root, no
// "..", no absolute path, no link on the way, only regular files read. A refused path touches
// nothing.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/safe_path.hpp"
#include "psd/source.hpp"

namespace lumara_cli {

// "the path ... : reason", for answers and standard error.
std::string path_refusal(std::string_view rel, const core::PathError& e);

// The safe form of a relative path, or why it is refused.
core::Result<std::string, std::string> checked(std::string_view rel);

// Whether the last segment's extension (after its last dot, a leading dot not counting) is `ext`,
// ASCII case ignored.
bool has_extension(std::string_view path, std::string_view ext);

// The folder of the fonts shipped with the engine, for the program at `program`. The engine belongs
// to a tools folder, and the shipped fonts are that folder's "fonts": a program in a folder of
// "tools" (<tools>/lumara/lumara-cli: a workspace's tools, the build's and the package's resources)
// belongs to that one; a program elsewhere (beside the studio's programs, as in the build's bin/)
// to the tools of the resources beside it, <folder>/resources/tools.
std::filesystem::path shipped_fonts_folder(const std::filesystem::path& program);

class Roots {
 public:
  // Both roots must be absolute paths of existing folders.
  static core::Result<Roots, std::string> open(const std::filesystem::path& read_root,
                                               const std::filesystem::path& write_root);

  // The bytes of a regular file under the read root.
  core::Result<std::string, std::string> read(std::string_view rel) const;
  // The same file mapped for reading in place (a layered document: only what is read is loaded).
  core::Result<psd::SourcePtr, std::string> map(std::string_view rel) const;
  // Writes a file under the write root (its folders made), atomically; flushed to the disk unless
  // not `durable` (core::Folder::write_file_atomic).
  core::Result<void, std::string> write(std::string_view rel, std::string_view bytes, bool durable = true) const;
  // The same with the contents written by `fill` into the new file (core::Folder::write_file_atomic_with).
  core::Result<void, std::string> write_with(std::string_view rel, const std::function<int(int fd)>& fill,
                                             bool durable = true) const;
  // The identity of the file at `rel` under the write root as it now is; none when it is no
  // regular file there.
  std::optional<core::FileIdentity> written(std::string_view rel) const;
  // Puts a new link to the file written at `from` in place of `to` (both in the write root itself,
  // `to` replaced at once as `write` does): only while `from` still holds the bytes it held as
  // `expected`. False, with nothing changed, when it does not or a link cannot be made there.
  bool link_again(std::string_view from, const core::FileIdentity& expected, std::string_view to) const;
  // A path under the write root, checked before any work that would end in writing it.
  core::Result<std::string, std::string> writable(std::string_view rel) const;

  const std::filesystem::path& read_root() const { return read_root_; }
  const std::filesystem::path& write_root() const { return write_root_; }

 private:
  Roots(std::filesystem::path r, std::filesystem::path w, core::Folder rf, core::Folder wf)
      : read_root_(std::move(r)), write_root_(std::move(w)), read_(std::move(rf)), write_(std::move(wf)) {}
  std::filesystem::path read_root_, write_root_;
  core::Folder read_, write_;
};

}  // namespace lumara_cli
