#pragma once
// Shared pieces of the engine: message templates, found texts, float layouts and string escapes.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/describe.hpp"

namespace pjson::detail {

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(const std::string_view* names, std::size_t count);

std::string msg_missing_field(std::string_view key);
std::string msg_duplicate_field(std::string_view key);
std::string msg_unknown_field(std::string_view key, const RecordInfo& r);
std::string msg_unknown_variant(std::string_view name, const std::string_view* names, std::size_t count);
std::string msg_invalid_length(std::size_t n, std::string_view expected);
std::string msg_invalid_type(std::string_view found, std::string_view expected);
std::string msg_invalid_value(std::string_view found, std::string_view expected);

// The found texts.
std::string found_string(std::string_view s);  // string "..." with the debug escapes
// True when found_string shows `c` as `\u{…}`: ASCII controls, and above ASCII the controls, format
// characters, surrogates, private use, unassigned, line, paragraph and space separators and
// Grapheme_Extend.
bool escaped_in_found(char32_t c) noexcept;
std::string found_float(double v);              // floating point `2.0`
std::string found_float_plain(double v);        // the kept-aside layout: never an exponent
std::string found_u64(std::uint64_t v);
std::string found_i64(std::int64_t v);
std::string found_of(const nlohmann::json& v);  // a value of the tree

// "struct Name", "struct Name with N elements".
std::string struct_text(std::string_view name);
std::string struct_len_text(std::string_view name, std::size_t n);
// The same for a record, or, given its label ("variant Mark::Rect"), for one read as a struct variant.
std::string record_text(const RecordInfo& r, std::string_view label);
std::string record_len_text(const RecordInfo& r, std::string_view label);
// "1 element in sequence", "N elements in sequence".
std::string in_sequence(std::size_t n);
// The expected text of a type for invalid-type messages (records, lists, numbers, ...).
std::string expected_text(const TypeInfo* t);

// JSON string with the writer's escapes.
void append_quoted(std::string_view s, std::string& out);

}  // namespace pjson::detail
