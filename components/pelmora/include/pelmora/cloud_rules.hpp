#pragma once
// The member rules of cloud answers, for the declarations of cloud records (json/answer.hpp):
//
//   pjson::fld<&TeamMember::user_id>("user_id", pjson::answer(rules::cloud_id_n<100>), pjson::must)
//
// Texts: "text N" is a cleaned line (every control character dropped) of at most N characters;
// "text_lf N" keeps line feeds. Numbers by their JSON class: a count is 1 ..= 2^63 - 1 (else 0),
// signed fits 64 bits, a time is a finite number above 0. Lists and maps carry their bounds.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/answer.hpp"
#include "pelmora/client.hpp"

namespace pelmora {

// 1 to 120 bytes starting with "/" (not "//"), of ASCII letters, digits, "-", "/" and "_".
bool is_app_route(std::string_view text) noexcept;
// 1 to 64 bytes: a-z, then a-z, 0-9, "-", "." and "_".
bool is_slug(std::string_view text) noexcept;
// 1 to 60 bytes of ASCII letters, digits, ".", "_" and "-".
bool is_code_token(std::string_view text) noexcept;
// 1 to 60 bytes of ASCII letters, digits, "." and "_".
bool is_dotted_key(std::string_view text) noexcept;
// 1 to 80 bytes of id characters (letters, digits, "-", ".", ":", "_").
bool is_id_text(std::string_view text) noexcept;
// 1 to 200 bytes.
bool is_short_text(std::string_view text) noexcept;
// Map keys: 1 to 64 bytes of a-z, 0-9 and "_"; 1 to 60 bytes of letters, digits, ".", "_", "-";
// 1 to 200 bytes of anything.
bool is_name_key(std::string_view key) noexcept;
bool is_count_key(std::string_view key) noexcept;
bool is_model_key(std::string_view key) noexcept;
// At most `n` bytes, each an ASCII letter, digit or "_" (possibly empty).
bool is_identifier(std::string_view text, std::size_t n) noexcept;
// Exactly "recipe", "product" or "profile": the document kinds that team sync exchanges.
bool is_team_document_kind(std::string_view kind) noexcept;
// Drops every character that is not an ASCII letter, digit, ".", "_", ":" or "-".
void keep_id_characters(std::string& text);
std::string safe_characters(std::string_view text);
// A string cleaned to `limit` characters (line feeds kept and counted), then only id characters
// kept; "" for anything else.
std::string json_safe_id(const nlohmann::json* value, std::size_t limit);

// Reads a JSON object's members named after the registry's roles, in their fixed order, keeping
// the names whose value is JSON true. Never fails.
bool read_capability_names(const nlohmann::json* value, std::vector<std::string>& out);
// A count of a count map: a non-negative integer capped at 100,000,000; anything else 0.
bool read_capped_count(const nlohmann::json* value, std::uint32_t& out);

namespace rules {

using pjson::AnswerRule;
using pjson::AnswerShape;
using pjson::Bound;
using pjson::Clean;
using pjson::Count;
using pjson::Over;

namespace detail {
template <std::size_t N>
bool identifier_of(std::string_view s) {
  return is_identifier(s, N);
}
}  // namespace detail

// ---- texts ----

template <std::uint32_t N>
inline constexpr AnswerRule text{.clean = Clean::Line, .max = N};
template <std::uint32_t N>
inline constexpr AnswerRule text_lf{.clean = Clean::Text, .max = N};
// Not empty after cleaning (an optional text is otherwise none; a `must` member refuses).
template <std::uint32_t N>
inline constexpr AnswerRule text_set{.clean = Clean::Line, .empty_fails = true, .max = N};
// The string's first N characters, unchanged.
template <std::uint32_t N>
inline constexpr AnswerRule first{.max = N};
// An identifier of at most N: cleaned to N + 1 characters, kept when it is at most N bytes of
// ASCII letters, digits and "_"; else empty.
template <std::uint32_t N>
inline constexpr AnswerRule identifier{.clean = Clean::Line, .max = N + 1, .check = &detail::identifier_of<N>};
template <std::uint32_t N>
inline constexpr AnswerRule identifier_set{
    .clean = Clean::Line, .empty_fails = true, .max = N + 1, .check = &detail::identifier_of<N>};
// An id cleaned to N characters that must then be a valid cloud id. A longer cleaned text fails:
// a cut id would name another record.
template <std::uint32_t N>
inline constexpr AnswerRule cloud_id_n{
    .clean = Clean::Line, .over = Over::Fail, .empty_fails = true, .max = N, .check = &is_valid_cloud_id};
inline constexpr const AnswerRule& cloud_id = cloud_id_n<100>;
// An id that only points at what a record shows (a cited help item): cleaned and cut to N
// characters, then it must be a valid cloud id.
template <std::uint32_t N>
inline constexpr AnswerRule cut_cloud_id{.clean = Clean::Line, .empty_fails = true, .max = N, .check = &is_valid_cloud_id};
// The same with the cleaning that keeps line feeds (which then fail the id rule).
template <std::uint32_t N>
inline constexpr AnswerRule cloud_id_lf{
    .clean = Clean::Text, .over = Over::Fail, .empty_fails = true, .max = N, .check = &is_valid_cloud_id};
// A string that already is a valid cloud id, uncleaned.
inline constexpr AnswerRule plain_cloud_id{.empty_fails = true, .check = &is_valid_cloud_id};
inline constexpr AnswerRule code_token{.empty_fails = true, .check = &is_code_token};
inline constexpr AnswerRule slug{.check = &is_slug};
inline constexpr AnswerRule slug_set{.empty_fails = true, .check = &is_slug};
// Cleaned to N (line feeds kept and counted), then only id characters kept.
template <std::uint32_t N>
inline constexpr AnswerRule safe_id{.clean = Clean::Text, .max = N, .filter = &keep_id_characters};
// A dotted key: cleaned to 60 characters, 1 to 60 bytes of letters, digits, "." and "_".
inline constexpr AnswerRule dotted_key{.clean = Clean::Line, .empty_fails = true, .max = 60, .check = &is_dotted_key};
// A route of the studio's pages, cleaned to 121 characters (a longer one fails the route rule).
inline constexpr AnswerRule route{.clean = Clean::Line, .max = 121, .check = &is_app_route};

// ---- numbers and flags ----

inline constexpr AnswerRule count{.shape = AnswerShape::Integer, .classes = pjson::kNonNegative, .lo = 1};
template <std::uint64_t N>
inline constexpr AnswerRule count_up_to{
    .shape = AnswerShape::Integer, .classes = pjson::kNonNegative, .lo = 1, .hi = N, .clamp_hi = true};
inline constexpr AnswerRule signed_int{.shape = AnswerShape::Integer, .classes = pjson::kNonNegative | pjson::kNegative};
inline constexpr AnswerRule non_negative{.shape = AnswerShape::Integer, .classes = pjson::kNonNegative};
// Any integer of at least 0 that fits 64 bits.
inline constexpr AnswerRule unsigned_int{
    .shape = AnswerShape::Integer, .classes = pjson::kNonNegative | pjson::kBigUnsigned};
inline constexpr AnswerRule time{.shape = AnswerShape::Number, .number = pjson::NumberRule::Positive};
inline constexpr AnswerRule finite{.shape = AnswerShape::Number, .number = pjson::NumberRule::Finite};
inline constexpr AnswerRule any_number{.shape = AnswerShape::Number};
inline constexpr AnswerRule flag{.shape = AnswerShape::Flag};
inline constexpr AnswerRule boolean{.shape = AnswerShape::Flag, .flag = pjson::FlagRule::Boolean};
inline constexpr AnswerRule truthy{.shape = AnswerShape::Flag, .flag = pjson::FlagRule::Truthy};
// JSON true or the integer 1.
inline constexpr AnswerRule true_or_one{.shape = AnswerShape::Flag, .flag = pjson::FlagRule::One};

// ---- bounded lists ----

namespace detail {
inline constexpr AnswerRule id_entry{.check = &is_id_text};
inline constexpr AnswerRule key_entry{.check = &is_code_token};
inline constexpr AnswerRule short_entry{.check = &is_short_text};
template <std::uint32_t C>
inline constexpr AnswerRule clean_entry{.clean = Clean::Line, .empty_fails = true, .max = C};
}  // namespace detail

// Strings of 1 to 80 id characters, as sent, at most N kept (others skipped uncounted).
template <std::uint32_t N>
inline constexpr AnswerRule id_list{.shape = AnswerShape::List, .count = Count::Kept, .kept = N, .entry = &detail::id_entry};
// Strings of 1 to 60 key characters, as sent, at most N kept.
template <std::uint32_t N>
inline constexpr AnswerRule key_list{.shape = AnswerShape::List, .count = Count::Kept, .kept = N, .entry = &detail::key_entry};
// Strings of 1 to 200 bytes, as sent, at most N kept.
template <std::uint32_t N>
inline constexpr AnswerRule text_list{.shape = AnswerShape::List, .count = Count::Kept, .kept = N, .entry = &detail::short_entry};
// Strings cleaned to 200 characters, non-empty ones kept, at most N.
template <std::uint32_t N>
inline constexpr AnswerRule clean_text_list{
    .shape = AnswerShape::List, .count = Count::Kept, .kept = N, .entry = &detail::clean_entry<200>};
// The first M entries of any type looked at; strings cleaned to C characters, non-empty ones kept.
template <std::uint32_t M, std::uint32_t C>
inline constexpr AnswerRule clean_text_head{
    .shape = AnswerShape::List, .count = Count::Every, .looked = M, .entry = &detail::clean_entry<C>};
// Dotted keys (cleaned to 60), at most K kept.
template <std::uint32_t K>
inline constexpr AnswerRule dotted_key_list{.shape = AnswerShape::List, .count = Count::Kept, .kept = K, .entry = &dotted_key};
// The object entries of an array: the first M objects looked at (others skipped uncounted,
// refused ones counted), at most K kept. `E` is the entry's rule (nullptr: the record's own).
template <std::uint32_t M, std::uint32_t K, const AnswerRule* E = nullptr>
inline constexpr AnswerRule object_entry_list{
    .shape = AnswerShape::List, .count = Count::Objects, .looked = M, .kept = K, .entry = E};
// The first M entries of any type looked at, refused ones skipped, at most K kept.
template <std::uint32_t M, std::uint32_t K, const AnswerRule* E = nullptr>
inline constexpr AnswerRule entry_head{.shape = AnswerShape::List, .count = Count::Every, .looked = M, .kept = K, .entry = E};
// An array of at most L entries (longer: the member fails); every entry must read.
template <std::uint32_t L, const AnswerRule* E = nullptr>
inline constexpr AnswerRule all_entries{.shape = AnswerShape::List, .max_len = L, .refused = pjson::Refused::FailList, .entry = E};
// An array of at most L entries (longer: the member fails); refused entries skipped, K kept.
template <std::uint32_t L, std::uint32_t K, const AnswerRule* E = nullptr>
inline constexpr AnswerRule guarded_list{.shape = AnswerShape::List, .max_len = L, .count = Count::Kept, .kept = K, .entry = E};

// ---- bounded maps (members in byte order of their names; the bound counts kept members) ----

inline constexpr AnswerRule capped_count = pjson::custom_rule<&read_capped_count>;
template <std::uint32_t N>
inline constexpr AnswerRule count_map{
    .shape = AnswerShape::Map, .count = Count::Kept, .kept = N, .entry = &capped_count, .key = &is_count_key};
template <std::uint32_t N>
inline constexpr AnswerRule integer_map{
    .shape = AnswerShape::Map, .count = Count::Kept, .kept = N, .entry = &unsigned_int, .key = &is_name_key};
template <std::uint32_t N, bool (*Key)(std::string_view), const AnswerRule* E = nullptr>
inline constexpr AnswerRule keyed_map{.shape = AnswerShape::Map, .count = Count::Kept, .kept = N, .entry = E, .key = Key};
inline constexpr AnswerRule capability_names = pjson::custom_rule<&read_capability_names>;

}  // namespace rules
}  // namespace pelmora

// The short name the record declarations use for these rules.
namespace pcr = pelmora::rules;

// A field of record T whose written key is the member's own name: PELMORA_F(T, title, options...).
#define PELMORA_F(T, m, ...) pjson::fld<&T::m>(#m __VA_OPT__(, ) __VA_ARGS__)
