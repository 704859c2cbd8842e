// The pure rules of the engine's texts: its version output, the request and answer lines of a session, line breaks,
// and whether a laid-out text fits its box.

#include <limits>

#include "core/text.hpp"
#include "json/value.hpp"
#include "json_walk.hpp"
#include "lumara/engine.hpp"
#include "lumara/session.hpp"

namespace lumara {

using nlohmann::json;
using detail::at_pointer;
using detail::member;
using detail::number_of;
using detail::unsigned_of;

// Takes the first word after the prefix and accepts only three groups of digits: "lumara-cli
// 1.12.0" gives "1.12.0", while "1.2" and "1..2" give none.
std::optional<std::string> parse_engine_version(std::string_view output) {
  // The views below point into this string, which is why the result is returned as a copy.
  const std::string text = core::utf8_lossy(output);
  std::string_view t = core::trim_white_space(text);
  constexpr std::string_view kPrefix = "lumara-cli";
  if (t.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  const auto words = core::split_white_space(t.substr(kPrefix.size()));
  if (words.empty()) return std::nullopt;
  const std::string_view word = words.front();
  int parts = 0;
  std::size_t run = 0;
  for (const char c : word) {
    if (c == '.') {
      if (run == 0) return std::nullopt;
      ++parts;
      run = 0;
    } else if (c >= '0' && c <= '9') {
      ++run;
    } else {
      return std::nullopt;
    }
  }
  // The last group has no dot after it, so its digits are checked here; two dots make three
  // groups.
  if (run == 0 || parts != 2) return std::nullopt;
  return std::string(word);
}

std::optional<std::uint32_t> parse_engine_drawing(std::string_view output) {
  // The drawing number counts only in an output whose version can be read.
  if (!parse_engine_version(output)) return std::nullopt;
  const std::string text = core::utf8_lossy(output);
  const auto words = core::split_white_space(core::trim_white_space(text));
  // Starts past the program name and the version, and stops one word early because the number is
  // the word after "(drawing". For "(drawing 12)" that word is "12)", which yields 12.
  for (std::size_t i = 2; i + 1 < words.size(); ++i) {
    if (words[i] != "(drawing") continue;
    std::string_view number = words[i + 1];
    if (!number.ends_with(')')) return std::nullopt;
    number.remove_suffix(1);
    // Nine digits reach 999999999 at most, so the sum below cannot overflow 32 bits.
    if (number.empty() || number.size() > 9) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : number) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
  }
  return std::nullopt;
}

std::string request_line(std::uint64_t id, std::string_view method, const json& params) {
  json req = json::object();
  req["id"] = id;
  req["method"] = std::string(method);
  req["params"] = params;
  std::string line = pjson::value_to_text(req);
  line.push_back('\n');
  return line;
}

AnswerLine classify_answer_line(std::string_view line, std::uint64_t id) {
  AnswerLine a;
  auto v = pjson::parse_value(line);
  // For text that is not JSON the kind stays at AnswerLine's default and only the parser's message
  // is filled in.
  if (!v) {
    a.text = v.error().text();
    return a;
  }
  const json* got = member(*v, "id");
  if (!got || !got->is_number()) {
    a.kind = AnswerLine::Kind::NoId;
    return a;
  }
  // A negative or fractional id gives no value here, which never equals `id`, so it lands in
  // OtherId rather than NoId.
  if (unsigned_of(got) != id) {
    a.kind = AnswerLine::Kind::OtherId;
    return a;
  }
  const json* ok = member(*v, "ok");
  // Only a boolean true accepts. A missing `ok`, or a number in its place, counts as a refusal.
  if (ok && ok->is_boolean() && ok->get<bool>()) {
    a.kind = AnswerLine::Kind::Accepted;
    if (const auto r = v->find("result"); r != v->end()) a.result = std::move(*r);
    return a;
  }
  a.kind = AnswerLine::Kind::Refused;
  const json* e = member(*v, "error");
  a.text = e && e->is_string() ? e->get<std::string>() : "unknown error";
  return a;
}

std::string engine_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips the CR of a CRLF pair, and the LF then becomes the single CR: "a\r\nb" gives "a\rb". A
    // lone CR passes unchanged.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out.push_back(text[i] == '\n' ? '\r' : text[i]);
  }
  return out;
}

bool text_fits_box(const json& info, std::string_view raw) {
  // Text without a box has no edge to cross, so it fits whatever its size.
  const json* box = at_pointer(info, {"shape", "Box"});
  if (!box) return true;
  // Stands in for a missing width or height, so that side sets no limit.
  constexpr double kMax = std::numeric_limits<double>::max();
  const double w = number_of(member(*box, "width")).value_or(kMax);
  const double h = number_of(member(*box, "height")).value_or(kMax);

  const std::string text = core::utf8_lossy(raw);
  std::uint64_t breaks = 0;
  // CR and LF are counted one by one, so a CRLF pair adds two, just as it adds two to `chars`.
  for (const char c : text) breaks += c == '\r' || c == '\n';
  const std::uint64_t chars = core::scalar_count(core::trim_end_white_space(text));

  const json* lines = member(info, "lines");
  // With no lines laid out, the text fits only if nothing but white space was asked for.
  if (!lines || !lines->is_array() || lines->empty()) return chars == 0;
  const json& last = lines->back();
  const std::uint64_t e = unsigned_of(member(last, "end")).value_or(0);
  const double baseline = number_of(member(last, "baseline")).value_or(0.0);
  const double descent = number_of(member(last, "descent")).value_or(0.0);
  // The last line's end plus the breaks must reach the end of the text, or some of it was left
  // out. "ab\ncd" has 5 characters and 1 break: an end of 4 passes, an end of 3 does not.
  if (breaks + e < chars) return false;
  // One unit of overshoot is tolerated here and at both sides below.
  if (h + 1 < baseline + descent) return false;
  for (const json& line : *lines) {
    // A line without `x0` skips this test, and one without `x1` is taken to end at 0.
    if (const auto x0 = number_of(member(line, "x0")); x0 && *x0 < -1) return false;
    if (w + 1 < number_of(member(line, "x1")).value_or(0.0)) return false;
  }
  return true;
}

}  // namespace lumara
