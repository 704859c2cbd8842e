/*
 * Learns from the captions a person posts, and drives the caption writer by building its prompt
 * and parsing its answer. record_caption_draft logs a suggestion as pending; learn_caption_outcome
 * later pairs a posted caption with one, marks it approved or edited, and may propose brand book
 * rules from the edits. For the writer, caption_limits feeds both prompt and parser, so both need
 * the same format row; caption_seo_issues then lists what the parsed variants miss. Learning is
 * best effort: results of its writes are dropped and its entry points return nothing.
 */
#include "context/posts/caption_pro.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "brand/diff.hpp"
#include "brand/text.hpp"
#include "context/brand/brand_book.hpp"
#include "context/brand/brand_label.hpp"
#include "context/common/cloud_context.hpp"
#include "json/engine.hpp"
#include "core/text.hpp"
#include "workspace/brand_memory.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

constexpr std::string_view kCaptionPurpose = "caption";
// A new draft replaces only suggestions from the shorter window, while a posted caption is matched
// against those from the longer one.
constexpr std::int64_t kDropWindow = 3600;
constexpr std::int64_t kMatchWindow = 86400;
constexpr std::int64_t kRuleDays = 30;

void remember(const workspace::Workspace& ws, std::string_view scope, std::string_view kind, std::string_view tag,
              std::string_view text, std::string_view detail) {
  (void)workspace::remember_brand_fact(ws, scope, new_memory_item(kind, {tag, text}, detail));
}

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
  // Only the numbers of emoji are compared, so replacing one emoji with another adds no part.
  if (diff.generated_emoji != diff.edited_emoji)
    parts.push_back("شکلک: " + std::to_string(diff.generated_emoji) + " ← " + std::to_string(diff.edited_emoji));
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += " — ";
    out += parts[i];
  }
  // Together with the cap of eight words a side, this keeps the stored detail short even when a
  // caption was rewritten from end to end.
  return clip_text(out, 300);
}

// The brand book rules that the recent edits of the person's captions agree on, as proposals.
void propose_rules(const workspace::Workspace& ws, std::string_view personal) {
  auto shared = current_brand_scope(ws);
  // The edits are read from the personal scope, but the proposals go to the shared brand scope
  // when there is one; the personal scope takes them only otherwise.
  const std::string target = shared ? *shared : std::string(personal);
  auto edited = workspace::edited_writings(ws, personal, kCaptionPurpose, kRuleDays);
  if (!edited) return;
  std::vector<brand::TextDiff> diffs;
  diffs.reserve(edited->size());
  for (const auto& row : *edited) diffs.push_back(brand::diff_texts(row.generated, row.final_text));
  std::vector<std::string> seen;
  // A setting that is absent or can't be read leaves the list empty, and then only the brand book
  // itself holds a proposal back.
  if (auto stored = workspace::get_setting<std::vector<std::string>>(ws, "brand_rule_seen:" + target);
      stored && *stored)
    seen = std::move(**stored);
  const brand::BrandBook book = brand_book_or_default(ws, target);
  for (const brand::WritingGuidance& g : brand::writing_guidance(diffs)) {
    // Two filters keep a rule from being proposed again: its key is listed as seen for this
    // target, or the book already holds exactly the same sentence.
    if (std::find(seen.begin(), seen.end(), g.key) != seen.end()) continue;
    if (std::any_of(book.rules.begin(), book.rules.end(), [&](const brand::Rule& r) { return r.text == g.sentence; }))
      continue;
    (void)add_rule_proposal(ws, target, g.purpose, g.sentence, "learned", g.key);
  }
}

}  // namespace

