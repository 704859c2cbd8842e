/*
 * Reads a template's kind, industries, occasions and sale words out of its title, then scores how
 * well it suits one brand. Titles are first brought to a normal form, and text_has_keyword decides
 * the matches from which the shown title, the tags and the rank are built. rank_desktop_templates
 * ties this together: it gathers the brand's industries and use counts, scores the entries by
 * their original titles, sorts them and only then swaps in the display titles. The occasion list
 * is shared, mutable state behind a mutex, and must be set before the desktop ranking can
 * recognise an occasion.
 */
#include "context/templates/template_rank.hpp"

#include <algorithm>
#include <compare>
#include <mutex>

#include "context/brand/brand_label.hpp"
#include "context/common/local_today.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "workspace/catalog.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

struct Labelled {
  std::string_view key;
  std::string_view label;
};

// Kinds, first match wins.
constexpr Labelled kKinds[] = {
    {"story", "استوری"}, {"carousel", "کاروسل"}, {"menu", "منو"}, {"flyer", "تراکت"},
    {"poster", "پوستر"}, {"cover", "کاور"},      {"banner", "بنر"}, {"post", "پست"},
};
constexpr std::string_view kNoKind = "قالب";
constexpr std::string_view kSaleLabel = "حراج";
constexpr std::string_view kSaleWords[] = {"sale", "offer", "discount", "promotion", "promo", "حراج", "تخفیف", "فروش ویژه"};

struct Industry {
  std::string_view id;
  std::string_view label;
  std::vector<std::string_view> keywords;
};

// Built once, on the first call, and constant afterwards. Row order is the order in which industry
// labels appear in a built title.
const std::vector<Industry>& industries() {
  static const std::vector<Industry> table{
      {"beauty", "زیبایی",
       {"beauty", "makeup", "cosmetic", "barber", "salon", "spa", "skin", "hair", "perfume", "آرایش", "آرایشی", "زیبایی",
        "سالن", "عطر", "پوست", "مو", "بهداشتی"}},
      {"business", "کسب‌وکار",
       {"business", "agency", "corporate", "marketing", "company", "consult", "moving", "rent", "car", "کسب", "شرکت",
        "بازاریابی", "آژانس", "خودرو", "اجاره"}},
      {"fashion", "مد و پوشاک",
       {"fashion", "boutique", "cloth", "dress", "shoe", "apparel", "wear", "hoodie", "suit", "style", "مانتو", "شلوار",
        "لباس", "کیف", "کفش", "پیراهن", "ست", "شال", "روسری", "دامن", "کت", "پالتو", "پوشاک", "بوتیک", "تیشرت", "هودی",
        "جوراب"}},
      {"food", "غذا و کافه",
       {"food", "burger", "pizza", "restaurant", "cafe", "coffee", "menu", "delivery", "cook", "kitchen", "takeaway",
        "dessert", "bakery", "fast-food", "غذا", "برگر", "پیتزا", "رستوران", "کافه", "قهوه", "منو", "شیرینی", "کیک", "نان",
        "فست"}},
      {"health", "سلامت",
       {"dentist", "medical", "health", "doctor", "clinic", "diabetes", "fitness", "gym", "دندان", "پزشکی", "سلامت",
        "کلینیک", "پزشک", "ورزش", "باشگاه"}},
      {"home", "خانه و دکور", {"furniture", "interior", "home", "decor", "sofa", "مبل", "مبلمان", "دکور", "خانه", "دکوراسیون"}},
      {"tech", "فناوری",
       {"gadget", "mobile", "tech", "phone", "laptop", "digital", "app", "موبایل", "گوشی", "دیجیتال", "لپتاپ"}},
      {"travel", "سفر", {"travel", "tour", "tourism", "hotel", "trip", "سفر", "تور", "گردشگری", "هتل"}},
  };
  return table;
}

// Labels for built titles only: an occasion whose id has no row here still yields a tag and counts
// in the rank, but adds no word to the title.
constexpr Labelled kOccasionLabels[] = {
    {"nowruz", "نوروز"},   {"yalda", "یلدا"},     {"black_friday", "بلک‌فرایدی"}, {"christmas", "کریسمس"},
    {"valentine", "ولنتاین"}, {"autumn", "پاییزه"}, {"winter", "زمستانه"},        {"spring", "بهاره"},
    {"summer", "تابستانه"},
};

constexpr std::string_view kNonPostWords[] = {"mockup",    "mock-up",  "text-effect", "packaging",
                                              "branding", "business-card", "channel-art"};

// The formats that suit a requested format.
std::span<const std::string_view> format_group(std::string_view requested) {
  static constexpr std::string_view post[] = {"post_4x5", "post_1x1", "carousel_page"};
  static constexpr std::string_view story[] = {"story_9x16"};
  static constexpr std::string_view any[] = {"post_4x5", "post_1x1", "carousel_page", "story_9x16"};
  if (requested == "post") return post;
  if (requested == "story") return story;
  return any;
}

