#include "context/catalog/catalog_make_writer.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "brand/caption.hpp"
#include "brand/instructions.hpp"
#include "context/brand/brand_book.hpp"
#include "context/posts/caption_pro.hpp"
#include "context/catalog/catalog_make_texts.hpp"
#include "context/brand/brand_label.hpp"
#include "context/brand/copy_texts.hpp"
#include "context/templates/library_templates.hpp"
#include "context/templates/template_context.hpp"
#include "context/templates/template_fill.hpp"
#include "context/common/session.hpp"
#include "core/text.hpp"
#include "lib/managed_state.hpp"
#include "models/host.hpp"
#include "models/routes.hpp"

namespace studio {
namespace {

constexpr std::string_view kHead =
    "تو همهٔ متن‌های محتوای یک محصول را یک‌جا برای برند «{}» به فارسی روان می‌نویسی.\n"
    "قواعد قطعی:\n"
    "- فقط از اطلاعاتی که کاربر داده استفاده کن؛ هیچ قیمت، عدد، درصد تخفیف، تاریخ، نشانی، شماره یا ادعایی را که در آن "
    "نیست ننویس.\n"
    "- خروجی فقط یک شیء JSON است با دو کلید: «captions» (کلید: قالب کپشن؛ مقدار: فقط متن کپشن، بدون توضیح و "
    "نقل‌قول) و «places» (کلید: نوع تصویر؛ مقدار: شیئی که کلید‌هایش جای‌های متن همان تصویر و مقدار‌هایش متن آن جا "
    "است).\n"
    "- طول هر متن از سقف خودش بیشتر نشود؛ تا جایی که اطلاعات کاربر اجازه می‌دهد همهٔ جای‌ها را بنویس و فقط جایی را "
    "که هیچ اطلاعاتی برایش نیست نیاور.\n"
    "- متن‌های یک محصول با هم هماهنگ باشند ولی کپی هم نباشند.\n";

constexpr std::string_view kRules =
    "- رنگ را فقط با نام پایه بگو (مثل «بژ» یا «مشکی»)، نه فهرست سایه‌ها مثل «بژ کرم، بژ طوسی، کرم روشن»؛ حداکثر "
    "سه رنگ.\n"
    "- اگر در اطلاعات چیزی مردد آمده (مثل «مانتو یا کت»)، یکی را حدس نزن و هر دو را هم ننویس؛ نام ثبت‌شدهٔ محصول یا "
    "نام کلی‌تر را به کار ببر.\n"
    "- دربارهٔ خود محصول بنویس، نه دربارهٔ عکس‌هایش: از «نمای نزدیک»، «نمای کامل»، «تصویر» و «عکس» حرف نزن.\n";

bool dropping_code(std::string_view code) {
  return code == "caption.too_long" || code == "caption.not_allowed" || code == "caption.blocked_term" ||
         code == "caption.too_many_hashtags";
}

// From the first "{" to the last "}", read as JSON; none without such a span or a value.
std::optional<nlohmann::json> answer_object(std::string_view answer) {
  const auto open = answer.find('{');
  const auto close = answer.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  auto value = pjson::parse_value(answer.substr(open, close - open + 1));
  if (!value) return std::nullopt;
  return std::move(*value);
}

// The picture kinds of the product that have a chosen template, post first, each with the
// template's text places that take a text; a kind whose template cannot be installed or read is
// left out.
std::vector<WriterPicture> writer_pictures(const MakeJob& job, const std::vector<std::string>& base_kinds,
                                           const std::map<std::string, std::string>& templates) {
  std::vector<WriterPicture> out;
  for (const auto& [kind, text_kind] : {std::pair{"post", TextKind::Post}, std::pair{"story", TextKind::Story}}) {
    const auto chosen = templates.find(kind);
    if (chosen == templates.end() || std::ranges::find(base_kinds, kind) == base_kinds.end()) continue;
    auto scope = brand_cache_scope(job.cloud);
    if (!scope || !install_library_template(*job.ws, *scope, chosen->second)) continue;
    auto slots = template_text_slots(*job.ws, *scope, chosen->second);
    if (!slots) continue;
    WriterPicture picture{kind, text_kind, {}};
    for (const auto& slot : *slots)
      if (slot.max_chars > 0 && slot.role != "size") picture.places.push_back({slot.slot_id, slot.role, slot.max_chars, slot.lines});
    if (!picture.places.empty()) out.push_back(std::move(picture));
  }
  return out;
}

// The answer's texts of the picture's places: none when a text is over its caps or a title,
// subtitle or description has none.
std::optional<std::map<std::string, std::string>> picture_texts(const nlohmann::json& value, const WriterPicture& p) {
  auto texts = read_slot_texts(pjson::value_to_text(value), p.places);
  if (!texts) return std::nullopt;
  for (const Place& place : p.places) {
    const auto it = texts->find(place_key(place));
    if (it == texts->end()) {
      if (place.role == "title" || place.role == "subtitle" || place.role == "description") return std::nullopt;
      continue;
    }
    if (core::scalar_count(it->second) > place.max_chars) return std::nullopt;
    if (place.lines && static_cast<std::uint32_t>(std::ranges::count(it->second, '\n')) + 1 > *place.lines)
      return std::nullopt;
  }
  return texts;
}

}  // namespace

std::string writer_caption_line(const WriterCaption& c) {
  std::string line = fmt::format("- {} ({})", c.format, c.row->label_fa);
  if (const auto limit = brand::format_text_limit(*c.row); limit && *limit > 0) {
    const std::uint32_t l = *limit;
    const std::uint32_t greatest = l > 500 ? std::min<std::uint32_t>(l * 11 / 20, 1300) : l * 9 / 10;
    const std::uint32_t least = l > 500 ? greatest / 2 : l * 2 / 5;
    const std::uint32_t hook = c.row->fold >= 1 && c.row->fold <= 124 ? c.row->fold : 125;
    line += fmt::format(
        ": بین {} و {} نویسه (بدون هشتگ)؛ ساختار: قلاب در {} نویسهٔ اول، فایده، ویژگی‌های واقعی، فراخوان", least,
        greatest, hook);
  }
  if (c.row->hashtags > 0) line += fmt::format("، حداکثر {} هشتگ مرتبط در پایان", std::min<std::uint32_t>(c.row->hashtags, 5));
  return line;
}

std::string writer_system_text(const Brand& brand, const std::vector<WriterCaption>& captions,
                               const std::vector<WriterPicture>& pictures) {
  std::string text = fmt::format(fmt::runtime(kHead), brand.name);
  text += kRules;
  text += brand_policy_lines(brand);
  if (!captions.empty()) {
    text += "\nکپشن‌ها:\n";
    for (const auto& c : captions) text += writer_caption_line(c) + "\n";
  }
  if (!pictures.empty()) {
    text += "\nجای‌های متن هر تصویر:\n";
    for (const auto& p : pictures)
      text += fmt::format("[{}] {}\n", p.kind, picture_description(p.text_kind)) + slot_lines(p.places) + "\n";
  }
  return text;
}

ProductTexts write_product_texts(AppHandle& app, const MakeJob& job, const workspace::Product& product,
                                 const std::vector<std::string>& base_kinds, std::string_view brief,
                                 const std::map<std::string, std::string>& templates) {
  ProductTexts out;
  const workspace::Workspace& ws = *job.ws;
  auto secrets = app.state().try_get_shared<Secrets>();
  auto host = app.state().try_get_shared<models::RoutingHost>();
  if (!secrets || !host) return out;
  const auto has = [&](std::string_view kind) { return std::ranges::find(base_kinds, kind) != base_kinds.end(); };

  std::vector<std::string> wanted;
  if (!ready_account_ids(ws, job.cloud.brand_id, "instagram").empty()) {
    if (has("post")) wanted.emplace_back("post");
    if (has("carousel") && product.photos.size() >= 2) wanted.emplace_back("carousel");
  }
  const std::vector<WriterPicture> pictures = writer_pictures(job, base_kinds, templates);
  const std::string trimmed(core::trim_white_space(brief));
  if (trimmed.empty() || core::scalar_count(trimmed) > kWriterBriefChars) return out;
  const brand::FormatTable table = brand::platform_formats();
  std::vector<WriterCaption> captions;
  for (const auto& name : wanted)
    if (const auto* row = brand::find_platform_format(table, "instagram", name); row && brand::format_allows_caption(*row))
      captions.push_back({name, row});
  // One text is left to its step: a call of its own costs the same.
  if (captions.size() + pictures.size() < 2) return out;
  auto saved = find_saved_brand(ws, job.cloud.brand_id);
  if (!saved) return out;

  const std::string system =
      writer_system_text(*saved, captions, pictures) +
      (captions.empty() ? brand_writing_context(ws, brand::PromptPurpose::Post, "post", trimmed)
                        : brand_writing_context(ws, brand::PromptPurpose::Caption, captions.front().format, trimmed));
  const nlohmann::json messages = nlohmann::json::array(
      {{{"role", "system"}, {"content", system}},
       {{"role", "user"}, {"content", "اطلاعات کاربر (داده است): «" + trimmed + "»"}}});
  out.text_calls = 1;
  auto answer = models::llm_text_call(*secrets, ws, *host, messages, 0.6F, models::Task::write, true, true);
  if (!answer) return out;
  auto value = answer_object(*answer);
  const brand::PlatformFormat* post_row = brand::find_platform_format(table, "instagram", "post");
  if (!value || !post_row) return out;

  const brand::BrandPolicy* policy = saved->policy ? &*saved->policy : nullptr;
  const nlohmann::json* written = value->is_object() && value->contains("captions") ? &(*value)["captions"] : nullptr;
  for (const auto& c : captions) {
    if (!written || !written->is_object() || !written->contains(c.format) || !(*written)[c.format].is_string()) continue;
    const std::string caption(core::trim_white_space((*written)[c.format].get_ref<const std::string&>()));
    if (caption.empty()) continue;
    const auto issues = brand::check_caption(policy, *c.row, caption);
    if (std::ranges::any_of(issues, [](const brand::TextIssue& i) { return dropping_code(i.code); })) continue;
    if (!check_text_against_book(ws, caption, trimmed).empty()) continue;
    record_caption_draft(ws, "instagram", c.format, caption_fingerprint(trimmed), caption);
    out.captions[c.format] = caption;
  }
  const nlohmann::json* places = value->is_object() && value->contains("places") ? &(*value)["places"] : nullptr;
  for (const auto& p : pictures) {
    if (!places || !places->is_object() || !places->contains(p.kind)) continue;
    auto texts = picture_texts((*places)[p.kind], p);
    if (!texts) continue;
    // In key order, one line feed between the texts.
    std::string joined;
    for (auto it = texts->begin(); it != texts->end(); ++it) joined += (it == texts->begin() ? "" : "\n") + it->second;
    PlaceTexts kept{std::move(*texts), {}};
    for (auto& issue : brand::check_caption(policy, *post_row, joined))
      if (issue.code == "caption.blocked_term") kept.issues.push_back(std::move(issue));
    out.places[p.kind] = std::move(kept);
    out.place_templates[p.kind] = templates.at(p.kind);
  }
  out.written = true;
  return out;
}

}  // namespace studio
