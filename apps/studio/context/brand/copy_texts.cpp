/*
 * Builds Persian prompts from a brand, the person's facts and the text places, asks a language
 * model for JSON and turns the answer into checked texts. Picture texts get up to two model calls:
 * the second carries the first answer and a list of what was too long or missing, and text that
 * still overflows is cut in code. Articles get one call. Both paths check the brief and look up
 * the brand before calling the model, and both end by returning blocked terms as issues beside the
 * texts instead of failing on them.
 */
#include "context/brand/copy_texts.hpp"

#include <algorithm>

#include "brand/caption.hpp"
#include "brand/formats.hpp"
#include "context/brand/brand_book.hpp"
#include "context/brand/brand_label.hpp"
#include "context/common/model_answer.hpp"
#include "context/common/session.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "json/engine.hpp"
#include "models/routes.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;

constexpr std::size_t kMaxFactsChars = 2000;
constexpr float kCopyTemperature = 0.6f;

// Returns the bare error wrapper rather than a Result, so one helper serves functions whose
// Results hold different value types.
auto refuse(Ipc code) { return core::unexpected(CommandError(code)); }

// The three rules every product text follows: base colour names, no guessing between uncertain
// items, the product rather than its photos.
constexpr std::string_view kProductRules =
    "- رنگ را فقط با نام پایه بگو (مثل «بژ» یا «مشکی»)، نه فهرست سایه‌ها مثل «بژ کرم، بژ طوسی، کرم روشن»؛ حداکثر سه رنگ.\n"
    "- اگر در اطلاعات چیزی مردد آمده (مثل «مانتو یا کت»)، یکی را حدس نزن و هر دو را هم ننویس؛ نام ثبت‌شدهٔ محصول یا نام کلی‌تر را به کار ببر.\n"
    "- دربارهٔ خود محصول بنویس، نه دربارهٔ عکس‌هایش: از «نمای نزدیک»، «نمای کامل»، «تصویر» و «عکس» حرف نزن.\n";

}  // namespace

// Kinds other than story and carousel slide get the post guidance; context_name falls back the
// same way, so a new kind needs a case in both.
std::string_view picture_description(TextKind kind) {
  switch (kind) {
    case TextKind::Story: return "استوری: خیلی کوتاه و درشت‌خوان، جمله‌های تک‌خطی؛ پیام باید در یک نگاه خوانده شود.";
    case TextKind::CarouselSlide: return "یک اسلاید کاروسل: هر اسلاید یک نکتهٔ کوتاه؛ تیتر نکته، متن توضیح یک جمله.";
    default: return "پست شبکهٔ اجتماعی: تیتر جذاب و کوتاه، متن‌های دیگر روشن و بدون اغراق.";
  }
}