constexpr char32_t kZwnj = 0x200C;

bool is_ascii(std::string_view s) noexcept {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool has_sale_word(std::string_view normal) {
  return std::any_of(std::begin(kSaleWords), std::end(kSaleWords), [&](std::string_view w) { return text_has_keyword(normal, w); });
}

// Guards occasion_store(), which hands out a bare reference: take the lock first and hold it until
// the copy or assignment is done.
std::mutex g_occasions_mutex;
std::vector<TemplateOccasion>& occasion_store() {
  static std::vector<TemplateOccasion> occasions;
  return occasions;
}

// The end day is outside: a window from day 10 to day 20 holds on day 19 but not on day 20. An
// occasion without windows is never in season, which costs its templates 0.2 in template_rank.
bool in_window(const TemplateOccasion& o, std::chrono::sys_days today) {
  return std::any_of(o.windows.begin(), o.windows.end(), [&](const auto& w) { return today >= w.first && today < w.second; });
}

struct LibraryPhotoPlace {
  bool has_photo_place = false;
};

}  // namespace
}  // namespace studio

template <>
struct pjson::Describe<studio::LibraryPhotoPlace> {
  using R = studio::LibraryPhotoPlace;
  static constexpr auto desc = pjson::record<R>("LibraryTemplate", pjson::Unknown::Skip,
                                                pjson::fld<&R::has_photo_place>("has_photo_place", pjson::defaulted));
};

namespace studio {

std::vector<TemplateOccasion> template_occasions() {
  std::lock_guard lock(g_occasions_mutex);
  return occasion_store();
}

void set_template_occasions(std::vector<TemplateOccasion> occasions) {
  std::lock_guard lock(g_occasions_mutex);
  occasion_store() = std::move(occasions);
}

// Replacing bytes cannot damage UTF-8, since "_" and "-" never occur inside a multi-byte
// character. "Fast_Food-SALE" becomes "fast food sale".
std::string keyword_normal_form(std::string_view text) {
  std::string out = core::lower_full(text);
  std::replace(out.begin(), out.end(), '_', ' ');
  std::replace(out.begin(), out.end(), '-', ' ');
  return out;
}

bool text_has_keyword(std::string_view text, std::string_view keyword) {
  const std::string kw = keyword_normal_form(keyword);
  // A keyword that holds a space once normalised, such as "fast-food", is sought as a phrase. The
  // padding lets it match at either end of the text: "fast food story" matches, "fast foods" does
  // not.
  if (kw.find(' ') != std::string::npos) {
    const std::string padded = " " + std::string(text) + " ";
    return padded.find(" " + kw + " ") != std::string::npos;
  }
  const bool ascii = is_ascii(kw);
  static constexpr std::string_view kEndings[] = {"ها", "های", "\u200cها", "\u200cهای"};
  const bool vowel_end = kw.ends_with("ا") || kw.ends_with("و");
  const auto matches = [&](std::string_view word) {
    if (word == kw) return true;
    if (ascii) return kw.size() > 3 && word.starts_with(kw);
    if (!word.starts_with(kw)) return false;
    const std::string_view rest = word.substr(kw.size());
    if (std::find(std::begin(kEndings), std::end(kEndings), rest) != std::end(kEndings)) return true;
    return vowel_end && rest == "ی";
  };
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = core::next_scalar(text, pos);
    const bool word_char = c == kZwnj || core::is_alphanumeric(c);
    if (word_char && start == std::string_view::npos) start = at;
    if (!word_char && start != std::string_view::npos) {
      if (matches(text.substr(start, at - start))) return true;
      start = std::string_view::npos;
    }
  }
  // A word that runs to the end of the text meets no separator, so it is tested here.
  return start != std::string_view::npos && matches(text.substr(start));
}

std::set<std::string> industries_in_text(std::string_view text) {
  const std::string normal = keyword_normal_form(text);
  std::set<std::string> ids;
  for (const Industry& row : industries())
    if (std::any_of(row.keywords.begin(), row.keywords.end(), [&](std::string_view k) { return text_has_keyword(normal, k); }))
      ids.emplace(row.id);
  return ids;
}

std::set<std::string> occasions_in_text(std::string_view text, std::span<const TemplateOccasion> occasions) {
  const std::string normal = keyword_normal_form(text);
  std::set<std::string> ids;
  for (const TemplateOccasion& o : occasions)
    if (std::any_of(o.keywords.begin(), o.keywords.end(), [&](const std::string& k) { return text_has_keyword(normal, k); }))
      ids.insert(o.id);
  return ids;
}

