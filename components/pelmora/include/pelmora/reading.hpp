#pragma once
// The small rules every reader of a cloud answer shares: cleaned and bounded texts, numbers,
// bounded lists, id and key rules, URL rules and the digest. Readers never trust the service.
//
// "characters" are Unicode scalar values, "bytes" those of the UTF-8 text. Control characters are
// U+0000..U+001F and U+007F..U+009F. A member that is absent and one of another type are alike.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "pelmora/client.hpp"
#include "pelmora/url.hpp"

namespace pelmora {

using nlohmann::json;

// The member `name` of `object`, or null when `object` is no object or lacks it.
const json* member(const json& object, std::string_view name) noexcept;

// Control characters dropped; at most `n` kept characters (dropped ones do not count).
std::string strip_control_chars_take(std::string_view text, std::size_t n);
// The same, but the line feed is kept (and counts).
std::string strip_control_chars_keep_newline(std::string_view text, std::size_t n);
std::string strip_control_chars(std::string_view text);

// A string value cleaned of control characters, at most `n` characters; else "".
std::string json_clean_line(const json* value, std::size_t n);
// Like json_clean_line, but line feeds are kept.
std::string json_clean_text(const json* value, std::size_t n);
// The member cleaned as by json_clean_text to `n` characters, then trimmed of white space.
std::string json_text_trimmed(const json& object, std::string_view name, std::size_t n);
// The "code" of an identity-service answer: its "a".."z", "0".."9" and "_" (at most 60); "failed"
// when that leaves nothing or there is no string code.
std::string identity_error_code(const json& answer);

// A finite number in plain decimal: the shortest digits that read back to the same double, never
// with an exponent (1e21 is "1000000000000000000000"); an integral value has no fraction, and
// -0 is "0".
std::string plain_decimal(double value);

// A JSON integer from 1 to 2^63 - 1; else 0.
std::uint64_t json_positive_int(const json* value) noexcept;
// Present and a JSON number (integer or fraction).
bool is_json_number(const json* value) noexcept;

// The member as an array of at most 500 (600) entries; else kind 10.
ClientResult<const json::array_t*> json_array_max500(const json& object, std::string_view name);
ClientResult<const json::array_t*> json_array_max600(const json& object, std::string_view name);
// The array's strings of 1 to 80 id characters, in order, at most `n`; others skipped.
std::vector<std::string> json_id_list(const json* value, std::size_t n);

// 1 to 100 id characters ("." and ".." included).
bool is_plain_cloud_id(std::string_view text) noexcept;
// 1 to 100 bytes: an ASCII letter or digit, then ASCII letters, digits, ".", "_" and "-".
bool is_valid_cloud_key(std::string_view text) noexcept;
// Exactly 64 lower-case hexadecimal digits.
bool is_sha256_hex(std::string_view text) noexcept;
// Empty, or "dddd-dd-dd" (shape only).
bool is_iso_date_or_empty(std::string_view text) noexcept;
// 1 to 2,147,483,647.
bool is_valid_revision(std::uint64_t revision) noexcept;
// 1 to 8,192 bytes, nothing below U+0020 and no U+007F.
bool is_clean_text_8k(std::string_view text) noexcept;
// 3 to 8 ASCII letters.
bool is_currency_code(std::string_view text) noexcept;
// A known collaboration object type and a valid cloud id.
bool is_collab_object_type(std::string_view type, std::string_view id) noexcept;
bool str_in_list(std::string_view text, std::initializer_list<std::string_view> list) noexcept;
// The object's "id" is a string that, cleaned to 60 characters, is 1 to 60 ASCII letters, digits, "." or "_".
bool is_dotted_id_member(const json& object);

// An https URL with a host and no credentials (path, query and fragment allowed), after white
// space is trimmed; its normalised form, or "" when refused.
std::string parse_https_url(std::string_view text);
// A ticket URL of the object store: at most 4,096 bytes; https, or http on a loopback host; no
// credentials or fragment; a path longer than "/".
std::optional<Url> parse_storage_url(std::string_view text);
// A model connection's endpoint: at most 2,048 bytes; no credentials, query or fragment; https, or
// http when `place` is "local".
bool is_endpoint_url(std::string_view text, std::string_view place);
// The identity service's sign-in page: at most 2,000 bytes of "!".."~"; https; no credentials or
// fragment; path exactly "/identity/o/authorize".
bool is_identity_authorize_url(std::string_view text);

using core::sha256_hex;

}  // namespace pelmora
