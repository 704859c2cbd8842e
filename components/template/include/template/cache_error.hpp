#pragma once
// The one error of the template cache, its scopes and version keys, and the package files.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/result.hpp"

namespace tmpl {

struct CacheError {
  enum class Kind : std::uint8_t {
    InvalidCacheScope,    // the server address, tenant id or brand id make no valid scope
    InvalidCachePackage,  // the package's content is wrong (manifest, key, size, a file's content)
    CacheStorage,         // a folder or file is missing, unsafe or unreadable, or the database failed
    CacheConflict,        // the head is not the expected one, or may not move to this version
  };
  Kind kind = Kind::CacheStorage;

  // "template.invalid_cache_scope", ..., "template.cache_conflict"; also the error's text form.
  constexpr std::string_view code() const noexcept {
    constexpr std::array<std::string_view, 4> kCodes = {"template.invalid_cache_scope", "template.invalid_cache_package",
                                                        "template.cache_storage", "template.cache_conflict"};
    return kCodes[static_cast<std::size_t>(kind)];
  }
  friend bool operator==(const CacheError&, const CacheError&) = default;
};

template <class T>
using CacheResult = core::Result<T, CacheError>;

inline constexpr CacheError cache_error(CacheError::Kind kind) noexcept { return CacheError{kind}; }

}  // namespace tmpl