std::string digits_to_persian(std::string_view digits) {
  std::string out;
  std::size_t pos = 0;
  while (pos < digits.size()) {
    const char32_t c = core::next_scalar(digits, pos);
    core::append_utf8(out, 0x06F0 + ((c >= U'0' && c <= U'9') ? static_cast<char32_t>(c - U'0') : 0));
  }
  return out;
}

// A title with at least one character in U+0600..U+06FF is kept and only trimmed. Any other is
// rebuilt as kind, industries, occasions, sale word and number: "Burger_Sale-Story 12" becomes
// "استوری غذا و کافه حراج ۱۲".
std::string template_display_title(std::string_view title, std::span<const TemplateOccasion> occasions) {
  std::size_t pos = 0;
  while (pos < title.size()) {
    const char32_t c = core::next_scalar(title, pos);
    if (c >= 0x0600 && c <= 0x06FF) return std::string(core::trim_white_space(title));
  }
  const std::string normal = keyword_normal_form(title);
  std::vector<std::string_view> parts;
  std::string_view kind = kNoKind;
  // The order of kKinds matters because its keys match as prefixes: "poster" must come before
  // "post", or a poster would be labelled a post.
  for (const Labelled& k : kKinds)
    if (text_has_keyword(normal, k.key)) {
      kind = k.label;
      break;
    }
  parts.push_back(kind);
  const auto industry_ids = industries_in_text(title);
  for (const Industry& row : industries())
    if (industry_ids.contains(std::string(row.id))) parts.push_back(row.label);
  for (const std::string& id : occasions_in_text(title, occasions))
    for (const Labelled& l : kOccasionLabels)
      if (l.key == id) parts.push_back(l.label);
  if (has_sale_word(normal)) parts.push_back(kSaleLabel);

  // The last piece of letters or digits, when it is a short number.
  std::string last;
  std::string piece;
  pos = 0;
  while (pos < normal.size()) {
    const std::size_t at = pos;
    if (core::is_alphanumeric(core::next_scalar(normal, pos))) {
      piece.append(normal, at, pos - at);
    } else if (!piece.empty()) {
      last = std::move(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) last = std::move(piece);
  std::string number;
  // "story 12" gives "۱۲"; "2024" is too long, and in "12 story" the last piece is a word, so
  // neither adds a number.
  if (!last.empty() && last.size() <= 3 && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }))
    number = digits_to_persian(last);
  // `parts` holds views, so `number` must stay alive and unchanged until the pieces are joined
  // below.
  if (!number.empty()) parts.push_back(number);

  std::string out;
  for (const std::string_view p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

std::vector<std::string> template_tags(std::string_view title, std::span<const TemplateOccasion> occasions) {
  std::vector<std::string> tags;
  for (const std::string& id : industries_in_text(title)) tags.push_back(id);
  for (const std::string& id : occasions_in_text(title, occasions)) tags.push_back(id);
  if (has_sale_word(keyword_normal_form(title))) tags.emplace_back("sale");
  return tags;
}

// Looks for substrings, unlike text_has_keyword, so "Mockups" and "rebranding" also hit. Folding
// blanks and "_" to "-" lets "Business Card" meet "business-card".
bool is_non_post_template(std::string_view title) {
  std::string folded(title);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c == ' ' || c == '_') c = '-';
  }
  return std::any_of(std::begin(kNonPostWords), std::end(kNonPostWords),
                     [&](std::string_view w) { return folded.find(w) != std::string::npos; });
}

BrandTemplateContext brand_template_context(const workspace::Workspace& ws, std::string_view scope_key,
                                            std::string_view brand_text) {
  std::string text(brand_text);
  // A failed product read is tolerated: the industries then come from the brand text alone. The
  // blanks keep names and categories from running together into one word.
  if (auto products = workspace::list_products(ws, scope_key))
    for (const auto& p : *products) text += " " + p.name + " " + p.category;
  BrandTemplateContext context;
  context.industries = industries_in_text(text);
  using Uses = std::map<std::string, std::uint32_t>;
  // Absent or unreadable counts leave `uses` empty, which template_rank takes as zero uses.
  // `occasion` and `sale_focus` keep their defaults, so the desktop list gets no bonus from them.
  if (auto uses = workspace::get_setting<Uses>(ws, "template_uses:" + std::string(scope_key)); uses && *uses)
    context.uses = std::move(**uses);
  return context;
}

