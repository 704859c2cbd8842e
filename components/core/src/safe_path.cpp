// The rules on relative path texts and the path-returning checks on top of them.

#include "core/safe_path.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <optional>
#include <system_error>

#include "core/text.hpp"

namespace core {

namespace {

// Indexed by the numeric value of PathError::Kind, as is kMessages: both tables must keep the
// order of the enumerators, or errors get another kind's text.
constexpr std::array<std::string_view, 11> kCodes = {
    "path.empty",         "path.too_long",       "path.not_relative",          "path.traversal",
    "path.invalid_character", "path.reserved_name", "path.trailing_dot_or_space", "path.reparse_point",
    "path.not_found",     "path.not_a_file",     "path.io",
};

constexpr std::array<std::string_view, 11> kMessages = {
    "empty path",
    "path is too long",
    "absolute paths, drive letters and device or stream prefixes are not allowed",
    "`..` and `.` segments are not allowed",
    "a segment contains a character Windows does not allow",
    "a segment is a reserved Windows device name",
    "a segment ends with a dot or a space",
    "the path passes through a symbolic link",
    "the path does not exist",
    "the path is not a regular file",
    "the path could not be checked: ",
};

// The reserved device names in lower case; the superscript digits are U+00B9, U+00B2, U+00B3.
constexpr std::array<std::string_view, 30> kReserved = {
    "con",  "prn",  "aux",  "nul",  "conin$", "conout$", "com1", "com2", "com3", "com4",
    "com5", "com6", "com7", "com8", "com9",   "com\xC2\xB9", "com\xC2\xB2", "com\xC2\xB3", "lpt1", "lpt2",
    "lpt3", "lpt4", "lpt5", "lpt6", "lpt7",   "lpt8",    "lpt9", "lpt\xC2\xB9", "lpt\xC2\xB2", "lpt\xC2\xB3",
};

PathError err(PathError::Kind k) { return PathError{k, {}}; }

// Control characters (below U+0020 and U+007F to U+009F) and the punctuation Windows reserves.
// Slashes are absent because validate_relative_path has turned backslashes into "/" and split
// there before a segment gets here.
bool forbidden(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case '"': case '*': case ':': case '<': case '>': case '?': case '|': return true;
    default: return false;
  }
}

bool is_reserved(std::string_view stem) {
  // The shortest reserved name has 3 bytes ("con") and the longest 7 ("conout$"). The bound also
  // keeps the copy within the 8 bytes of `low`, so a longer name in kReserved needs both raised.
  if (stem.size() < 3 || stem.size() > 7) return false;
  std::array<char, 8> low{};
  for (std::size_t i = 0; i < stem.size(); ++i) {
    const char c = stem[i];
    low[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view s(low.data(), stem.size());
  for (const auto r : kReserved) {
    if (r == s) return true;
  }
  return false;
}

// The tests of one segment, in their order: the rule it breaks, or none.
std::optional<PathError::Kind> check_segment(std::string_view seg) {
  using K = PathError::Kind;
  // Tested before the trailing dot rule, which would otherwise claim both segments under a
  // different kind.
  if (seg == "." || seg == "..") return K::Traversal;
  // "a//b" and "a/" both produce an empty segment. It must be refused before seg.back() below,
  // which needs at least one character.
  if (seg.empty()) return K::NotRelative;
  // An ill-formed UTF-8 sequence counts as a forbidden character.
  if (!is_valid_utf8(seg)) return K::InvalidCharacter;
  for (std::size_t pos = 0; pos < seg.size();) {
    if (forbidden(next_scalar(seg, pos))) return K::InvalidCharacter;
  }
  if (seg.back() == '.' || seg.back() == ' ') return K::TrailingDotOrSpace;
  // Windows ignores what follows the first dot, and spaces before it, when it matches device
  // names. So "NUL.tar.gz" is tested as "NUL" and "con .txt" as "con", and both are refused.
  std::string_view stem = seg.substr(0, seg.find('.'));
  stem = trim_end_white_space(stem);
  if (is_reserved(stem)) return K::ReservedName;
  return std::nullopt;
}

// ENOTDIR means that a parent in the path is a file, so the entry below it cannot exist either.
bool not_found_errno(int e) { return e == ENOENT || e == ENOTDIR; }

}  // namespace

PathError PathError::from_errno(int e) {
  std::string text = std::system_category().message(e);
  // Lower case, ASCII only, because message() appends this text after a colon: "Permission denied"
  // becomes "permission denied".
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return io(std::move(text));
}

std::string_view PathError::code() const noexcept { return kCodes[static_cast<std::size_t>(kind)]; }

std::string PathError::message() const {
  std::string m(kMessages[static_cast<std::size_t>(kind)]);
  if (kind == Kind::Io) m += detail;
  return m;
}

// Returns the text with "/" as its only separator. Callers must go on with the returned string,
// not their input, since later steps split at "/" alone.
PathResult<std::string> validate_relative_path(std::string_view text) {
  using K = PathError::Kind;
  if (text.empty()) return unexpected(err(K::Empty));
  // Code points of valid UTF-8 are its bytes that do not continue a sequence.
  std::size_t chars = 0;
  // "é" has two bytes but counts once, as its second byte continues the sequence. Well-formedness
  // is tested later, segment by segment.
  for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (chars > kMaxRelativePathChars) return unexpected(err(K::TooLong));

  std::string out(text);
  // Done before any segment is cut, so that "a\..\b" is seen as three segments and refused for its
  // "..".
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  if (out[0] == '/' || out[0] == '~') return unexpected(err(K::NotRelative));
  // The second character, after a first one of any length.
  std::size_t second = 1;
  while (second < out.size() && (static_cast<unsigned char>(out[second]) & 0xC0) == 0x80) ++second;
  // Catches drive forms such as "C:x" as NotRelative; check_segment would report the colon as an
  // invalid character instead.
  if (second < out.size() && out[second] == ':') return unexpected(err(K::NotRelative));

  std::size_t start = 0;
  while (true) {
    const std::size_t slash = out.find('/', start);
    const std::string_view seg =
        std::string_view(out).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (const auto k = check_segment(seg)) return unexpected(err(*k));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

// A missing path passes, so that a target not created yet can be checked. lstat looks at the entry
// itself, where stat would follow the link and hide it.
PathResult<void> check_not_reparse_point(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    const int e = errno;
    if (not_found_errno(e)) return {};
    return unexpected(PathError::from_errno(e));
  }
  if (S_ISLNK(st.st_mode)) return unexpected(err(PathError::Kind::ReparsePoint));
  return {};
}

// `safe_rel` must come from validate_relative_path, as ".." is not tested again here. Each prefix
// is checked as it grows: for root "/srv" and "a/b", first "/srv/a", then "/srv/a/b". The root
// itself may be a link.
PathResult<std::filesystem::path> join_under_root(const std::filesystem::path& root, std::string_view safe_rel) {
  std::filesystem::path built = root;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = safe_rel.find('/', start);
    built /= std::string(safe_rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (auto r = check_not_reparse_point(built); !r) return unexpected(std::move(r.error()));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return built;
}

PathResult<std::filesystem::path> open_file_under_root(const std::filesystem::path& root, std::string_view safe_rel) {
  auto joined = join_under_root(root, safe_rel);
  if (!joined) return joined;
  struct stat st {};
  // join_under_root accepts missing entries, so existence and file type are settled here. The
  // result is a path, not an open descriptor.
  if (::lstat(joined->c_str(), &st) != 0) {
    const int e = errno;
    if (not_found_errno(e)) return unexpected(err(PathError::Kind::NotFound));
    return unexpected(PathError::from_errno(e));
  }
  if (!S_ISREG(st.st_mode)) return unexpected(err(PathError::Kind::NotAFile));
  return joined;
}

}  // namespace core
