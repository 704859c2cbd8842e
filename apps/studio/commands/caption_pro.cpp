/*
 * Turns what a person does with generated captions into brand memory entries and rule proposals. A
 * draft is logged as pending, and either a newer draft on the same subject or the queued caption
 * settles it. An edited caption goes on to propose_rules, which compares the recent edits. The log
 * and the memory use the personal scope, while proposals go to the selected brand's book if there
 * is one. Without a personal scope nothing is recorded.
 */
#include "commands/caption_pro.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "brand/diff.hpp"
#include "brand/text.hpp"
#include "context/brand_book.hpp"
#include "context/cloud_context.hpp"
#include "core/text.hpp"
#include "workspace/brand_memory.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

constexpr std::string_view kCaptionPurpose = "caption";
// Both windows are in seconds: a new draft looks back one hour and a queued caption one day, so a
// caption queued two days after its draft finds no suggestion.
constexpr std::int64_t kDropWindow = 3600;
constexpr std::int64_t kMatchWindow = 86400;
constexpr std::int64_t kRuleDays = 30;

void remember(const workspace::Workspace& ws, std::string_view scope, std::string_view kind, std::string_view tag,
              std::string_view text, std::string_view detail) {
  (void)workspace::remember_brand_fact(
      ws, scope, workspace::BrandFact{std::string(kind), std::string(tag), std::string(text), std::string(detail), {}, {}});
}

// Takes at most n words and leaves no sign of the rest: three words with n = 2 give two words and
// one separator.
std::string join_first(const std::vector<std::string>& words, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < words.size() && i < n; ++i) {
    if (i) out += "، ";
    out += words[i];
  }
  return out;
}

// "حذف: …", "افزودن: …" and "شکلک: {} ← {}", each when it applies, joined by " — ".
std::string edit_summary(const brand::TextDiff& diff) {
  std::vector<std::string> parts;
  if (!diff.removed.empty()) parts.push_back("حذف: " + join_first(diff.removed, 8));
  if (!diff.added.empty()) parts.push_back("افزودن: " + join_first(diff.added, 8));
  // Compares counts only, so one emoji swapped for another adds nothing to the summary.
  if (diff.generated_emoji != diff.edited_emoji)
    parts.push_back("شکلک: " + std::to_string(diff.generated_emoji) + " ← " + std::to_string(diff.edited_emoji));
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += " — ";
    out += parts[i];
  }
  return clip_text(out, 300);
}

// The brand book rules that the recent edits of the person's captions agree on, as proposals.
void propose_rules(const workspace::Workspace& ws, std::string_view personal) {
  // The edits are read from the personal scope, but the proposals belong to the brand; the
  // personal scope stands in only when no brand scope is found.
  auto shared = current_brand_scope(ws);
  const std::string target = shared ? *shared : std::string(personal);
  auto edited = workspace::edited_writings(ws, personal, kCaptionPurpose, kRuleDays);
  if (!edited) return;
  std::vector<brand::TextDiff> diffs;
  diffs.reserve(edited->size());
  for (const auto& row : *edited) diffs.push_back(brand::diff_texts(row.generated, row.final_text));
  // Keys of guidance already dealt with for this target. A missing or unreadable setting counts as
  // none.
  std::vector<std::string> seen;
  if (auto stored = workspace::get_setting<std::vector<std::string>>(ws, "brand_rule_seen:" + target);
      stored && *stored)
    seen = std::move(**stored);
  const brand::BrandBook book = brand_book_or_default(ws, target);
  for (const brand::WritingGuidance& g : brand::writing_guidance(diffs)) {
    if (std::find(seen.begin(), seen.end(), g.key) != seen.end()) continue;
    // Compares whole texts exactly, so a rule the person has reworded in the book does not hold
    // its old sentence back.
    if (std::any_of(book.rules.begin(), book.rules.end(), [&](const brand::Rule& r) { return r.text == g.sentence; }))
      continue;
    (void)add_rule_proposal(ws, target, g.purpose, g.sentence, "learned", g.key);
  }
}

}  // namespace