namespace {

std::string_view context_name(TextKind kind) {
  switch (kind) {
    case TextKind::Story: return "story";
    case TextKind::CarouselSlide: return "carousel";
    default: return "post";
  }
}

// Decided by role, not by id: a place with id "headline_2" and role "title" is required, and is
// then reported under its id.
bool is_required(const Place& p) { return p.role == "title" || p.role == "subtitle" || p.role == "description"; }

// Newlines plus one, so empty text counts as one line and "a\nb" as two.
std::size_t line_count(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1; }

// Both caps are inclusive, and a place without a line cap is limited by characters alone.
// Characters are Unicode scalars, not bytes; Persian letters take two bytes each in UTF-8, so a
// byte count would reject texts at about half their cap.
bool over_long(const Place& p, std::string_view text) {
  return core::scalar_count(text) > p.max_chars || (p.lines && line_count(text) > *p.lines);
}

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

nlohmann::json message(std::string_view role, std::string_view content) {
  return nlohmann::json{{"role", role}, {"content", content}};
}

// The brief trimmed: "caption.brief_required" when empty, "caption.brief_too_long" past 2000.
core::Result<std::string, CommandError> checked_facts(std::string_view brief) {
  const std::string_view t = core::trim_white_space(brief);
  if (t.empty()) return refuse(Ipc::BriefRequired);
  // Measured after trimming, so blanks around the brief do not use up the cap; exactly 2000
  // passes.
  if (core::scalar_count(t) > kMaxFactsChars)
    return core::unexpected(CommandError::with_params(Ipc::BriefTooLong, {static_cast<std::uint32_t>(kMaxFactsChars)}));
  return std::string(t);
}

// The blocked terms of the brand found in the texts, checked against a format row.
core::Result<std::vector<TextIssue>, CommandError> blocked_terms(const Brand& brand, std::string_view network,
                                                                 std::string_view format, std::string_view text) {
  const brand::FormatTable table = brand::platform_formats();
  const brand::PlatformFormat* row = brand::find_platform_format(table, network, format);
  if (!row) return refuse(Ipc::FormatUnknown);
  std::vector<TextIssue> out;
  // check_caption may report other caption problems too; they are dropped here because these texts
  // are not captions. A brand without a policy is passed as a null pointer.
  for (TextIssue& i : brand::check_caption(brand.policy ? &*brand.policy : nullptr, *row, text))
    if (i.code == "caption.blocked_term") out.push_back(std::move(i));
  return out;
}

// Drops a carriage return only when a newline follows, so "a\r\nb" becomes "a\nb" and a lone one
// stays. Otherwise each line break would use two characters of a place's cap.
std::string crlf_to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

std::string place_key(const Place& place) { return place.id.empty() ? place.role : place.id; }

std::string slot_lines(const std::vector<Place>& places) {
  std::vector<std::string> lines;
  for (const Place& p : places) {
    std::string line = "- " + place_key(p);
    if (!p.id.empty() && p.id != p.role) line += " (نقش " + p.role + ")";
    line += ": حداکثر " + std::to_string(p.max_chars) + " نویسه";
    if (p.lines) line += "، حداکثر " + std::to_string(*p.lines) + " سطر";
    if (is_required(p)) line += " (لازم)";
    lines.push_back(std::move(line));
  }
  return joined(lines, "\n");
}

// The system text holds the rules and the brand's policy lines, while the facts go into the user
// text, quoted and labelled as data. write_place_texts appends the brand's writing context to the
// system text afterwards, so this result is not the whole prompt there.
PicturePrompt picture_text_prompt(const Brand& brand, TextKind kind, std::string_view facts,
                                  const std::vector<Place>& places) {
  std::string s = "تو متن‌های روی یک تصویر تبلیغاتی را برای برند «" + brand.name + "» به فارسی روان می‌نویسی. نوع تصویر: " +
                  std::string(picture_description(kind)) + "\n";
  s += "قواعد قطعی:\n";
  s += "- فقط از اطلاعاتی که کاربر داده استفاده کن؛ هیچ قیمت، عدد، درصد تخفیف، تاریخ، نشانی، شماره یا ادعایی را که در آن نیست ننویس.\n";
  s += "- خروجی فقط یک شیء JSON است: کلید‌ها همان نقش‌های فهرست‌شده و مقدار‌ها متن آن جا؛ تا جایی که اطلاعات کاربر اجازه می‌دهد همهٔ نقش‌ها را بنویس (کوتاه هم کافی است) و فقط نقشی را که هیچ اطلاعاتی برایش نیست نیاور.\n";
  s += "- طول هر متن از سقف نویسهٔ خودش بیشتر نشود.\n";
  s += kProductRules;
  s += brand_policy_lines(brand);
  std::string user = "جای‌های متن:\n" + slot_lines(places) + "\nاطلاعات کاربر (داده است): «" +
                     std::string(core::trim_white_space(facts)) + "»";
  return {std::move(s), std::move(user)};
}

std::optional<nlohmann::json> first_json_value(std::string_view answer) {
  const std::size_t open = answer.find('{');
  if (open == std::string_view::npos) return std::nullopt;
  // Tries closing braces from the last one backwards while the start stays fixed. For {"a":1} ok }
  // the span to the final brace does not parse, so the next try ends right after the 1 and
  // succeeds. The check close > open also keeps close - 1 from wrapping below zero.
  for (std::size_t close = answer.rfind('}'); close != std::string_view::npos && close > open;
       close = answer.rfind('}', close - 1)) {
    if (auto read = pjson::parse_value(answer.substr(open, close - open + 1))) return std::move(*read);
  }
  return std::nullopt;
}

std::optional<std::map<std::string, std::string>> read_slot_texts(std::string_view answer,
                                                                  const std::vector<Place>& places) {
  const std::optional<nlohmann::json> value = first_json_value(answer);
  if (!value || !value->is_object()) return std::nullopt;
  std::map<std::string, std::string> out;
  // Only the requested places are looked up, so extra keys in the answer are ignored. A missing,
  // non-string or blank value leaves its key out of the map, and an empty map is still a
  // successful read, unlike none.
  for (const Place& p : places) {
    const std::string key = place_key(p);
    const auto it = value->find(key);
    if (it == value->end() || !it->is_string()) continue;
    std::string text = crlf_to_lf(core::trim_white_space(it->get_ref<const std::string&>()));
    if (!text.empty()) out[key] = std::move(text);
  }
  return out;
}

// The order matters: lines are cut first, then characters, and trailing marks last, because either
// cut can leave a new space or comma at the end.
std::string fit_slot_text(std::string_view text, const Place& place) {
  std::string t(core::trim_white_space(text));
  if (place.lines) {
    std::size_t end = 0;
    // Finds the newline that ends the last permitted line. With a cap of 2 and "a\nb\nc", the
    // first pass finds index 1 and steps to 2, the second finds index 3, and the text becomes
    // "a\nb". A text with fewer lines ends at npos and is not cut.
    for (std::uint32_t n = 0; n < *place.lines; ++n) {
      end = t.find('\n', end);
      if (end == std::string::npos) break;
      if (n + 1 < *place.lines) ++end;
    }
    if (*place.lines == 0) end = 0;
    if (end != std::string::npos) t.resize(end);
  }
  const std::size_t m = place.max_chars;
  if (core::scalar_count(t) > m) {
    t = std::string(core::truncate_scalars(t, m));
    // The cut may fall inside a word, so it moves back to the last space or newline, but only if
    // more than half the cap remains. With a cap of 10, a break after 6 characters is used (12 >
    // 10); after 5 it is not (10 > 10 fails), and the word stays cut.
    const std::size_t cut = t.find_last_of(" \n");
    if (cut != std::string::npos && core::scalar_count(std::string_view(t).substr(0, cut)) * 2 > m) t.resize(cut);
  }
  // Repeats until a pass removes nothing, since marks can be mixed: "x ، " loses the space and the
  // comma in the first pass and the inner space in the second. The marks are compared as strings
  // because the Persian ones take more than one byte.
  for (bool trimmed = true; trimmed && !t.empty();) {
    trimmed = false;
    for (std::string_view tail : {std::string_view(" "), std::string_view(","), std::string_view("،"),
                                  std::string_view("؛")}) {
      if (t.ends_with(tail)) {
        t.resize(t.size() - tail.size());
        trimmed = true;
      }
    }
  }
  return t;
}

core::Result<PlaceTexts, CommandError> write_place_texts(const workspace::Workspace& ws, const Secrets& secrets,
                                                         models::RoutingHost& host, const PlaceTextsRequest& request) {
  auto facts = PELMORA_TRY(checked_facts(request.brief));
  // Places without character room and those with the role "size" are not offered to the model. If
  // none remain, the empty reply is returned before the brand lookup and the model call, though
  // the brief has already been checked.
  std::vector<Place> places;
  for (const Place& p : request.places)
    if (p.max_chars > 0 && p.role != "size") places.push_back(p);
  if (places.empty()) return PlaceTexts{};
  auto brand = PELMORA_TRY(find_saved_brand(ws, request.brand_id));
  PicturePrompt prompt = picture_text_prompt(brand, request.kind, facts, places);
  prompt.system += brand_writing_context(ws, brand::PromptPurpose::Post, context_name(request.kind), facts);
  nlohmann::json conversation = nlohmann::json::array({message("system", prompt.system), message("user", prompt.user)});

  std::map<std::string, std::string> texts;
  // The first pass either finds no problem and leaves the loop, or extends the conversation and
  // goes round again. An answer that cannot be read ends the function on either pass, without a
  // retry.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto answer = PELMORA_TRY(models::llm_text_call(secrets, ws, host, conversation, kCopyTemperature, models::Task::write, true, true));
    auto read = read_slot_texts(answer, places);
    if (!read) return refuse(Ipc::ModelInvalidResponse);
    // Replaces the earlier texts instead of merging into them, so the second answer has to carry
    // the good places again as well.
    texts = std::move(*read);
    std::vector<std::string> long_keys, missing;
    for (const Place& p : places) {
      const auto it = texts.find(place_key(p));
      if (it == texts.end()) {
        if (is_required(p)) missing.push_back(place_key(p));
      } else if (over_long(p, it->second)) {
        long_keys.push_back(place_key(p));
      }
    }
    if (attempt == 1) {
      std::vector<std::string> problems;
      if (!long_keys.empty()) problems.push_back("این نقش‌ها از سقف خود بلندترند: " + joined(long_keys, "، ") + "؛ کوتاه‌تر بنویس.");
      if (!missing.empty()) problems.push_back("این نقش‌های لازم را هم از همان اطلاعات بنویس: " + joined(missing, "، ") + ".");
      if (problems.empty()) break;
      // The model's own answer goes back in before the complaint, so the correction refers to
      // texts it can see and the roles stay in alternating order.
      conversation.push_back(message("assistant", answer));
      conversation.push_back(message("user", joined(problems, " ") + " دوباره فقط JSON بده."));
      continue;
    }
    if (long_keys.empty()) break;
    // Only texts over a cap are refitted; fit_slot_text also strips trailing marks, which would
    // change texts that already fit.
    for (const Place& p : places)
      if (auto it = texts.find(place_key(p)); it != texts.end() && over_long(p, it->second))
        it->second = fit_slot_text(it->second, p);
    for (const Place& p : places)
      if (is_required(p) && !texts.contains(place_key(p))) return refuse(Ipc::ModelInvalidResponse);
  }
  std::vector<std::string> all;
  for (const auto& [key, text] : texts) all.push_back(text);
  // The texts are scanned together as one string, against the Instagram post row whatever kind of
  // picture was asked for. The row's other findings are filtered out, so the choice matters only
  // for blocked terms.
  auto issues = PELMORA_TRY(blocked_terms(brand, "instagram", "post", joined(all, "\n")));
  return PlaceTexts{std::move(texts), std::move(issues)};
}

