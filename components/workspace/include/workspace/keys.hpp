#pragma once
// The derived parts of settings keys. Every program derives them the same way, so each is built
// here once: the compact JSON arrays come from the record engine's writer and the digests are
// lower-case hexadecimal SHA-256. The helpers take texts; they neither parse URLs nor read settings.

#include <string>
#include <string_view>

namespace workspace {

// The brand scope key: SHA-256 of the compact JSON array [server origin, tenant id, brand id].
std::string brand_scope_key(std::string_view origin, std::string_view tenant_id, std::string_view brand_id);

// The person's own scope key: SHA-256 of ["person", brand scope key, user name] with the user name
// trimmed of white space; the brand scope key itself when the trimmed user name is empty.
std::string personal_scope_key(std::string_view brand_scope_key, std::string_view user_name);

// The key of cached access records: SHA-256 of [server origin, tenant id, user name] (the user
// name as stored, empty when none).
std::string access_key(std::string_view origin, std::string_view tenant_id, std::string_view user_name);

// The first 16 characters of the SHA-256 of the brand id.
std::string brand_identity_key(std::string_view brand_id);

// The SHA-256 of a folder's path text.
std::string folder_digest(std::string_view folder);

}  // namespace workspace