std::string caption_fingerprint(std::string_view text) {
  // Text without words leaves this start value untouched and gives "scbf29ce484222325".
  std::uint64_t hash = 0xcbf29ce484222325ull;
  const auto feed = [&](unsigned char byte) {
    // XOR comes before the multiplication; the other order is a different hash and would change
    // the keys. The product wraps at 64 bits, as unsigned arithmetic does.
    hash ^= byte;
    hash *= 0x100000001b3ull;
  };
  for (std::string_view word : core::split_white_space(text)) {
    if (word.empty()) continue;
    for (char c : brand::fold_for_match(word)) feed(static_cast<unsigned char>(c));
    // The closing space keeps "ab c" and "a bc" apart.
    feed(0x20);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // The lowest digit comes first and each next one goes in front: 0x1af yields f, a, 1 and so
  // "1af". The loop body runs once even for zero, which gives "0".
  do {
    hex.insert(hex.begin(), kDigits[hash & 0xF]);
    hash >>= 4;
  } while (hash != 0);
  return "s" + hex;
}

void record_caption_draft(const workspace::Workspace& ws, std::string_view network, std::string_view format,
                          std::string_view subject_key, std::string_view generated) {
  auto scope = personal_scope_key(ws);
  if (!scope) return;
  // Has to run before the new draft is logged, or the draft would match its own network, format
  // and subject and be dropped at once.
  if (auto pending = workspace::pending_writings(ws, *scope, kCaptionPurpose, kDropWindow)) {
    for (const auto& row : *pending) {
      if (row.network != network || row.format != format || row.product_id != subject_key) continue;
      auto dropped = workspace::set_writing_outcome(ws, *scope, row.id, "", "dropped");
      // Remembered as rejected only when the log reports the outcome as set.
      if (dropped && *dropped) remember(ws, *scope, "rejected_caption", row.format, row.generated, "");
    }
  }
  (void)workspace::log_writing(ws, *scope, kCaptionPurpose, network, format, subject_key, generated);
}

void learn_caption_outcome(const workspace::Workspace& ws, std::string_view network, std::string_view format,
                           std::string_view caption) {
  const std::string_view text = core::trim_white_space(caption);
  if (text.empty()) return;
  auto scope = personal_scope_key(ws);
  if (!scope) return;
  std::vector<workspace::WritingLogEntry> pending;
  // A failed read leaves the list empty, and the caption is then treated as one without a
  // suggestion.
  if (auto read = workspace::pending_writings(ws, *scope, kCaptionPurpose, kMatchWindow)) pending = std::move(*read);

  // The best score of at least 0.5 wins; on a tie the older suggestion (later in the list) does.
  const workspace::WritingLogEntry* best = nullptr;
  double best_score = 0.5;
  for (const auto& row : pending) {
    if (row.network != network) continue;
    // The same format adds 0.01, which settles near ties: 0.70 with it beats 0.70 without, but
    // loses to 0.72. It can also lift 0.495 over the threshold.
    const double score = brand::word_similarity(row.generated, text) + (row.format == format ? 0.01 : 0.0);
    if (score >= best_score) {
      // Points into pending, which must not change from here on.
      best = &row;
      best_score = score;
    }
  }
  // No suggestion is close enough, so no log row is settled and no rules are drawn, but the
  // wording still counts as approved.
  if (!best) {
    remember(ws, *scope, "approved_caption", format, text, "");
    return;
  }
  if (brand::same_wording(best->generated, text)) {
    (void)workspace::set_writing_outcome(ws, *scope, best->id, text, "approved");
    remember(ws, *scope, "approved_caption", format, text, "");
    return;
  }
  const brand::TextDiff diff = brand::diff_texts(best->generated, text);
  (void)workspace::set_writing_outcome(ws, *scope, best->id, text, "edited");
  remember(ws, *scope, "edited_caption", format, text, edit_summary(diff));
  // The edited text is kept a second time as an approved example, because it is the wording the
  // person queued.
  remember(ws, *scope, "approved_caption", format, text, "");
  // Runs after the outcome is written, so this edit is among those it reads from the log.
  propose_rules(ws, *scope);
}

}  // namespace studio