// A plain sum, not clamped, that can fall below zero. For a food brand, a food title with a sale
// word and no occasion, a suitable format, a photo place and 2 uses scores 0.5 + 0.05 + 0.15 +
// 0.15 + 0.04 = 0.89.
double template_rank(const TemplateCandidate& candidate, const BrandTemplateContext& context, std::chrono::sys_days today,
                     std::string_view requested_format, std::span<const TemplateOccasion> occasions) {
  const std::string normal = keyword_normal_form(candidate.title);
  const auto industry_ids = industries_in_text(candidate.title);
  double rank = 0;
  // A title that names no industry ranks between a match and a clear mismatch. While the brand's
  // own industries are unknown, a title with an industry cannot be called a mismatch and gets 0.2
  // instead of 0.
  if (industry_ids.empty()) rank = 0.25;
  else if (std::any_of(industry_ids.begin(), industry_ids.end(), [&](const std::string& id) { return context.industries.contains(id); }))
    rank = 0.5;
  else rank = context.industries.empty() ? 0.2 : 0.0;
  const bool sale = has_sale_word(normal);
  if (sale) rank += 0.05;
  const auto occasion_ids = occasions_in_text(candidate.title, occasions);
  for (const TemplateOccasion& o : occasions)
    if (occasion_ids.contains(o.id)) rank += in_window(o, today) ? 0.15 : -0.2;
  if (context.sale_focus == 1 && sale) rank += 0.2;
  if (context.occasion && occasion_ids.contains(*context.occasion)) rank += 0.3;
  const auto group = format_group(requested_format);
  if (std::any_of(candidate.formats.begin(), candidate.formats.end(),
                  [&](const std::string& f) { return std::find(group.begin(), group.end(), f) != group.end(); }))
    rank += 0.15;
  if (candidate.has_photo_place) rank += 0.15;
  const auto use = context.uses.find(candidate.id);
  const double u = use == context.uses.end() ? 0.0 : static_cast<double>(use->second);
  // The bonus is full at five uses: 2 uses add 0.04, while 5 and 50 both add 0.1.
  rank += 0.1 * std::min(u / 5.0, 1.0);
  return rank;
}

std::vector<DesktopTemplateEntry> rank_desktop_templates(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                                         std::string_view brand_id,
                                                         std::vector<DesktopTemplateEntry> entries) {
  const std::vector<TemplateOccasion> occasions = template_occasions();
  const BrandTemplateContext context = brand_template_context(ws, scope.scope_key, brand_label(ws, brand_id));
  std::map<std::string, LibraryPhotoPlace> library;
  if (auto stored = workspace::get_setting<std::map<std::string, LibraryPhotoPlace>>(ws, "library_templates"); stored && *stored)
    library = std::move(**stored);
  auto cache = tmpl::open_template_cache(scope, ws);
  const std::chrono::sys_days today{local_today()};

  for (DesktopTemplateEntry& e : entries) {
    // The library's entry wins; a cached manifest is loaded only for a template the library does
    // not list. If that load fails, the entry counts as having no photo place.
    if (const auto it = library.find(e.template_id); it != library.end()) {
      e.photo_place = it->second.has_photo_place;
    } else if (cache) {
      auto manifest = tmpl::load_cached_template(*cache, e.template_id);
      e.photo_place = manifest && *manifest &&
                      std::any_of((*manifest)->slots.begin(), (*manifest)->slots.end(), [](const tmpl::Slot& s) {
                        return s.role == tmpl::SlotRole::Photo && s.kind != tmpl::SlotKind::Type;
                      });
    } else {
      e.photo_place = false;
    }
    // Through this loop title_fa still holds the original title; swapping in the display title
    // earlier would lose the words to be matched.
    e.tags = template_tags(e.title_fa, occasions);
    e.rank = template_rank({e.template_id, e.title_fa, e.formats, e.photo_place}, context, today, "any", occasions);
    const auto ids = industries_in_text(e.title_fa);
    e.suggested = std::any_of(ids.begin(), ids.end(), [&](const std::string& id) { return context.industries.contains(id); });
  }
  std::stable_sort(entries.begin(), entries.end(), [](const DesktopTemplateEntry& a, const DesktopTemplateEntry& b) {
    // The swapped arguments put the highest rank first, and strong_order gives the total order
    // over doubles that the sort needs. Equal ranks fall back to the original title, and equal
    // titles keep their incoming order.
    const auto order = std::strong_order(b.rank, a.rank);
    if (order != 0) return order < 0;
    return a.title_fa < b.title_fa;
  });
  std::map<std::string, std::uint32_t> seen;
  for (DesktopTemplateEntry& e : entries) {
    e.name = std::move(e.title_fa);
    e.title_fa = template_display_title(e.name, occasions);
    // Runs after the sort, so among equal titles the best ranked keeps the plain one and the next
    // get " (۲)" and " (۳)". The count is keyed on the title before its suffix.
    const std::uint32_t n = ++seen[e.title_fa];
    if (n > 1) e.title_fa += " (" + digits_to_persian(std::to_string(n)) + ")";
  }
  return entries;
}

}  // namespace studio