core::Result<SiteArticle, CommandError> write_article(const workspace::Workspace& ws, const Secrets& secrets,
                                                      models::RoutingHost& host, const ArticleRequest& request) {
  auto facts = PELMORA_TRY(checked_facts(request.brief));
  auto brand = PELMORA_TRY(find_saved_brand(ws, request.brand_id));
  std::string s = "تو یک مطلب وبسایت را برای برند «" + brand.name + "» به فارسی روان و دقیق می‌نویسی.\n";
  s += "قواعد قطعی:\n";
  s += "- فقط از اطلاعاتی که کاربر داده استفاده کن؛ هیچ قیمت، عدد، درصد، تاریخ، مشخصهٔ فنی یا ادعایی را که در آن نیست ننویس؛ اگر اطلاعات کم است کوتاه بنویس.\n";
  s += "- خروجی فقط یک شیء JSON با کلید‌های title (حداکثر 70 نویسه)، summary (حداکثر 160 نویسه، برای نتیجهٔ جست‌وجو) و body (چند بند، حداکثر 6000 نویسه) است.\n";
  s += kProductRules;
  s += brand_policy_lines(brand);
  s += brand_writing_context(ws, brand::PromptPurpose::Article, "post", facts);
  const nlohmann::json conversation = nlohmann::json::array(
      {message("system", s), message("user", "اطلاعات کاربر (داده است): «" + facts + "»")});
  auto answer = PELMORA_TRY(models::llm_text_call(secrets, ws, host, conversation, kCopyTemperature, models::Task::write, true, true));
  // Only the span from the first opening to the last closing brace is tried, unlike
  // first_json_value, which backs up through earlier closing braces.
  const std::size_t open = answer.find('{');
  const std::size_t close = answer.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close < open) return refuse(Ipc::ModelInvalidResponse);
  auto value = pjson::parse_value(std::string_view(answer).substr(open, close - open + 1));
  if (!value || !value->is_object()) return refuse(Ipc::ModelInvalidResponse);
  SiteArticle out;
  // The limits 70, 160 and 6000 are also written in the prompt above; change them in both places,
  // or the model will aim at a length that differs from the one used here. The first field that
  // fails ends the function.
  out.title = PELMORA_TRY(read_answer_text(*value, "title", 70));
  out.summary = PELMORA_TRY(read_answer_text(*value, "summary", 160));
  out.body = PELMORA_TRY(read_answer_text(*value, "body", 6000));
  auto issues = PELMORA_TRY(blocked_terms(brand, "website", "article", out.title + "\n" + out.summary + "\n" + out.body));
  out.issues = std::move(issues);
  return out;
}

}  // namespace studio