// A 64-bit FNV-1a hash over the folded words, so texts that differ only in spacing, or in what the
// folding removes, get the same fingerprint. An empty text feeds nothing and gives
// "scbf29ce484222325". Any change to the folding or the constants changes the fingerprints.
std::string caption_fingerprint(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  // The byte is unsigned because a negative char, common in UTF-8 text, would be sign-extended and
  // disturb the upper bits of the hash as well.
  const auto feed = [&](unsigned char byte) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  };
  for (std::string_view word : core::split_white_space(text)) {
    if (word.empty()) continue;
    for (char c : brand::fold_for_match(word)) feed(static_cast<unsigned char>(c));
    // The space closes each word, so "ab c" and "a bc" feed different bytes.
    feed(0x20);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Takes the lowest digit first and puts each in front. The body runs at least once, so a hash of
  // zero gives "0"; there is no padding, so the length can vary.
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
  // Earlier pending suggestions for the same network, format and subject give way to the new one.
  // This must run before the new draft is logged, or the draft could be found pending and dropped
  // at once.
  if (auto pending = workspace::pending_writings(ws, *scope, kCaptionPurpose, kDropWindow)) {
    for (const auto& row : *pending) {
      if (row.network != network || row.format != format || row.product_id != subject_key) continue;
      auto dropped = workspace::set_writing_outcome(ws, *scope, row.id, "", "dropped");
      // Filed as rejected only when the update reports that it took effect.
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
  // If the read fails the list stays empty, and the caption is then filed as approved like one
  // that matches no suggestion.
  if (auto read = workspace::pending_writings(ws, *scope, kCaptionPurpose, kMatchWindow)) pending = std::move(*read);

  // The best score of at least 0.5 wins; on a tie the older suggestion (later in the list) does.
  const workspace::WritingLogEntry* best = nullptr;
  // The starting score is also the threshold. The small bonus for the same format decides near
  // ties: 0.80 with the format beats 0.805 without it. It counts towards the threshold too, so
  // 0.495 with the same format passes.
  double best_score = 0.5;
  for (const auto& row : pending) {
    if (row.network != network) continue;
    const double score = brand::word_similarity(row.generated, text) + (row.format == format ? 0.01 : 0.0);
    if (score >= best_score) {
      best = &row;
      best_score = score;
    }
  }
  // No suggestion comes close enough, so no log entry is touched, but the text still counts as
  // wording the person approves.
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
  // An edited caption is filed twice: once with a summary of what was changed, and once as
  // approved wording, since it is what the person chose to post.
  remember(ws, *scope, "edited_caption", format, text, edit_summary(diff));
  remember(ws, *scope, "approved_caption", format, text, "");
  // Runs after the outcome is stored as edited, so that this edit can be among those the rules are
  // drawn from.
  propose_rules(ws, *scope);
}


// ---- the caption writer

namespace {

// These three types hold the model's JSON before any cleaning. Their fields are all defaulted and
// unknown keys are skipped, so a partial answer still parses; parse_caption_answer decides what is
// usable.
struct RawGroups {
  std::vector<std::string> brand;
  std::vector<std::string> category;
  std::vector<std::string> search;
};
struct RawVariant {
  std::string angle;
  std::string hook;
  std::string body;
  std::string cta;
  RawGroups hashtags;
};
struct RawAnswer {
  std::string keyword;
  std::string alt_text;
  std::vector<RawVariant> variants;
};

}  // namespace
}  // namespace studio

// The studio namespace is closed above because a template may be specialised only in a namespace
// that encloses it. The three descriptions must stand before the from_text call that uses them.
template <>
struct pjson::Describe<studio::RawGroups> {
  using T = studio::RawGroups;
  static constexpr auto desc = pjson::record<T>(
      "RawGroups", pjson::Unknown::Skip, pjson::fld<&T::brand>("brand", pjson::defaulted),
      pjson::fld<&T::category>("category", pjson::defaulted), pjson::fld<&T::search>("search", pjson::defaulted));
};
template <>
struct pjson::Describe<studio::RawVariant> {
  using T = studio::RawVariant;
  static constexpr auto desc = pjson::record<T>(
      "RawVariant", pjson::Unknown::Skip, pjson::fld<&T::angle>("angle", pjson::defaulted),
      pjson::fld<&T::hook>("hook", pjson::defaulted), pjson::fld<&T::body>("body", pjson::defaulted),
      pjson::fld<&T::cta>("cta", pjson::defaulted), pjson::fld<&T::hashtags>("hashtags", pjson::defaulted));
};
template <>
struct pjson::Describe<studio::RawAnswer> {
  using T = studio::RawAnswer;
  static constexpr auto desc = pjson::record<T>(
      "RawAnswer", pjson::Unknown::Skip, pjson::fld<&T::keyword>("keyword", pjson::defaulted),
      pjson::fld<&T::alt_text>("alt_text", pjson::defaulted), pjson::fld<&T::variants>("variants", pjson::defaulted));
};

namespace studio {
namespace {

// In the order in which the prompt asks for the variants; parse_caption_answer picks a fallback
// name by position, so the two orders must stay in step.
constexpr std::array<std::string_view, 3> kAngles = {"benefit", "story", "question"};

// No goal and an unknown goal both fall through to the last sentence, which introduces a new
// product or service.
std::string_view goal_description(const std::optional<std::string>& goal) {
  const std::string_view g = goal ? std::string_view(*goal) : std::string_view();
  if (g == "sell") return "فروش مستقیم: فایدهٔ اصلی برای مشتری، دلیل خرید و فراخوان روشن برای خرید";
  if (g == "offer")
    return "اطلاع‌رسانی یک پیشنهاد یا تخفیف؛ فقط اگر قیمت یا درصد در اطلاعات کاربر آمده، وگرنه از آن حرف نزن";
  if (g == "awareness") return "آشنایی با برند: داستان، ارزش‌ها و چیزی که برند را متمایز می‌کند";
  if (g == "engage") return "گفتگو با مخاطب: یک پرسش یا دعوت به نظر دادن که جواب دادنش آسان باشد";
  return "معرفی یک محصول یا خدمت تازه: چه هست، برای که، چرا ارزش دیدن دارد";
}

std::string quoted_list(const std::vector<std::string>& items, std::size_t from) {
  // The start is held to the list's size, so a start past the end gives an empty string instead of
  // an iterator out of range.
  const std::vector<std::string> quoted = format_guillemet_list(
      std::vector<std::string>(items.begin() + static_cast<std::ptrdiff_t>(std::min(from, items.size())), items.end()));
  std::string out;
  for (std::size_t i = 0; i < quoted.size(); ++i) out += (i ? "، " : "") + quoted[i];
  return out;
}

std::string first_chars(std::string_view text, std::size_t n) { return std::string(core::truncate_scalars(text, n)); }

}  // namespace

CaptionLimits caption_limits(const brand::PlatformFormat& row) {
  CaptionLimits l;
  // A fold from 1 to 124 is used as it is; zero and anything larger give 125.
  l.hook = row.fold >= 1 && row.fold <= 124 ? row.fold : 125;
  // A row with zero hashtags isn't taken as a ban: it gives room for 8. Other values are capped,
  // so 30 becomes 15.
  l.hashtag_room = row.hashtags == 0 ? 8 : std::min<std::uint32_t>(row.hashtags, 15);
  if (const auto limit = brand::format_text_limit(row); limit && *limit > 0) {
    // Widened to 64 bits so that 11 * L can't wrap for a large limit. Without a positive limit the
    // body range stays unset, and neither the prompt nor the issue list speaks of length.
    const std::uint64_t L = *limit;
    // Above 500 the upper end is 55% of the limit, at most 1300, and the lower end half of that:
    // 2200 gives 605 to 1210. Up to 500 the range is 40% to 90%: 280 gives 112 to 252.
    if (L > 500) {
      const auto most = static_cast<std::uint32_t>(std::min<std::uint64_t>(11 * L / 20, 1300));
      l.body = std::array<std::uint32_t, 2>{most / 2, most};
    } else {
      l.body = std::array<std::uint32_t, 2>{static_cast<std::uint32_t>(2 * L / 5), static_cast<std::uint32_t>(9 * L / 10)};
    }
  }
  return l;
}

// Line breaks count as white space too, so a hook or keyword that passes through here comes out as
// a single line without spaces at its ends.
std::string collapse_spaces(std::string_view text) {
  std::string out;
  for (std::string_view word : core::split_white_space(text)) {
    if (word.empty()) continue;
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::vector<std::string> caption_keywords(const std::vector<std::string>& keywords) {
  std::vector<std::string> out;
  for (const std::string& k : keywords) {
    // Cut before the comparison, so phrases that differ only after their 40th character count as
    // one. Empty and repeated entries don't use up the five places.
    std::string cleaned = first_chars(collapse_spaces(k), 40);
    if (cleaned.empty() || std::find(out.begin(), out.end(), cleaned) != out.end()) continue;
    out.push_back(std::move(cleaned));
    if (out.size() == 5) break;
  }
  return out;
}

std::vector<std::string> format_guillemet_list(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const std::string& item : items) out.push_back("«" + item + "»");
  return out;
}

// Turns loose text into the part of a hashtag after the sign: "# summer sale!" loses its sign,
// becomes "summer_sale!" and ends as "summer_sale". A tag made only of punctuation comes out
// empty, which the caller must test for.
std::string clean_hashtag_body(std::string_view tag) {
  std::string_view t = core::trim_white_space(tag);
  while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  std::string joined;
  for (std::string_view piece : core::split_white_space(t)) {
    if (piece.empty()) continue;
    if (!joined.empty()) joined += '_';
    joined += piece;
  }
  std::string out;
  for (std::size_t pos = 0; pos < joined.size();) {
    const std::size_t start = pos;
    const char32_t c = core::next_scalar(joined, pos);
    // U+200C is the zero-width non-joiner, which Persian spelling uses inside words, so it must
    // survive. Copying the bytes from start to pos keeps each UTF-8 character whole.
    if (c == U'_' || c == 0x200C || core::is_alphanumeric(c)) out.append(joined, start, pos - start);
  }
  return out;
}

CaptionPrompt caption_writer_prompt(const Brand& brand, const brand::PlatformFormat& row, std::string_view brief,
                                    const std::optional<std::string>& goal, const std::vector<std::string>& keywords) {
  const CaptionLimits limits = caption_limits(row);
  std::string s;
  s += "تو یک بازاریاب و نویسندهٔ حرفه‌ای شبکه‌های اجتماعی هستی و برای برند «" + brand.name +
       "» به فارسی روان و طبیعی می‌نویسی.\n";
  s += "قواعد قطعی:\n";
  s += "- فقط از اطلاعاتی که کاربر داده استفاده کن؛ هیچ قیمت، عدد، درصد تخفیف، تاریخ، ضمانت یا ادعایی را که در آن نیست ننویس.\n";
  s += "- رنگ را فقط با نام پایه بگو (مثل «بژ» یا «مشکی»)، نه فهرست سایه‌ها مثل «بژ کرم، بژ طوسی، کرم روشن»؛ حداکثر سه رنگ.\n";
  s += "- اگر در اطلاعات چیزی مردد آمده (مثل «مانتو یا کت»)، یکی را حدس نزن و هر دو را هم ننویس؛ نام ثبت‌شدهٔ محصول یا نام کلی‌تر را به کار ببر.\n";
  s += "- دربارهٔ خود محصول بنویس، نه دربارهٔ عکس‌هایش: از «نمای نزدیک»، «نمای کامل»، «تصویر» و «عکس» حرف نزن.\n";
  s += brand_policy_lines(brand);
  s += "هدف پست: " + std::string(goal_description(goal)) + ".\n";
  s += "ساختار هر نسخه: «قلاب» یک جمله است که خواننده را نگه می‌دارد و حداکثر " + std::to_string(limits.hook) +
       " نویسه؛ بعد فایدهٔ اصلی برای مشتری؛ بعد دو یا سه ویژگی واقعی از اطلاعات کاربر؛ در پایان یک فراخوان روشن و کوتاه (cta) که با هدف پست جور باشد.\n";
  // The range covers the hook, body and call to action without the hashtags, the same stretch that
  // parse_caption_answer measures as body_chars.
  if (limits.body)
    s += "طول متن بدنه (قلاب و فایده و ویژگی‌ها و فراخوان، بدون هشتگ) بین " + std::to_string((*limits.body)[0]) + " و " +
         std::to_string((*limits.body)[1]) + " نویسه باشد؛ کوتاه‌نویسی بی‌دلیل ممنوع است.\n";
  // The first keyword is the main one and belongs in the hook; the others, from index 1, need only
  // appear in the text. With none given, the model is told to choose one and return it in the
  // keyword field.
  if (!keywords.empty()) {
    s += "کلیدواژهٔ اصلی «" + keywords.front() + "» باید در همان قلاب، طبیعی و بدون تکرار اجباری، بیاید";
    if (keywords.size() > 1) s += "؛ این‌ها را هم در متن به‌طور طبیعی بیاور: " + quoted_list(keywords, 1);
    s += ".\n";
  } else {
    s += "یک کلیدواژهٔ اصلی که مشتری جست‌وجو می‌کند از موضوع انتخاب کن و در قلاب بیاور (در فیلد keyword بنویس).\n";
  }
  s += "هشتگ‌ها در سه گروه: brand (نام برند یا کمپین؛ یکی یا دو تا)، category (دستهٔ محصول)، search (عبارت‌هایی که مشتری جست‌وجو می‌کند)؛ جمعاً حداکثر " +
       std::to_string(limits.hashtag_room) + " هشتگ، بدون تکرار و بدون فاصله داخل هشتگ.\n";
  s += "alt_text: یک جملهٔ توصیفی دربارهٔ خود محصول برای کسانی که تصویر را نمی‌بینند و برای جست‌وجوی تصویر، حداکثر 120 نویسه، بدون ادعا و بدون قیمت.\n";
  s += "سه نسخه با سه زاویهٔ متفاوت بنویس به همین ترتیب: benefit (فایده‌محور)، story (داستانی و احساسی)، question (پرسشی و تعاملی). هر سه از همان اطلاعات می‌آیند و هیچ‌کدام چیزی اضافه نمی‌کنند.\n";
  // The keys must match the names in the Describe records above: a key renamed only here would be
  // skipped as unknown and its field left empty.
  s += "خروجی فقط یک شیء JSON معتبر باشد، بدون توضیح و بدون ```: "
       R"({"keyword":"...","alt_text":"...","variants":[{"angle":"benefit","hook":"...","body":"...","cta":"...","hashtags":{"brand":["#..."],"category":["#..."],"search":["#..."]}}]})"
       "\n";
  // The parser puts the hook in front of the body itself, so a body that repeated it would show it
  // twice.
  s += "body بخشی است که بعد از قلاب می‌آید (قلاب را در آن تکرار نکن).\n";
  std::string user = "برای «" + row.label_fa + "» کپشن بنویس. موضوع و اطلاعات پست به گفتهٔ کاربر: «" + std::string(brief) + "»";
  return {std::move(s), std::move(user)};
}

std::optional<ParsedCaption> parse_caption_answer(std::string_view answer, const brand::PlatformFormat& row,
                                                  const std::optional<std::string>& first_keyword) {
  // Cutting from the first opening brace to the last closing one drops a code fence or remarks
  // that the model put around the JSON in spite of the prompt.
  const std::size_t open = answer.find('{');
  const std::size_t close = answer.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  auto raw = pjson::from_text<RawAnswer>(answer.substr(open, close - open + 1));
  if (!raw) return std::nullopt;
  const CaptionLimits limits = caption_limits(row);
  ParsedCaption out;
  // A keyword given by the caller outranks the one the model names.
  out.keyword = first_keyword ? *first_keyword : first_chars(collapse_spaces(raw->keyword), 40);
  // Looking at three variants at most also keeps the index into kAngles below in range, since
  // fewer than three have been kept whenever it is read.
  const std::size_t looked = std::min<std::size_t>(raw->variants.size(), 3);
  for (std::size_t i = 0; i < looked; ++i) {
    const RawVariant& v = raw->variants[i];
    const std::string hook = collapse_spaces(v.hook);
    // Without a hook a variant is dropped whole; the others are still used.
    if (hook.empty()) continue;
    const std::string body(core::trim_white_space(v.body));
    const std::string cta = collapse_spaces(v.cta);
    std::vector<std::string> tags;
    const std::array<const std::vector<std::string>*, 3> groups = {&v.hashtags.brand, &v.hashtags.category,
                                                                   &v.hashtags.search};
    const std::size_t longest = std::max({groups[0]->size(), groups[1]->size(), groups[2]->size()});
    // The groups take turns, so a long one can't use up the room alone. With brand a and b,
    // category c, search d and e and room for 4, the order is a, c, d, b.
    for (std::size_t k = 0; k < longest && tags.size() < limits.hashtag_room; ++k) {
      for (const auto* group : groups) {
        if (k >= group->size() || tags.size() >= limits.hashtag_room) continue;
        const std::string cleaned = clean_hashtag_body((*group)[k]);
        // A tag that is skipped here, or below as a repeat, takes no room, so later ones can still
        // fill it.
        if (cleaned.empty() || core::scalar_count(cleaned) > 40) continue;
        std::string tag = "#" + cleaned;
        if (std::find(tags.begin(), tags.end(), tag) != tags.end()) continue;
        tags.push_back(std::move(tag));
      }
    }
    std::string text = hook;
    for (const std::string* part : {&body, &cta})
      if (!part->empty()) text += "\n\n" + *part;
    // Measured before the hashtags are added, because the target range leaves them out; the blank
    // lines between the parts are counted.
    const auto body_chars = static_cast<std::uint32_t>(core::scalar_count(text));
    if (!tags.empty()) {
      text += "\n\n";
      for (std::size_t k = 0; k < tags.size(); ++k) text += (k ? " " : "") + tags[k];
    }
    const bool known = std::find(kAngles.begin(), kAngles.end(), v.angle) != kAngles.end();
    // An unknown angle is named by its place among the kept variants, not in the answer: if the
    // first was dropped for lack of a hook, the second becomes "benefit".
    const std::string angle = known ? v.angle : std::string(kAngles[out.variants.size()]);
    CaptionSeo seo;
    seo.keyword = out.keyword;
    // Set only when there is a keyword to look for. The search is exact, so another letter case or
    // spelling counts as absent.
    if (!out.keyword.empty()) seo.keyword_in_first_line = hook.find(out.keyword) != std::string::npos;
    seo.hook_chars = static_cast<std::uint32_t>(core::scalar_count(hook));
    seo.hook_limit = limits.hook;
    seo.hashtags = static_cast<std::uint32_t>(tags.size());
    seo.hashtag_room = limits.hashtag_room;
    seo.target = limits.body;
    seo.body_chars = body_chars;
    // The counts for seo are taken above because text and tags are moved away here. Both lists
    // grow together, so the same index in each means the same variant.
    out.variants.push_back(CaptionVariant{angle, std::move(text), hook, std::move(tags)});
    out.seo.push_back(std::move(seo));
  }
  // An answer in which no variant has a hook ends like one that doesn't parse, with no result at
  // all.
  if (out.variants.empty()) return std::nullopt;
  out.alt_text = first_chars(collapse_spaces(raw->alt_text), 120);
  return out;
}

// Writes one English line for each shortfall, naming the variant by its place among the kept ones,
// counted from 1. An empty list means that none of the three tests found anything.
std::vector<std::string> caption_seo_issues(const ParsedCaption& parsed) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < parsed.seo.size(); ++i) {
    const CaptionSeo& s = parsed.seo[i];
    const std::string n = std::to_string(i + 1);
    if (s.hook_chars > s.hook_limit)
      lines.push_back("variant " + n + ": the hook is " + std::to_string(s.hook_chars) + " characters; it must be at most " +
                      std::to_string(s.hook_limit) + " so the whole hook shows before «more»");
    if (s.keyword_in_first_line == false)
      lines.push_back("variant " + n + ": the main keyword «" + s.keyword + "» must be inside the hook (first line)");
    // Allows 40 characters of slack below the minimum: with a minimum of 112, a text of 72 passes
    // and one of 71 is reported. The sum is taken in 64 bits so it can't wrap, and the upper end
    // of the range isn't tested.
    if (s.target && std::uint64_t{s.body_chars} + 40 < (*s.target)[0])
      lines.push_back("variant " + n + ": the text is " + std::to_string(s.body_chars) + " characters; write at least " +
                      std::to_string((*s.target)[0]) + " (facts only, no padding)");
  }
  return lines;
}

}  // namespace studio
