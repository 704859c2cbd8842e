// The tool table's rows. Titles and descriptions are shown to people and read by the language model;
// names are the ids plans and MCP clients use.

#include "agent/registry/tools.hpp"

#include "agent/plan/schema.hpp"
#include "registry/builders.hpp"
#include "registry/descriptions.hpp"

namespace agent {

namespace {

namespace b = builders;
namespace d = descriptions;

constexpr ToolDef row(std::string_view name, std::string_view title_fa, std::string_view description_fa, JsonBuilder example,
                      JsonBuilder schema, std::uint32_t est_seconds, ToolKind kind, std::uint8_t needs_confirmation,
                      std::uint8_t offered_over_mcp) {
  return ToolDef{name, title_fa, description_fa, example, schema, est_seconds, kind, needs_confirmation, offered_over_mcp};
}

// A tool without arguments: the empty example and the schema that takes only the empty object.
constexpr ToolDef bare(std::string_view name, std::string_view title_fa, std::string_view description_fa,
                       std::uint32_t est_seconds, ToolKind kind, std::uint8_t needs_confirmation,
                       std::uint8_t offered_over_mcp) {
  return row(name, title_fa, description_fa, &empty_example, &no_args_schema, est_seconds, kind, needs_confirmation,
             offered_over_mcp);
}

}  // namespace

nlohmann::json empty_example() { return nlohmann::json::object(); }

// clang-format off
constinit const std::array<ToolDef, kToolRows> kToolTable = {{
    row("page.fill", "پر کردن فیلد صفحه", d::page_fill,
        &b::page_fill_example, &b::page_fill_schema, 1, ToolKind::PageAction, 0, 0),  // 1
    row("page.press", "زدن دکمهٔ صفحه", d::page_press,
        &b::page_press_example, &b::page_press_schema, 5, ToolKind::PageAction, 0, 0),  // 2
    bare("template.list", "خواندن قالب‌های نصب‌شده", d::template_list, 1, ToolKind::Read, 0, 1),  // 3
    row("template.review.list", "خواندن وضعیت گزینش قالب‌ها", d::template_review_list,
        &b::template_review_list_example, &b::template_review_list_schema, 1, ToolKind::Read, 0, 1),  // 4
    bare("template.projects", "خواندن طرح‌های اخیر", d::template_projects, 1, ToolKind::Read, 0, 1),  // 5
    row("template.project.read", "خواندن یک طرح", d::template_project_read,
        &b::template_project_read_example, &b::template_project_read_schema, 2, ToolKind::Read, 0, 1),  // 6
    row("template.project.create", "ساخت طرح تازه از قالب", d::template_project_create,
        &b::template_project_create_example, &b::template_project_create_schema, 5, ToolKind::Change, 0, 1),  // 7
    row("template.project.set_text", "نوشتن متن در جای طرح", d::template_project_set_text,
        &b::template_project_set_text_example, &b::template_project_set_text_schema, 3, ToolKind::Change, 0, 1),  // 8
    row("template.project.export", "ساخت تصویر نهایی طرح", d::template_project_export,
        &b::template_project_export_example, &b::template_project_export_schema, 4, ToolKind::Change, 0, 1),  // 9
    row("post.caption.generate", "نوشتن کپشن", d::post_caption_generate,
        &b::post_caption_generate_example, &b::post_caption_generate_schema, 20, ToolKind::ModelCall, 0, 1),  // 10
    bare("post.queue.list", "خواندن صف ارسال", d::post_queue_list, 1, ToolKind::Read, 0, 1),  // 11
    row("post.queue.add", "افزودن طرح به صف ارسال", d::post_queue_add,
        &b::post_queue_add_example, &b::post_queue_add_schema, 5, ToolKind::Change, 1, 0),  // 12
    bare("photo.status", "بررسی استودیوی عکس", d::photo_status, 2, ToolKind::Read, 0, 1),  // 13
    bare("tutorial.list", "خواندن درس‌های آموزش", d::tutorial_list, 1, ToolKind::Read, 0, 1),  // 14
    row("tutorial.open", "نشان دادن یک درس", d::tutorial_open,
        &b::tutorial_open_example, &b::tutorial_open_schema, 1, ToolKind::Read, 0, 1),  // 15
    row("comfy.adopt", "معرفی ComfyUI این رایانه به استودیو", d::comfy_adopt,
        &b::comfy_adopt_example, &b::comfy_adopt_schema, 5, ToolKind::Change, 1, 0),  // 16
    bare("comfy.start", "روشن کردن ComfyUI", d::comfy_start, 60, ToolKind::Change, 1, 0),  // 17
    row("photo.prompt.refine", "دقیق کردن توضیح پس‌زمینه برای مدل تصویر", d::photo_prompt_refine,
        &b::photo_prompt_refine_example, &b::photo_prompt_refine_schema, 15, ToolKind::ModelCall, 0, 1),  // 18
    bare("photo.sessions", "خواندن تلاش‌های استودیوی عکس", d::photo_sessions, 1, ToolKind::Read, 0, 1),  // 19
    bare("image.engines", "خواندن توان این رایانه و مجوز مدل‌های تصویر", d::image_engines, 6, ToolKind::Read, 0, 1),  // 20
    bare("photo.fix.memory", "خواندن حافظهٔ اصلاح‌های برند", d::photo_fix_memory, 1, ToolKind::Read, 0, 1),  // 21
    bare("brand.book.read", "خواندن دفتر برند", d::brand_book_read, 1, ToolKind::Read, 0, 1),  // 22
    row("brand.memory.search", "جست‌وجو در حافظهٔ برند", d::brand_memory_search,
        &b::brand_memory_search_example, &b::brand_memory_search_schema, 1, ToolKind::Read, 0, 1),  // 23
    row("brand.memory.hide", "کنار گذاشتن یک مورد از حافظهٔ برند", d::brand_memory_hide,
        &b::brand_memory_hide_example, &b::brand_memory_hide_schema, 1, ToolKind::Change, 0, 1),  // 24
    row("brand.rule.propose", "پیشنهاد یک قاعده برای دفتر برند", d::brand_rule_propose,
        &b::brand_rule_propose_example, &b::brand_rule_propose_schema, 1, ToolKind::Change, 0, 1),  // 25
    bare("comfy.updates", "بررسی به‌روزرسانی ComfyUI و پیشنهاد مدل", d::comfy_updates, 6, ToolKind::Read, 0, 1),  // 26
    bare("comfy.status", "خواندن وضعیت ComfyUI این رایانه", d::comfy_status, 4, ToolKind::Read, 0, 1),  // 27
    row("photo.fix.plan", "تشخیص ایراد عکس ساخته‌شده", d::photo_fix_plan,
        &b::photo_fix_plan_example, &fix_plan_args_schema, 20, ToolKind::ModelCall, 0, 1),  // 28
    row("photo.fix.propose", "گذاشتن پیشنهاد اصلاح برای کاربر", d::photo_fix_propose,
        &b::photo_fix_propose_example, &fix_plan_args_schema, 20, ToolKind::ModelCall, 0, 1),  // 29
    row("photo.make", "ساخت تصویر از عکس محصول", d::photo_make,
        &b::photo_make_example, &b::photo_make_schema, 60, ToolKind::Change, 1, 0),  // 30
    row("photo.in_template", "گذاشتن عکس ساخته‌شده در یک قالب", d::photo_in_template,
        &b::photo_in_template_example, &b::photo_in_template_schema, 8, ToolKind::Change, 1, 0),  // 31
    row("template.fill", "پر کردن قالب با عکس و متن", d::template_fill,
        &b::template_fill_example, &b::template_fill_schema, 30, ToolKind::Change, 1, 0),  // 32
    row("photo.queue.add", "افزودن تصویر ساخته‌شده به صف ارسال", d::photo_queue_add,
        &b::photo_queue_add_example, &b::photo_queue_add_schema, 5, ToolKind::Change, 1, 0),  // 33
    bare("batch.list", "خواندن دسته‌های کار گروهی", d::batch_list, 1, ToolKind::Read, 0, 1),  // 34
    row("batch.read", "خواندن یک دسته", d::batch_read,
        &b::batch_example, &b::batch_read_schema, 1, ToolKind::Read, 0, 1),  // 35
    row("batch.run", "اجرای دسته", d::batch_run,
        &b::batch_example, &b::batch_run_schema, 10, ToolKind::Change, 1, 0),  // 36
    bare("setup.checklist", "خواندن چک‌لیست راه‌اندازی", d::setup_checklist, 2, ToolKind::Read, 0, 1),  // 37
    bare("localai.status", "خواندن وضعیت هوش روی همین رایانه", d::localai_status, 2, ToolKind::Read, 0, 1),  // 38
    bare("catalog.make_status", "خواندن وضعیت ساخت محتوا", d::catalog_make_status, 1, ToolKind::Read, 0, 1),  // 39
    bare("catalog.list", "خواندن محصولات کاتالوگ", d::catalog_list, 1, ToolKind::Read, 0, 1),  // 40
    bare("catalog.folders", "بررسی پوشه‌های عکس", d::catalog_folders, 2, ToolKind::Read, 0, 1),  // 41
    row("catalog.read", "خواندن یک محصول", d::catalog_read,
        &b::catalog_read_example, &b::catalog_read_schema, 1, ToolKind::Read, 0, 1),  // 42
    row("catalog.update", "اصلاح اطلاعات محصول", d::catalog_update,
        &b::catalog_update_example, &b::catalog_update_schema, 1, ToolKind::Change, 0, 1),  // 43
    row("catalog.update_price", "تغییر قیمت یا موجودی محصول", d::catalog_update_price,
        &b::catalog_update_price_example, &b::catalog_update_price_schema, 1, ToolKind::Change, 1, 0),  // 44
    bare("onboarding.read", "خواندن آنچه دربارهٔ شما و کسب‌وکارتان می‌دانیم", d::onboarding_read, 1, ToolKind::Read, 0, 1),  // 45
    row("onboarding.answer", "ثبت پاسخ آشنایی", d::onboarding_answer,
        &b::onboarding_answer_example, &b::onboarding_answer_schema, 1, ToolKind::Change, 0, 0),  // 46
    row("library.list", "خواندن کتابخانهٔ کار", d::library_list,
        &b::library_list_example, &b::library_list_schema, 1, ToolKind::Read, 0, 1),  // 47
    row("library.mark", "برچسب‌گذاری عکس‌های کتابخانه", d::library_mark,
        &b::library_mark_example, &b::library_mark_schema, 1, ToolKind::Change, 0, 1),  // 48
    row("library.stage", "ساخت از عکس‌های کتابخانه", d::library_stage,
        &b::library_stage_example, &b::library_stage_schema, 60, ToolKind::Change, 1, 0),  // 49
    row("campaign.plan", "برنامهٔ یک کمپین (فقط پیش‌نمایش)", d::campaign_plan,
        &b::campaign_example, &b::campaign_plan_schema, 2, ToolKind::Read, 0, 1),  // 50
    row("campaign.run", "تأیید و شروع یک کمپین", d::campaign_run,
        &b::campaign_example, &b::campaign_run_schema, 120, ToolKind::Change, 1, 0),  // 51
    bare("recipe.list", "خواندن دستور‌های ساخت", d::recipe_list, 1, ToolKind::Read, 0, 1),  // 52
    row("recipe.save", "ذخیرهٔ تنظیمات یک ساخت به‌عنوان دستور", d::recipe_save,
        &b::recipe_save_example, &b::recipe_save_schema, 1, ToolKind::Change, 0, 1),  // 53
    row("recipe.run", "اجرای یک دستور برای محصول‌ها", d::recipe_run,
        &b::recipe_run_example, &b::recipe_run_schema, 60, ToolKind::Change, 1, 0),  // 54
    bare("secretary.briefing", "خواندن گزارش منشی", d::secretary_briefing, 1, ToolKind::Read, 0, 1),  // 55
    bare("secretary.today", "خبر‌های امروز منشی", d::secretary_today, 2, ToolKind::Read, 0, 1),  // 56
    bare("tasks.list", "خواندن کار‌ها و یادآوری‌ها", d::tasks_list, 1, ToolKind::Read, 0, 1),  // 57
    row("tasks.add", "ثبت کار یا یادآوری", d::tasks_add,
        &b::tasks_add_example, &b::tasks_add_schema, 1, ToolKind::Change, 0, 1),  // 58
    bare("access.permissions", "خواندن دسترسی من در این برند", d::access_permissions, 2, ToolKind::Read, 0, 1),  // 59
    bare("activity.recent", "خواندن فعالیت‌های اخیر برند", d::activity_recent, 2, ToolKind::Read, 0, 0),  // 60
    bare("brain.status", "خواندن وضع مغز تصمیم‌گیر", d::brain_status, 2, ToolKind::Read, 0, 1),  // 61
    row("brain.decisions", "خواندن آنچه مغز تصمیم‌گیر می‌کرد", d::brain_decisions,
        &b::brain_decisions_example, &b::brain_decisions_schema, 2, ToolKind::Read, 0, 1),  // 62
    bare("brain.contact_policy", "خواندن قاعدهٔ تماس برند", d::brain_contact_policy, 2, ToolKind::Read, 0, 1),  // 63
    bare("brain.playbooks", "خواندن کتابچه‌های مغز تصمیم‌گیر", d::brain_playbooks, 2, ToolKind::Read, 0, 1),  // 64
    bare("phone.line", "خواندن وضع منشی تلفنی برند", d::phone_line, 2, ToolKind::Read, 0, 1),  // 65
    bare("phone.team", "خواندن تیم تلفنی و حد اختیار برند", d::phone_team, 2, ToolKind::Read, 0, 1),  // 66
    row("brain.approvals", "خواندن صف تأیید مغز تصمیم‌گیر", d::brain_approvals,
        &b::brain_approvals_example, &b::brain_all_schema, 2, ToolKind::Read, 0, 1),  // 67
    row("brain.notes", "خواندن یادداشت‌های مغز تصمیم‌گیر", d::brain_notes,
        &b::brain_notes_example, &b::brain_all_schema, 2, ToolKind::Read, 0, 1),  // 68
    row("brand.knowledge", "خواندن دانش برند", d::brand_knowledge,
        &b::brand_knowledge_example, &b::brand_knowledge_schema, 4, ToolKind::Read, 0, 1),  // 69
    row("brain.scenarios", "خواندن آمادگی مغز برند", d::brain_scenarios,
        &b::brain_scenarios_example, &b::brain_scenarios_schema, 4, ToolKind::Read, 0, 1),  // 70
    row("brain.actions", "خواندن کار‌های مغز تصمیم‌گیر", d::brain_actions,
        &b::brain_actions_example, &b::brain_actions_schema, 2, ToolKind::Read, 0, 1),  // 71
    bare("team.members", "خواندن افراد و نقش‌های برند", d::team_members, 2, ToolKind::Read, 0, 1),  // 72
    row("usage.mine", "مصرف خود کاربر", d::usage_mine,
        &b::usage_example, &b::usage_schema, 2, ToolKind::Read, 0, 0),  // 73
    bare("credit.left", "اعتبار مانده", d::credit_left, 2, ToolKind::Read, 0, 0),  // 74
    bare("storage.space", "فایل‌های برند", d::storage_space, 2, ToolKind::Read, 0, 1),  // 75
    bare("pricing.models", "مدل‌ها و قیمتشان", d::pricing_models, 2, ToolKind::Read, 0, 1),  // 76
    row("help.search", "راهنما و پرسش‌های پرتکرار", d::help_search,
        &b::help_search_example, &b::help_search_schema, 3, ToolKind::Read, 0, 1),  // 77
    row("support.ticket_draft", "پیش‌نویس درخواست پشتیبانی", d::support_ticket_draft,
        &b::support_ticket_draft_example, &b::support_ticket_draft_schema, 3, ToolKind::Read, 0, 0),  // 78
    bare("support.tickets", "تیکت‌های پشتیبانی", d::support_tickets, 2, ToolKind::Read, 0, 0),  // 79
    row("usage.brand", "مصرف برند", d::usage_brand,
        &b::usage_example, &b::usage_schema, 2, ToolKind::Read, 0, 0),  // 80
    row("team.tasks", "خواندن کار‌های تیم", d::team_tasks,
        &b::team_tasks_example, &b::team_tasks_schema, 2, ToolKind::Read, 0, 1),  // 81
    bare("team.notifications", "خواندن اعلان‌های کاربر", d::team_notifications, 2, ToolKind::Read, 0, 1),  // 82
    row("team.task.create", "ساخت کار برای تیم", d::team_task_create,
        &b::team_task_create_example, &b::team_task_create_schema, 3, ToolKind::TeamWrite, 1, 0),  // 83
    row("team.approval.request", "درخواست تأیید از یک نفر", d::team_approval_request,
        &b::team_approval_request_example, &b::team_approval_request_schema, 3, ToolKind::TeamWrite, 1, 0),  // 84
    row("team.comment.add", "نوشتن نظر روی یک شیء", d::team_comment_add,
        &b::team_comment_add_example, &b::team_comment_add_schema, 2, ToolKind::TeamWrite, 1, 0),  // 85
    row("tasks.done", "انجام‌شدهٔ یک کار", d::tasks_done,
        &b::tasks_done_example, &b::tasks_done_schema, 1, ToolKind::Change, 0, 1),  // 86
    row("production.jobs", "خواندن کار‌های تولید", d::production_jobs,
        &b::production_jobs_example, &b::production_jobs_schema, 1, ToolKind::Read, 0, 1),  // 87
    row("production.resume", "ادامهٔ یک کار تولیدِ نیمه‌تمام", d::production_resume,
        &b::production_resume_example, &b::production_resume_schema, 60, ToolKind::Change, 1, 0),  // 88
    bare("scenario.list", "خواندن سناریو‌های تبلیغاتی", d::scenario_list, 1, ToolKind::Read, 0, 1),  // 89
    row("occasion.upcoming", "خواندن مناسبت‌های پیش رو", d::occasion_upcoming,
        &b::occasion_upcoming_example, &b::occasion_upcoming_schema, 1, ToolKind::Read, 0, 1),  // 90
    row("web.read", "خواندن یک صفحهٔ وب", d::web_read,
        &b::web_read_example, &b::web_read_schema, 8, ToolKind::WebRead, 0, 1),  // 91
    row("web.brand_facts", "گرفتن اطلاعات برند از سایت", d::web_brand_facts,
        &b::web_brand_facts_example, &b::web_brand_facts_schema, 30, ToolKind::WebRead, 0, 1),  // 92
    row("web.search", "جست‌وجو در وب", d::web_search,
        &b::web_search_example, &b::web_search_schema, 6, ToolKind::WebRead, 0, 1),  // 93
    row("social.public", "خواندن آنچه یک شبکه به همه نشان می‌دهد", d::social_public,
        &b::social_public_example, &b::social_public_schema, 10, ToolKind::WebRead, 0, 1),  // 94
    bare("research.overview", "خواندن رقبا و یافته‌های پژوهش", d::research_overview, 3, ToolKind::Read, 0, 1),  // 95
    row("research.note", "نگه داشتن یک یافته با منبعش", d::research_note,
        &b::research_note_example, &b::research_note_schema, 3, ToolKind::TeamWrite, 1, 0),  // 96
    bare("account.insights", "آمار حساب‌های خود برند", d::account_insights, 3, ToolKind::Read, 0, 1),  // 97
    row("web.read_results", "خواندن صفحه‌های نتیجهٔ جست‌وجو", d::web_read_results,
        &b::web_read_results_example, &b::web_read_results_schema, 20, ToolKind::WebRead, 0, 1),  // 98
    row("brand.contact.save", "ذخیرهٔ اطلاعات تماس در دفتر برند", d::brand_contact_save,
        &b::brand_contact_save_example, &b::brand_contact_save_schema, 2, ToolKind::Change, 1, 0),  // 99
    row("catalog.merge", "یکی کردن محصولات", d::catalog_merge,
        &b::catalog_merge_example, &b::catalog_merge_schema, 1, ToolKind::Change, 1, 0),  // 100
    row("catalog.make", "ساخت محتوا برای محصولات", d::catalog_make,
        &b::catalog_make_example, &b::catalog_make_schema, 60, ToolKind::Change, 1, 0),  // 101
    bare("account.usage", "خواندن اعتبار و دسترسی برند", d::account_usage, 1, ToolKind::Read, 0, 0),  // 102
    bare("models.connections", "خواندن مدل‌ها و اتصال‌های پلمورا", d::models_connections, 1, ToolKind::Read, 0, 1),  // 103
}};
// clang-format on

const ToolDef* find_tool(std::string_view name) noexcept {
  for (const ToolDef& row : kToolTable) {
    if (row.name.size() == name.size() && row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace agent
