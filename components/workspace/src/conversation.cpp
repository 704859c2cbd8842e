/*
 * Shapes conversation text to fit character limits: it normalises and clips single strings,
 * condenses turns into a one-line summary, and renders a stored conversation as Persian text.
 * Lengths are counted in Unicode scalars, not bytes, so a cut cannot split a character. When space
 * runs out, the summary and the rendered turns both give up the oldest material first.
 */
#include "workspace/conversation.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace workspace {
namespace {

constexpr std::string_view kSeparator = " | ";
constexpr std::size_t kAccountTurnsMax = 6;
constexpr std::size_t kAccountCharsMax = 1500;

// The last `n` characters of valid UTF-8 text.
std::string_view last_chars(std::string_view s, std::size_t n) {
  const std::size_t total = core::scalar_count(s);
  if (total <= n) return s;
  std::size_t pos = 0;
  // Skips forward from the start, since UTF-8 characters vary in width: for "abcde" and n = 3 it
  // steps over two and returns "cde".
  for (std::size_t skip = total - n; skip > 0; --skip) core::next_scalar(s, pos);
  return s.substr(pos);
}

}  // namespace

std::string clip_conversation_text(std::string_view text, std::size_t max) {
  std::string joined;
  joined.reserve(text.size());
  // Runs of white space, line breaks included, become one space and the ends are trimmed, so the
  // limit is spent on visible text.
  for (const auto piece : core::split_white_space(text)) {
    if (!joined.empty()) joined.push_back(' ');
    joined += piece;
  }
  return std::string(core::truncate_scalars(joined, max));
}

// Appends each turn to the summary, oldest first: "old" with request "add" and intent "x" gives
// "old | «add» ← x".
std::string fold_turns(std::string_view summary, const std::vector<Turn>& turns, std::size_t max) {
  std::string out;
  const auto trimmed = core::trim_white_space(summary);
  if (!trimmed.empty()) out += trimmed;
  for (const auto& turn : turns) {
    if (!out.empty()) out += kSeparator;
    out += "\u00AB";
    out += turn.request;
    out += "\u00BB \u2190 ";
    out += turn.intent;
  }
  if (core::scalar_count(out) <= max) return out;
  const auto tail = last_chars(out, max);
  // The tail may begin inside an entry, so everything through its first separator is dropped. With
  // max 10, "aaaa | bbbb | cc" has the tail " bbbb | cc" and yields "cc". Without a separator the
  // bare tail is kept.
  const auto cut = tail.find(kSeparator);
  if (cut == std::string_view::npos) return std::string(tail);
  return std::string(tail.substr(cut + kSeparator.size()));
}

std::string plan_conversation_text(const PlanConversation& conversation) {
  std::vector<std::string> taken;
  std::size_t total = 0;
  const auto& turns = conversation.turns;
  for (auto it = turns.rbegin(); it != turns.rend() && taken.size() < kAccountTurnsMax; ++it) {
    std::string line = "\u06A9\u0627\u0631\u0628\u0631: \u00AB";  // "User: «"
    line += it->request;
    line += "\u00BB \u2014 \u0628\u0631\u0646\u0627\u0645\u0647: ";  // "» — plan: "
    line += it->intent;
    total += core::scalar_count(line);
    // The newest turn is taken even when it alone exceeds the limit. Lines of 900, 500 and 200
    // characters total 1600 at the third, which is left out.
    if (!taken.empty() && total > kAccountCharsMax) break;
    taken.push_back(std::move(line));
  }
  // Turns were gathered newest first; reversing restores reading order.
  std::reverse(taken.begin(), taken.end());

  std::string out;
  const auto summary = core::trim_white_space(conversation.summary);
  if (!summary.empty()) {
    // "Summary of earlier conversations: "
    out += "\u062E\u0644\u0627\u0635\u0647\u0654 \u06AF\u0641\u062A\u06AF\u0648\u0647\u0627\u06CC "
           "\u067E\u06CC\u0634\u06CC\u0646: ";
    out += summary;
  }
  if (!taken.empty()) {
    if (!out.empty()) out += '\n';
    out += "\u0646\u0648\u0628\u062A\u200C\u0647\u0627\u06CC \u0627\u062E\u06CC\u0631:\n";  // "Recent turns:"
    for (std::size_t i = 0; i < taken.size(); ++i) {
      if (i) out += '\n';
      out += taken[i];
    }
  }
  return out;
}

}  // namespace workspace
