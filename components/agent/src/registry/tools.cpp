// The tool table's rows. Titles are shown to people; names are the ids plans and MCP clients use.
// Descriptions and the per-tool example and schema builders come with each tool family.

#include "agent/registry/tools.hpp"

#include "agent/plan/schema.hpp"

namespace agent {

namespace {

constexpr ToolDef row(std::string_view name, std::string_view title_fa, std::uint32_t est_seconds, ToolKind kind,
                      std::uint8_t needs_confirmation, std::uint8_t offered_over_mcp) {
  return ToolDef{name, title_fa, {}, &empty_example, &no_args_schema, est_seconds, kind, needs_confirmation, offered_over_mcp};
}

}  // namespace

nlohmann::json empty_example() { return nlohmann::json::object(); }

// clang-format off
constinit const std::array<ToolDef, kToolRows> kToolTable = {{
    row("page.fill", "پر کردن فیلد صفحه", 1, ToolKind::PageAction, 0, 0),  // 1
    row("page.press", "زدن دکمهٔ صفحه", 5, ToolKind::PageAction, 0, 0),  // 2
    row("template.list", "خواندن قالب‌های نصب‌شده", 1, ToolKind::Read, 0, 1),  // 3
    row("template.review.list", "خواندن وضعیت گزینش قالب‌ها", 1, ToolKind::Read, 0, 1),  // 4
    row("template.projects", "خواندن طرح‌های اخیر", 1, ToolKind::Read, 0, 1),  // 5
    row("template.project.read", "خواندن یک طرح", 2, ToolKind::Read, 0, 1),  // 6
    row("template.project.create", "ساخت طرح تازه از قالب", 5, ToolKind::Change, 0, 1),  // 7
    row("template.project.set_text", "نوشتن متن در جای طرح", 3, ToolKind::Change, 0, 1),  // 8
    row("template.project.export", "ساخت تصویر نهایی طرح", 4, ToolKind::Change, 0, 1),  // 9
    row("post.caption.generate", "نوشتن کپشن", 20, ToolKind::ModelCall, 0, 1),  // 10
    row("post.queue.list", "خواندن صف ارسال", 1, ToolKind::Read, 0, 1),  // 11
    row("post.queue.add", "افزودن طرح به صف ارسال", 5, ToolKind::Change, 1, 0),  // 12
    row("photo.status", "بررسی استودیوی عکس", 2, ToolKind::Read, 0, 1),  // 13
    row("tutorial.list", "خواندن درس‌های آموزش", 1, ToolKind::Read, 0, 1),  // 14
    row("tutorial.open", "نشان دادن یک درس", 1, ToolKind::Read, 0, 1),  // 15
    row("comfy.adopt", "معرفی ComfyUI این رایانه به استودیو", 5, ToolKind::Change, 1, 0),  // 16
    row("comfy.start", "روشن کردن ComfyUI", 60, ToolKind::Change, 1, 0),  // 17
    row("photo.prompt.refine", "دقیق کردن توضیح پس‌زمینه برای مدل تصویر", 15, ToolKind::ModelCall, 0, 1),  // 18
    row("photo.sessions", "خواندن تلاش‌های استودیوی عکس", 1, ToolKind::Read, 0, 1),  // 19
    row("image.engines", "خواندن توان این رایانه و مجوز مدل‌های تصویر", 6, ToolKind::Read, 0, 1),  // 20
    row("photo.fix.memory", "خواندن حافظهٔ اصلاح‌های برند", 1, ToolKind::Read, 0, 1),  // 21
    row("brand.book.read", "خواندن دفتر برند", 1, ToolKind::Read, 0, 1),  // 22
    row("brand.memory.search", "جست‌وجو در حافظهٔ برند", 1, ToolKind::Read, 0, 1),  // 23
    row("brand.memory.hide", "کنار گذاشتن یک مورد از حافظهٔ برند", 1, ToolKind::Change, 0, 1),  // 24
    row("brand.rule.propose", "پیشنهاد یک قاعده برای دفتر برند", 1, ToolKind::Change, 0, 1),  // 25
    row("comfy.updates", "بررسی به‌روزرسانی ComfyUI و پیشنهاد مدل", 6, ToolKind::Read, 0, 1),  // 26
    row("comfy.status", "خواندن وضعیت ComfyUI این رایانه", 4, ToolKind::Read, 0, 1),  // 27
    row("photo.fix.plan", "تشخیص ایراد عکس ساخته‌شده", 20, ToolKind::ModelCall, 0, 1),  // 28
    row("photo.fix.propose", "گذاشتن پیشنهاد اصلاح برای کاربر", 20, ToolKind::ModelCall, 0, 1),  // 29
    row("photo.make", "ساخت تصویر از عکس محصول", 60, ToolKind::Change, 1, 0),  // 30
    row("photo.in_template", "گذاشتن عکس ساخته‌شده در یک قالب", 8, ToolKind::Change, 1, 0),  // 31
    row("template.fill", "پر کردن قالب با عکس و متن", 30, ToolKind::Change, 1, 0),  // 32
    row("photo.queue.add", "افزودن تصویر ساخته‌شده به صف ارسال", 5, ToolKind::Change, 1, 0),  // 33
    row("batch.list", "خواندن دسته‌های کار گروهی", 1, ToolKind::Read, 0, 1),  // 34
    row("batch.read", "خواندن یک دسته", 1, ToolKind::Read, 0, 1),  // 35
    row("batch.run", "اجرای دسته", 10, ToolKind::Change, 1, 0),  // 36
    row("setup.checklist", "خواندن چک‌لیست راه‌اندازی", 2, ToolKind::Read, 0, 1),  // 37
    row("localai.status", "خواندن وضعیت هوش روی همین رایانه", 2, ToolKind::Read, 0, 1),  // 38
    row("catalog.make_status", "خواندن وضعیت ساخت محتوا", 1, ToolKind::Read, 0, 1),  // 39
    row("catalog.list", "خواندن محصولات کاتالوگ", 1, ToolKind::Read, 0, 1),  // 40
    row("catalog.folders", "بررسی پوشه‌های عکس", 2, ToolKind::Read, 0, 1),  // 41
    row("catalog.read", "خواندن یک محصول", 1, ToolKind::Read, 0, 1),  // 42
    row("catalog.update", "اصلاح اطلاعات محصول", 1, ToolKind::Change, 0, 1),  // 43
    row("catalog.update_price", "تغییر قیمت یا موجودی محصول", 1, ToolKind::Change, 1, 0),  // 44
    row("onboarding.read", "خواندن آنچه دربارهٔ شما و کسب‌وکارتان می‌دانیم", 1, ToolKind::Read, 0, 1),  // 45
    row("onboarding.answer", "ثبت پاسخ آشنایی", 1, ToolKind::Change, 0, 0),  // 46
    row("library.list", "خواندن کتابخانهٔ کار", 1, ToolKind::Read, 0, 1),  // 47
    row("library.mark", "برچسب‌گذاری عکس‌های کتابخانه", 1, ToolKind::Change, 0, 1),  // 48
    row("library.stage", "ساخت از عکس‌های کتابخانه", 60, ToolKind::Change, 1, 0),  // 49
    row("campaign.plan", "برنامهٔ یک کمپین (فقط پیش‌نمایش)", 2, ToolKind::Read, 0, 1),  // 50
    row("campaign.run", "تأیید و شروع یک کمپین", 120, ToolKind::Change, 1, 0),  // 51
    row("recipe.list", "خواندن دستور‌های ساخت", 1, ToolKind::Read, 0, 1),  // 52
    row("recipe.save", "ذخیرهٔ تنظیمات یک ساخت به‌عنوان دستور", 1, ToolKind::Change, 0, 1),  // 53
    row("recipe.run", "اجرای یک دستور برای محصول‌ها", 60, ToolKind::Change, 1, 0),  // 54
    row("secretary.briefing", "خواندن گزارش منشی", 1, ToolKind::Read, 0, 1),  // 55
    row("secretary.today", "خبر‌های امروز منشی", 2, ToolKind::Read, 0, 1),  // 56
    row("tasks.list", "خواندن کار‌ها و یادآوری‌ها", 1, ToolKind::Read, 0, 1),  // 57
    row("tasks.add", "ثبت کار یا یادآوری", 1, ToolKind::Change, 0, 1),  // 58
    row("access.permissions", "خواندن دسترسی من در این برند", 2, ToolKind::Read, 0, 1),  // 59
    row("activity.recent", "خواندن فعالیت‌های اخیر برند", 2, ToolKind::Read, 0, 0),  // 60
    row("brain.status", "خواندن وضع مغز تصمیم‌گیر", 2, ToolKind::Read, 0, 1),  // 61
    row("brain.decisions", "خواندن آنچه مغز تصمیم‌گیر می‌کرد", 2, ToolKind::Read, 0, 1),  // 62
    row("brain.contact_policy", "خواندن قاعدهٔ تماس برند", 2, ToolKind::Read, 0, 1),  // 63
    row("brain.playbooks", "خواندن کتابچه‌های مغز تصمیم‌گیر", 2, ToolKind::Read, 0, 1),  // 64
    row("phone.line", "خواندن وضع منشی تلفنی برند", 2, ToolKind::Read, 0, 1),  // 65
    row("phone.team", "خواندن تیم تلفنی و حد اختیار برند", 2, ToolKind::Read, 0, 1),  // 66
    row("brain.approvals", "خواندن صف تأیید مغز تصمیم‌گیر", 2, ToolKind::Read, 0, 1),  // 67
    row("brain.notes", "خواندن یادداشت‌های مغز تصمیم‌گیر", 2, ToolKind::Read, 0, 1),  // 68
    row("brand.knowledge", "خواندن دانش برند", 4, ToolKind::Read, 0, 1),  // 69
    row("brain.scenarios", "خواندن آمادگی مغز برند", 4, ToolKind::Read, 0, 1),  // 70
    row("brain.actions", "خواندن کار‌های مغز تصمیم‌گیر", 2, ToolKind::Read, 0, 1),  // 71
    row("team.members", "خواندن افراد و نقش‌های برند", 2, ToolKind::Read, 0, 1),  // 72
    row("usage.mine", "مصرف خود کاربر", 2, ToolKind::Read, 0, 0),  // 73
    row("credit.left", "اعتبار مانده", 2, ToolKind::Read, 0, 0),  // 74
    row("storage.space", "فایل‌های برند", 2, ToolKind::Read, 0, 1),  // 75
    row("pricing.models", "مدل‌ها و قیمتشان", 2, ToolKind::Read, 0, 1),  // 76
    row("help.search", "راهنما و پرسش‌های پرتکرار", 3, ToolKind::Read, 0, 1),  // 77
    row("support.ticket_draft", "پیش‌نویس درخواست پشتیبانی", 3, ToolKind::Read, 0, 0),  // 78
    row("support.tickets", "تیکت‌های پشتیبانی", 2, ToolKind::Read, 0, 0),  // 79
    row("usage.brand", "مصرف برند", 2, ToolKind::Read, 0, 0),  // 80
    row("team.tasks", "خواندن کار‌های تیم", 2, ToolKind::Read, 0, 1),  // 81
    row("team.notifications", "خواندن اعلان‌های کاربر", 2, ToolKind::Read, 0, 1),  // 82
    row("team.task.create", "ساخت کار برای تیم", 3, ToolKind::TeamWrite, 1, 0),  // 83
    row("team.approval.request", "درخواست تأیید از یک نفر", 3, ToolKind::TeamWrite, 1, 0),  // 84
    row("team.comment.add", "نوشتن نظر روی یک شیء", 2, ToolKind::TeamWrite, 1, 0),  // 85
    row("tasks.done", "انجام‌شدهٔ یک کار", 1, ToolKind::Change, 0, 1),  // 86
    row("production.jobs", "خواندن کار‌های تولید", 1, ToolKind::Read, 0, 1),  // 87
    row("production.resume", "ادامهٔ یک کار تولیدِ نیمه‌تمام", 60, ToolKind::Change, 1, 0),  // 88
    row("scenario.list", "خواندن سناریو‌های تبلیغاتی", 1, ToolKind::Read, 0, 1),  // 89
    row("occasion.upcoming", "خواندن مناسبت‌های پیش رو", 1, ToolKind::Read, 0, 1),  // 90
    row("web.read", "خواندن یک صفحهٔ وب", 8, ToolKind::WebRead, 0, 1),  // 91
    row("web.brand_facts", "گرفتن اطلاعات برند از سایت", 30, ToolKind::WebRead, 0, 1),  // 92
    row("web.search", "جست‌وجو در وب", 6, ToolKind::WebRead, 0, 1),  // 93
    row("social.public", "خواندن آنچه یک شبکه به همه نشان می‌دهد", 10, ToolKind::WebRead, 0, 1),  // 94
    row("research.overview", "خواندن رقبا و یافته‌های پژوهش", 3, ToolKind::Read, 0, 1),  // 95
    row("research.note", "نگه داشتن یک یافته با منبعش", 3, ToolKind::TeamWrite, 1, 0),  // 96
    row("account.insights", "آمار حساب‌های خود برند", 3, ToolKind::Read, 0, 1),  // 97
    row("web.read_results", "خواندن صفحه‌های نتیجهٔ جست‌وجو", 20, ToolKind::WebRead, 0, 1),  // 98
    row("brand.contact.save", "ذخیرهٔ اطلاعات تماس در دفتر برند", 2, ToolKind::Change, 1, 0),  // 99
    row("catalog.merge", "یکی کردن محصولات", 1, ToolKind::Change, 1, 0),  // 100
    row("catalog.make", "ساخت محتوا برای محصولات", 60, ToolKind::Change, 1, 0),  // 101
    row("account.usage", "خواندن اعتبار و دسترسی برند", 1, ToolKind::Read, 0, 0),  // 102
    row("models.connections", "خواندن مدل‌ها و اتصال‌های پلمورا", 1, ToolKind::Read, 0, 1),  // 103
}};
// clang-format on

const ToolDef* find_tool(std::string_view name) noexcept {
  for (const ToolDef& row : kToolTable) {
    if (row.name.size() == name.size() && row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace agent
