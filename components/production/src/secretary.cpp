/*
 * Turns a snapshot of facts about a brand's work into Persian notices, a next step for a page and
 * a daily briefing. The rules read the snapshot and append to one Notices collector, which is then
 * sorted by priority, kind and id. secretary_next_step builds the same list for the dashboard and
 * for a queue page with no failed sends or drafts, so changing a notice's kind, route or order
 * also changes what it suggests. compose_briefing stands apart and lays out items handed in by its
 * caller. The results are text and routes; no action is taken here.
 */
#include "production/secretary.hpp"

#include <algorithm>
#include <initializer_list>
#include <tuple>

#include "core/text.hpp"

namespace production {
namespace {

// Caps how early an occasion is announced: a lead of 40 days starts the notice at 21, a lead of 10
// starts it at 10.
constexpr std::int64_t kAnnounceDays = 21;
constexpr std::int64_t kGapWindow = 7;
constexpr std::uint64_t kStaleDays = 30;
constexpr std::int64_t kLowBalance = 250000000;
constexpr std::size_t kStaleNames = 3;
constexpr std::size_t kBriefingToday = 5;
// The briefing says "three" and "two weeks" in words, so this count and the horizon below must
// change together with those texts.
constexpr std::size_t kBriefingSuggestions = 3;
constexpr std::int64_t kBriefingHorizon = 14;
constexpr std::string_view kListSeparator = "\xD8\x8C ";  // "، "

// The template with each "{}" replaced by the next argument.
std::string fill(std::string_view tpl, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  std::size_t pos = 0;
  while (true) {
    const std::size_t mark = tpl.find("{}", pos);
    // Stops at whichever runs out first: a spare "{}" stays in the text and a spare argument is
    // dropped.
    if (mark == std::string_view::npos || arg == args.end()) break;
    out.append(tpl.substr(pos, mark - pos)).append(*arg++);
    // The search goes on in the template, not in the output, so a title that itself contains "{}"
    // is left as it is.
    pos = mark + 2;
  }
  out.append(tpl.substr(pos));
  return out;
}

template <class N>
std::string fa(N n) { return core::to_persian_digits(std::to_string(n)); }

// Some metrics share a label, as image_jobs and local_images do, so a label cannot identify a
// quota. An unlisted metric gets a general word for usage.
std::string metric_label(std::string_view m) {
  if (m == "ai_jobs") return "کار‌های هوش مصنوعی";
  if (m == "llm_tokens") return "حجم متن مدل زبانی";
  if (m == "image_jobs" || m == "local_images") return "کار‌های تصویر";
  if (m == "metric_reads") return "خواندن آمار";
  if (m == "research_runs") return "پژوهش";
  if (m == "market_publications" || m == "social_publications") return "انتشار";
  return "مصرف";
}
std::string scope_label(std::string_view s) {
  if (s == "brand") return "این برند";
  if (s == "user") return "شما";
  return "سازمان";
}
std::string period_label(std::string_view p) { return p == "month" ? "این ماه" : "امروز"; }

// Collects the notices of one run. Some ids carry a date or a count, as "ticket:2" does, and so
// change with it; others, such as "send", stay the same whatever the count.
struct Notices {
  std::vector<SecretaryNotice> list;
  void add(std::string id, std::string text, std::string_view hint, std::string_view kind, std::string_view route,
           Priority priority) {
    list.push_back({std::move(id), std::move(text), std::string(hint), std::string(kind), std::string(route), priority});
  }
};

// True when a campaign runs on the occasion's date, first and last day included. A date that does
// not parse counts as not covered, so the notice can still appear.
bool covered(const UpcomingOccasion& o, const std::vector<CampaignSpan>& campaigns) {
  const auto date = parse_date(o.date);
  if (!date) return false;
  return std::any_of(campaigns.begin(), campaigns.end(), [&](const CampaignSpan& c) {
    return days_between(c.first, *date) >= 0 && days_between(*date, c.last) >= 0;
  });
}

void occasion_rule(const SecretaryFacts& f, Notices& n) {
  for (const UpcomingOccasion& o : f.occasions) {
    if (covered(o, f.campaigns)) continue;
    if (o.days_left < 0 || o.days_left > std::min<std::int64_t>(o.lead_days, kAnnounceDays)) continue;
    std::string text = o.days_left == 0 ? fill("امروز «{}» است و کمپینی برایش نیست", {o.title_fa})
                                        : fill("«{}» {} روز دیگر است و هنوز کمپینی برایش نیست", {o.title_fa, fa(o.days_left)});
    // The id holds the date, so the same occasion in another year gets a new id. The priority
    // rises at seven days: 8 is Normal, 7 is High.
    n.add("occasion:" + o.id + ":" + o.date, std::move(text),
          "برای این مناسبت یک کمپین بسازید؛ برنامه را استودیو می‌چیند و شما یک بار تأیید می‌کنید.", "occasion", "/campaigns",
          o.days_left <= 7 ? Priority::High : Priority::Normal);
  }
}

void campaign_ending_rule(const SecretaryFacts& f, Notices& n) {
  for (const CampaignSpan& c : f.campaigns) {
    // 0 means the campaign ends today. An ended campaign gives a negative number and is skipped,
    // as is one with more than two days to go.
    const std::int64_t days = days_between(f.today, c.last);
    if (days < 0 || days > 2) continue;
    std::string text = days == 0 ? fill("کمپین «{}» امروز تمام می‌شود", {c.title})
                                 : fill("کمپین «{}» تا {} روز دیگر تمام می‌شود", {c.title, fa(days)});
    n.add("ending:" + c.title + ":" + format_date(c.last), std::move(text), "خروجی‌های آن را در صف ارسال بررسی کنید.",
          "campaign_ending", "/queue", Priority::Normal);
  }
}

// Counts days without a queued post from tomorrow to seven days ahead, leaving today out. Days off
// do not count: with two days off and posts on three of the other five days, the result is 2.
std::int64_t gap_days(const SecretaryFacts& f) {
  std::int64_t gaps = 0;
  for (std::int64_t i = 1; i <= kGapWindow; ++i) {
    const Date d = add_days(f.today, i);
    if (std::find(f.days_off.begin(), f.days_off.end(), weekday_from_saturday(d)) != f.days_off.end()) continue;
    // Dates are compared as text, so queued_dates must hold the form format_date writes; in
    // another form a filled day would look empty.
    if (std::find(f.queued_dates.begin(), f.queued_dates.end(), format_date(d)) == f.queued_dates.end()) ++gaps;
  }
  return gaps;
}

// A brand can get two notices, one for its subscription status and one for its AI balance. The
// loops are separate, so a brand in grace with no balance gets both.
void subscription_rules(const SecretaryFacts& f, Notices& n) {
  constexpr std::string_view wallet_hint =
      "اشتراک مال برند است و خرید و تمدیدش کار خود شما از «کیف پول و برند‌های من» است؛ دستیار پولی خرج نمی‌کند.";
  for (const BrandStanding& b : f.subscriptions) {
    const std::string& name = b.brand_name;
    if (b.status == "none") {
      n.add("subscription:" + name + ":none", fill("برند «{}» اشتراک ندارد و هیچ کاری نمی‌کند", {name}), wallet_hint,
            "subscription", "/wallet", Priority::High);
    } else if (b.status == "grace") {
      n.add("subscription:" + name + ":grace", fill("اشتراک برند «{}» تمام شده و {} روز مهلت دارد", {name, fa(b.days_left.value_or(0))}),
            wallet_hint, "subscription", "/wallet", Priority::High);
    } else if (b.status == "expired") {
      n.add("subscription:" + name + ":expired", fill("اشتراک برند «{}» تمام شده است", {name}), wallet_hint, "subscription",
            "/wallet", Priority::High);
    } else if ((b.status == "trial" || b.status == "active" || b.status == "cancelled") && b.days_left && *b.days_left <= 3) {
      // Three days or fewer remain here. Below 1, negative numbers included, the text says today;
      // 1 is worded as a day count but is still High, while 2 and 3 are Normal.
      const std::int64_t d = *b.days_left;
      std::string text = d < 1 ? fill("اشتراک برند «{}» امروز تمام می‌شود", {name})
                                : fill("اشتراک برند «{}» {} روز دیگر تمام می‌شود", {name, fa(d)});
      n.add("subscription:" + name + ":ending", std::move(text), wallet_hint, "subscription", "/wallet",
            d <= 1 ? Priority::High : Priority::Normal);
    }
  }
  for (const BrandStanding& b : f.subscriptions) {
    // Brands with status none or expired are left out; the loop above has already given them a
    // High notice.
    const bool paying = b.status == "trial" || b.status == "grace" || b.status == "cancelled" || b.status == "active";
    if (!paying || b.ai_balance > kLowBalance) continue;
    // A balance equal to the limit already counts as low. Zero or less also changes the id from
    // ":low" to ":none", so running out is a separate notice.
    const bool none = b.ai_balance <= 0;
    n.add("ai_balance:" + b.brand_name + (none ? ":none" : ":low"),
          fill(none ? "اعتبار هوش مصنوعی برند «{}» تمام شده است" : "اعتبار هوش مصنوعی برند «{}» کم است", {b.brand_name}),
          "کار هوش مصنوعیِ سرور بدون اعتبار شروع نمی‌شود (کار روی همین رایانه ادامه دارد)؛ اعتبار دادن به برند کار خود شما از «کیف پول و برند‌های من» است.",
          "ai_balance", "/wallet", none ? Priority::High : Priority::Normal);
  }
}

}  // namespace

// Applies the rules to one snapshot; a count of zero leaves its notice out. The final sort sets
// the order, so the order of the rules matters just for notices that tie in priority, kind and id.
std::vector<SecretaryNotice> build_secretary_notices(const SecretaryFacts& f) {
  Notices n;
  occasion_rule(f, n);
  if (f.troubled_sends > 0)
    n.add("send", fill("ارسال {} پست ناموفق یا نامعلوم است", {fa(f.troubled_sends)}),
          "صف ارسال را باز کنید و وضعیت هر کدام را ببینید؛ هیچ پستی خودکار دوباره فرستاده نمی‌شود.", "send", "/queue",
          Priority::High);
  campaign_ending_rule(f, n);
  for (const SaleGap& g : f.sale_gaps)
    n.add("sale:" + g.title, fill("برای کمپین «{}» قیمت {} محصول در جدول نیست", {g.title, fa(g.unpriced)}),
          "قیمت را در جدول محصولات بنویسید؛ هرگز حدس زده نمی‌شود.", "sale_prices", "/catalog", Priority::Normal);
  if (f.cloud_drafts > 0)
    n.add("drafts", fill("{} پیش‌نویس در پلمورا منتظر تأیید و انتشار شماست", {fa(f.cloud_drafts)}),
          "تأیید و انتشار در پنل پلمورا با خود شماست.", "drafts", "/queue", Priority::Normal);
  if (f.products > 0) {
    // Up to two open days pass without a notice; three or more give one. The id holds today's
    // date, so it differs from day to day.
    if (const std::int64_t gaps = gap_days(f); gaps > 2)
      n.add("gap:" + format_date(f.today), fill("در {} روز آینده {} روز پستی در صف نیست", {fa(kGapWindow), fa(gaps)}),
            "یک کمپین کوتاه این روز‌ها را پر می‌کند.", "gap", "/campaigns", Priority::Normal);
  }
  // With products but no post yet, the first post hint replaces the stale list, even when
  // stale_products is filled.
  if (f.products > 0 && !f.any_post) {
    n.add("first_post", "هنوز برای هیچ محصولی پست نساخته‌اید", "از کار گروهی برای محصول‌های کاتالوگ پست و استوری بسازید.",
          "first_post", "/catalog", Priority::Normal);
  } else if (!f.stale_products.empty()) {
    std::string names;
    // Names the first three in the order given, while the text counts the full list: with 8 stale
    // products it says 8 and names three.
    for (std::size_t i = 0; i < f.stale_products.size() && i < kStaleNames; ++i) {
      if (i > 0) names.append(kListSeparator);
      names.append(f.stale_products[i]);
    }
    n.add("stale:" + std::to_string(f.stale_products.size()),
          fill("{} محصول بیش از {} روز است پست نشده‌اند: {}", {fa(f.stale_products.size()), fa(kStaleDays), names}),
          "کمپین خودکار اول سراغ همین‌ها می‌رود.", "stale", "/campaigns", Priority::Normal);
  }
  if (f.rule_suggestions > 0)
    n.add("rules", fill("{} قاعدهٔ پیشنهادی منتظر تصمیم شماست", {fa(f.rule_suggestions)}),
          "از ویرایش‌های خودتان آموخته شده؛ تا نپذیرید اعمال نمی‌شود.", "rules", "/brand-book", Priority::Normal);
  if (f.new_photos > 0)
    n.add("photos", fill("{} عکس تازه در پوشه‌های مجاز هست که هنوز محصول نشده", {fa(f.new_photos)}),
          "فقط نام و زمان فایل‌ها دیده شد؛ برای دسته‌بندی عکس‌ها کار گروهی را باز کنید.", "photos", "/catalog", Priority::Low);
  if (f.comfy_update)
    n.add("comfy_update:" + *f.comfy_update,
          fill("نسخهٔ تازهٔ {} برای ComfyUI استودیو هست", {core::to_persian_digits(*f.comfy_update)}),
          "به‌روزرسانی در تنظیمات با خود شماست و ComfyUI خود شما هرگز عوض نمی‌شود.", "comfy_update", "/settings",
          Priority::Low);
  for (const QuotaUse& q : f.quotas) {
    const std::string m = metric_label(q.metric), s = scope_label(q.scope), p = period_label(q.period);
    // The id uses the raw metric, scope and period, because two metrics with one label would
    // otherwise share an id.
    n.add("quota:" + q.metric + ":" + q.scope + ":" + q.period,
          q.full ? fill("سقف {} برای {} {} پر شده است", {m, s, p}) : fill("سقف {} برای {} {} به {}٪ رسیده است", {m, s, p, fa(q.percent)}),
          "تغییر سقف کار مدیر مالی است؛ اگر لازم است از او بخواهید یا تا دورهٔ بعد صبر کنید.", "quota", "/usage",
          q.full ? Priority::High : Priority::Normal);
  }
  subscription_rules(f, n);
  if (f.support_replies > 0)
    n.add("ticket:" + std::to_string(f.support_replies), fill("{} تیکت پشتیبانی منتظر پاسخ شماست", {fa(f.support_replies)}),
          "پشتیبانی پاسخ داده است؛ بخوانید و اگر لازم است جواب بدهید یا تیکت را ببندید.", "ticket", "/support", Priority::Normal);
  if (f.brain_notes > 0)
    n.add("brain_note:" + std::to_string(f.brain_notes), fill("{} یادداشت از مغز تصمیم‌گیر منتظر یک نفر است", {fa(f.brain_notes)}),
          "مغز کاری را کنار گذاشته که باید یک نفر انجام دهد. دستیار یادداشت‌ها را برایتان می‌خواند؛ «انجام شد» زدنشان کار خود شما در پنل وب است. به مشتری چیزی فرستاده نشده است.",
          "brain_note", "/assistant", Priority::Normal);
  if (f.knowledge_reviews > 0)
    n.add("knowledge_review:" + std::to_string(f.knowledge_reviews),
          fill("{} پرسش دربارهٔ دانش برندتان منتظر شماست", {fa(f.knowledge_reviews)}),
          "دو پاسخ برای یک پرسش هست، یا یکی از پاسخ‌ها کهنه شده. دستیار دانش برند را برایتان می‌خواند؛ جواب‌دادن به این پرسش‌ها کار خود شما در پنل وب است، نه دستیار. تا آن‌ها را نبندید، فقط آنچه تأیید شده به مشتری می‌رسد.",
          "knowledge_review", "/assistant", Priority::Normal);
  if (f.brain_unbuilt)
    n.add("brain_unbuilt", "مغز برندتان هنوز ساخته نشده است",
          "هنوز سناریوی پاسخی نصب نشده. بخش «سناریو‌های پاسخ» در صفحهٔ برند می‌گوید چه مانده؛ زدن «مغز برندم را بساز» کار خود مدیر برند در پنل وب است، نه دستیار. دستیار آمادگی را می‌خواند و پیام نمونه می‌آزماید؛ چیزی فرستاده نمی‌شود.",
          "brain_unbuilt", "/assistant", Priority::Normal);
  if (f.brain_approvals > 0)
    n.add("brain_approval:" + std::to_string(f.brain_approvals),
          fill("{} مورد از مغز تصمیم‌گیر منتظر تأیید شماست", {fa(f.brain_approvals)}),
          "مغز کاری را پیشنهاد کرده که فقط با تأیید یک نفر انجام می‌شود. دستیار صف را برایتان می‌خواند؛ تأیید یا رد‌کردن کار خود شما در پنل وب است، نه دستیار. به مشتری چیزی فرستاده نمی‌شود.",
          "brain_approval", "/assistant", Priority::Normal);
  if (f.model_suggestions > 0)
    n.add("models", fill("{} مدل تصویر برای این رایانه و کار‌های شما پیشنهاد می‌شود", {fa(f.model_suggestions)}),
          "افزودن مدل و پذیرش مجوز آن در تنظیمات با خود شماست؛ چیزی خودکار بارگیری نمی‌شود.", "models", "/settings", Priority::Low);
  if (f.setup_open > 0)
    n.add("setup", fill("{} مورد راه‌اندازی هنوز مانده است", {fa(f.setup_open)}),
          "راه‌اندازی، کار‌های محلی استودیو را کامل می‌کند.", "setup", "/settings", Priority::Low);
  // Fresh lessons take the place of the invitation to start, so the two do not appear together.
  if (f.new_lessons > 0) {
    n.add("lesson:new", fill("{} درس تازهٔ آموزش آمده است", {fa(f.new_lessons)}),
          "صفحهٔ آموزش را باز کنید و درس تازه را ببینید؛ چند دقیقه بیشتر نیست.", "lesson", "/learn", Priority::Low);
  } else if (f.tutorial_unstarted && f.lessons_left > 0) {
    n.add("lesson:start", "آموزش استودیو را هنوز شروع نکرده‌اید",
          "درس‌های کوتاه آموزش را باز کنید؛ هر درس همان صفحه‌ای را که کار می‌کنید نشان می‌دهد.", "lesson", "/learn",
          Priority::Low);
  }
  if (f.profile_open > 0)
    n.add("profile:open", fill("{} پرسش آشنایی هنوز بی‌پاسخ مانده است", {fa(f.profile_open)}),
          "چند پرسش کوتاه دربارهٔ شما و کسب‌وکارتان است؛ هر کدام را می‌شود رد کرد. جواب‌ها کمک می‌کند متن‌ها و پیشنهاد‌ها به کار شما نزدیک‌تر شود.",
          "profile", "/welcome", Priority::Low);
  if (f.library_waiting > 0)
    n.add("library:sort", fill("{} عکس در کتابخانهٔ کار منتظر انتخاب است", {fa(f.library_waiting)}),
          "عکس‌های خوب را نگه دارید و به‌دردنخور‌ها را کنار بگذارید تا هنگام ساخت پست فقط از فهرست کوتاه انتخاب کنید.",
          "library", "/library", Priority::Low);

  // The order is ascending, so the values of Priority decide what comes first. Two occasions of
  // equal priority then follow their ids, not how near they are.
  std::stable_sort(n.list.begin(), n.list.end(), [](const SecretaryNotice& a, const SecretaryNotice& b) {
    return std::tie(a.priority, a.kind, a.id) < std::tie(b.priority, b.kind, b.id);
  });
  // The list is a member of a local, which a plain return would copy; std::move hands over its
  // storage.
  return std::move(n.list);
}

// Suggests one step for a page, or nothing when the page is not handled here or has no work
// waiting. The queue page has a fixed order: failed sends, then drafts, then a reason to make a
// campaign.
std::optional<NextStep> secretary_next_step(std::string_view page, const SecretaryFacts& f) {
  if (page == "queue") {
    if (f.troubled_sends > 0)
      return NextStep{fill("ارسال {} پست ناموفق یا نامعلوم است؛ هر کدام را بررسی کنید", {fa(f.troubled_sends)}),
                      "وضعیت هر پست را بخوانید؛ هیچ‌چیز خودکار دوباره فرستاده نمی‌شود.", "/queue", "رفتن به صف ارسال"};
    if (f.cloud_drafts > 0)
      return NextStep{fill("{} پیش‌نویس منتظر تأیید شماست", {fa(f.cloud_drafts)}), "تأیید و انتشار در پنل پلمورا انجام می‌شود.",
                      "/queue", "ماندن در صف"};
    // Takes the first match in sorted order. At equal priority the kinds are alphabetical, so gap
    // comes before occasion and occasion before stale.
    for (const SecretaryNotice& n : build_secretary_notices(f)) {
      if (n.kind == "occasion" || n.kind == "stale" || n.kind == "gap") return NextStep{n.text, n.hint, n.route, "ساختن کمپین"};
    }
    return std::nullopt;
  }
  if (page == "catalog" || page == "campaigns" || page == "photo_studio") {
    if (f.queued_posts == 0) return std::nullopt;
    return NextStep{fill("{} پست در صف ارسال است؛ بازبینی و ارسال", {fa(f.queued_posts)}),
                    "هر پست را ببینید، کپشن را اصلاح کنید و بفرستید؛ ارسال و انتشار نهایی با خود شماست.", "/queue",
                    "رفتن به صف ارسال"};
  }
  if (page == "dashboard") {
    const auto notices = build_secretary_notices(f);
    // front() below needs at least one notice, so an empty list returns first.
    if (notices.empty()) return std::nullopt;
    return NextStep{notices.front().text, notices.front().hint, notices.front().route, "رفتن"};
  }
  return std::nullopt;
}

// Writes today's items, suggestions, other open work and near occasions, in that order. The first
// two parts have a line of their own for an empty list; the last two are left out when there is
// nothing to say.
Briefing compose_briefing(Date today, const std::vector<std::string>& today_items, const std::vector<std::string>& suggestions,
                          std::uint64_t other_open, const std::vector<UpcomingOccasion>& occasions) {
  Briefing b{fill("گزارش {}", {solar_hijri_date(today)}), {}};
  auto& lines = b.lines_fa;
  if (today_items.empty()) {
    lines.emplace_back("برای امروز کار یا یادآوری ثبت‌شده‌ای ندارید.");
  } else {
    // The heading counts the full list while at most five items follow: 7 items give a heading
    // with 7 and five lines.
    lines.push_back(fill("کار‌های امروز ({}):", {fa(today_items.size())}));
    for (std::size_t i = 0; i < today_items.size() && i < kBriefingToday; ++i) lines.push_back(fill("• {}", {today_items[i]}));
  }
  if (suggestions.empty()) {
    lines.emplace_back("پیشنهاد تازه‌ای ندارم؛ همه‌چیز سر جایش است.");
  } else {
    lines.emplace_back("سه پیشنهاد اول:");
    for (std::size_t i = 0; i < suggestions.size() && i < kBriefingSuggestions; ++i) lines.push_back(fill("• {}", {suggestions[i]}));
  }
  if (other_open > 0) lines.push_back(fill("{} کار باز دیگر هم دارید.", {fa(other_open)}));
  std::string near;
  for (const UpcomingOccasion& o : occasions) {
    // Keeps occasions from today up to 14 days ahead, both included. They are joined into one line
    // in the caller's order, with no sorting here.
    if (o.days_left < 0 || o.days_left > kBriefingHorizon) continue;
    if (!near.empty()) near.append(kListSeparator);
    near.append(o.days_left == 0 ? fill("«{}» امروز", {o.title_fa}) : fill("«{}» {} روز دیگر", {o.title_fa, fa(o.days_left)}));
  }
  if (!near.empty()) lines.push_back(fill("مناسبت‌های دو هفتهٔ آینده: {}.", {near}));
  return b;
}

}  // namespace production
