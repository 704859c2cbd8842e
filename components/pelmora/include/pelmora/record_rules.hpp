#pragma once
// Rules shared by the usage, catalogue, brain, knowledge, support, notice and home records, on top
// of the cloud member rules (pelmora/cloud_rules.hpp): members the calling command fills, label
// maps and lists of exact values.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/answer.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"
#include "pelmora/errors.hpp"

namespace pelmora {

// A label of a code: the string's cleaned line of at most 80 characters, when that is not empty.
// The key is taken as it stands.
std::optional<std::pair<std::string, std::string>> read_word_entry(std::string_view key, const nlohmann::json& value);

// The answer's "words" is an object (the labels of the brain and knowledge answers).
bool has_words_object(const nlohmann::json& answer);

// Code labels by code, in byte order of the codes.
using LabelMap = std::map<std::string, std::string>;

namespace rules {
namespace detail {
template <class M>
bool not_in_answer(const nlohmann::json*, M&) {
  return false;
}
}  // namespace detail

// A member the calling command fills: nothing of the answer is read into it.
template <class M>
inline constexpr AnswerRule by_caller = pjson::custom_rule<&detail::not_in_answer<M>>;

// A label: a string whose cleaned line of at most 80 characters is not empty.
inline constexpr AnswerRule word_label{.clean = Clean::Line, .empty_fails = true, .max = 80};
// An object of labels keyed by code tokens, in byte order of the codes, at most N kept (0: all).
template <std::uint32_t N>
inline constexpr AnswerRule label_map{
    .shape = AnswerShape::Map, .count = Count::Kept, .kept = N, .entry = &word_label, .key = &is_code_token};

// The strings of an array that are exactly one of `Choices` (compared before any cleaning), in
// array order, repeats kept; other entries skipped.
template <const std::string_view* Choices, std::size_t N>
inline constexpr AnswerRule exact_entry{.shape = AnswerShape::OneOf, .choices = Choices, .choice_count = N};
template <const std::string_view* Choices, std::size_t N>
inline constexpr AnswerRule exact_list{.shape = AnswerShape::List, .count = Count::Kept, .entry = &exact_entry<Choices, N>};

// A text cleaned to `Max` characters that is one of `Choices`; otherwise the member keeps its
// default (the declaration's fallback).
template <const std::string_view* Choices, std::size_t N>
bool is_one_of(std::string_view text) noexcept {
  for (std::size_t i = 0; i < N; ++i)
    if (Choices[i] == text) return true;
  return false;
}
template <std::uint32_t Max, const std::string_view* Choices, std::size_t N>
inline constexpr AnswerRule text_one_of{.clean = Clean::Line, .max = Max, .check = &is_one_of<Choices, N>};

// A non-negative JSON integer that fits 64 bits, capped at N (a larger one gives N); else 0.
template <std::uint64_t N>
inline constexpr AnswerRule capped{
    .shape = AnswerShape::Integer, .classes = pjson::kNonNegative | pjson::kBigUnsigned, .hi = N, .clamp_hi = true};
// A non-negative JSON integer that fits 32 bits; a larger one fails the member.
inline constexpr AnswerRule u32_int{
    .shape = AnswerShape::Integer, .classes = pjson::kNonNegative, .hi = 4294967295u};
// Strings cleaned to C characters, non-empty ones kept, at most K (others skipped uncounted).
template <std::uint32_t C, std::uint32_t K>
inline constexpr AnswerRule cleaned_lines{
    .shape = AnswerShape::List, .count = Count::Kept, .kept = K, .entry = &detail::clean_entry<C>};

}  // namespace rules
}  // namespace pelmora
