// The value rules of every tool's typed call, over one small vocabulary of text and list rules.

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string_view>

#include "agent/plan/tool_call.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

namespace agent {

namespace {

using std::string_view;

std::size_t chars(string_view s) { return core::scalar_count(s); }
bool blank(string_view s) { return core::trim_white_space(s).empty(); }

// No control character but those in `allowed`.
bool no_control(string_view s, std::u32string_view allowed = {}) {
  // next_scalar moves `pos` past the character it returns, which is what ends the loop. An empty
  // text passes.
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char32_t c = core::next_scalar(s, pos);
    if (core::is_control(c) && allowed.find(c) == std::u32string_view::npos) return false;
  }
  return true;
}

// Counts Unicode scalars, not bytes, and includes white space at the ends.
bool at_most(string_view s, std::size_t n) { return chars(s) <= n; }
// Blankness is judged on the trimmed text but the limit on the whole one, so surrounding spaces
// use up the allowance.
bool filled(string_view s, std::size_t n) { return !blank(s) && at_most(s, n); }  // not blank, at most n
bool id_text(string_view s) { return filled(s, 100); }
bool short_text(string_view s) { return filled(s, 40); }
bool clean_text(string_view s, std::size_t n) { return filled(s, n) && no_control(s); }
// Counts bytes, unlike at_most: a two-byte letter counts 2 here and 1 there. Both ends are
// included.
bool bytes_between(string_view s, std::size_t lo, std::size_t hi) { return s.size() >= lo && s.size() <= hi; }

bool snake_word(string_view s, std::size_t n) {
  return bytes_between(s, 1, n) && std::all_of(s.begin(), s.end(), [](char c) { return c == '_' || (c >= 'a' && c <= 'z'); });
}

// Checks the length only: "s" and up to three digits make at most 4 bytes. The exact form follows
// in a plan, where references_ok demands that the id be listed in `after`, whose entries passed
// check_step_id.
bool step_reference(string_view s) { return bytes_between(s, 1, 4); }

// True for an empty text, so callers fix the length first.
bool digits(string_view s) { return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); }
// Expects digits only and does not check for overflow; the callers below pass two digits, so the
// result is at most 99.
int number(string_view s) {
  int v = 0;
  for (const char c : s) v = v * 10 + (c - '0');
  return v;
}

bool date_text(string_view s) {
  // The size test must come first, as it makes the fixed positions and slices below valid.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  const string_view y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
  if (!digits(y) || !digits(m) || !digits(d)) return false;
  // Month and day are checked each by itself: month 13 or day 00 fails.
  return number(m) >= 1 && number(m) <= 12 && number(d) >= 1 && number(d) <= 31;
}

bool time_text(string_view s) {
  if (s.size() != 5 || s[2] != ':') return false;
  const string_view h = s.substr(0, 2), m = s.substr(3, 2);
  // "23:59" passes and "24:00" fails. The digit tests stand before number(), which would turn
  // other characters into a meaningless value.
  return digits(h) && digits(m) && number(h) < 24 && number(m) < 60;
}

bool colour_text(string_view s) {
  if (s.size() != 7 || s[0] != '#') return false;
  return std::all_of(s.begin() + 1, s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// Judges the trimmed path, in bytes, and returns only a verdict: the argument itself keeps its
// outer spaces. Colons, slashes and backslashes are allowed, so drive and network paths can pass.
bool folder_path(string_view s) {
  const string_view t = core::trim_white_space(s);
  if (!bytes_between(t, 3, 400) || !no_control(t)) return false;
  return t.find_first_of("\"*<>|?") == string_view::npos;
}

// Refuses white space anywhere, the ends included. An empty text passes, so callers that need a
// value add a minimum length.
bool web_text(string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char32_t c = core::next_scalar(s, pos);
    if (core::is_control(c) || core::is_white_space(c)) return false;
  }
  return true;
}

// The words joined by single spaces have 2 to n characters; no control character but tab and line feed.
bool query(string_view s, std::size_t n) {
  const auto words = core::split_white_space(s);
  // Starts with the number of single spaces between the words. The test for no words prevents 0 -
  // 1 from wrapping to a huge unsigned value. For "  ab   c " the words are "ab" and "c", so 1 + 2
  // + 1 = 4 characters.
  std::size_t joined = words.empty() ? 0 : words.size() - 1;
  for (const auto w : words) joined += chars(w);
  // The control check reads the raw text, because splitting drops white space such as a carriage
  // return and would hide it.
  return joined >= 2 && joined <= n && no_control(s, U"\t\n");
}

// An empty map passes, and so does an empty answer. Keys are limited in bytes, answers in
// characters.
bool answers_map(const TextMap& m) {
  if (m.size() > 12) return false;
  return std::all_of(m.begin(), m.end(), [](const auto& e) { return bytes_between(e.first, 1, 40) && at_most(e.second, 600); });
}

// At least one id is needed. Repeated ids pass; rules that forbid them add unique().
bool id_list(const Texts& v, std::size_t n) {
  return !v.empty() && v.size() <= n && std::all_of(v.begin(), v.end(), [](const auto& s) { return id_text(s); });
}

bool one_of(string_view s, std::initializer_list<string_view> words) {
  return std::find(words.begin(), words.end(), s) != words.end();
}
// For members where an empty text stands for no choice.
bool empty_or_one_of(string_view s, std::initializer_list<string_view> words) { return s.empty() || one_of(s, words); }

bool object_type(string_view s) {
  return one_of(s, {"work", "task", "draft", "asset", "product", "delivery", "campaign", "workflow", "brand_book", "other"});
}

bool post_or_story(string_view s) { return one_of(s, {"post", "story"}); }

// An absent value passes and a present one must satisfy the rule. Compare in_range, which treats
// absence the other way.
template <class T, class F>
bool absent_or(const std::optional<T>& v, F rule) {
  return !v || rule(*v);
}

// An absent value fails. This suits members such as count, days and limit, which normalise in
// tool_call.cpp fills before the rules run; a call built some other way must set them itself.
template <class N>
bool in_range(const std::optional<N>& v, N lo, N hi) {
  return v && *v >= lo && *v <= hi;
}

// No answers at all is fine, but each one given needs both a question and an answer that are not
// blank.
bool answer_list(const std::vector<AnswerArg>& answers) {
  return answers.size() <= 3 && std::all_of(answers.begin(), answers.end(), [](const AnswerArg& a) {
           return filled(a.question, 300) && filled(a.answer, 300);
         });
}

// Compares exact bytes, so ids differing only in case count as distinct. The set holds views and
// copies no text.
bool unique(const Texts& v) { return std::set<string_view>(v.begin(), v.end()).size() == v.size(); }

// Only "post" and "story" may be keys, and each needs 1 to 50 ids; an empty map passes.
// `distinct_ids` lets catalog runs forbid repeats while saved recipes accept them.
bool template_choices(const TemplateChoices& t, bool distinct_ids) {
  return std::all_of(t.by_kind.begin(), t.by_kind.end(), [&](const auto& e) {
    return post_or_story(e.first) && id_list(e.second, 50) && (!distinct_ids || unique(e.second));
  });
}

// Step references have length 0 and fit any limit, while a malformed fact name has the largest
// length and fits none.
bool text_arg_within(const TextArg& t, std::uint64_t n) { return text_arg_length(t) <= n; }

// Mark rules, compared in single precision: NaN and the infinities fail every bound.
bool unit_fraction(float f) { return f >= 0.0f && f <= 1.0f; }
bool mark_note(const std::string& note) { return at_most(note, 200); }

bool mark_rule(const MarkArg& mark) {
  if (const auto* r = std::get_if<Rect>(&mark)) {
    // Width and height must be above 0, so a rectangle without area is refused, while x and y may
    // be 0.
    return unit_fraction(r->x) && unit_fraction(r->y) && unit_fraction(r->w) && r->w > 0.0f && r->h > 0.0f &&
           r->h <= 1.0f && mark_note(r->note);
  }
  if (const auto* b = std::get_if<Brush>(&mark)) {
    // A brush needs at least one point; the upper limit matches the 2000 of mark_schema.
    if (b->points.empty() || b->points.size() > 2000) return false;
    for (const auto& p : b->points) {
      if (!unit_fraction(p[0]) || !unit_fraction(p[1])) return false;
    }
    // The float suffix matters at the ends. A float read from 0.3 is about 0.30000001, which is
    // above the double 0.3, so a bound without the suffix would refuse the largest size the schema
    // allows.
    return b->size >= 0.002f && b->size <= 0.3f && mark_note(b->note);
  }
  // Whatever is neither Rect nor Brush is taken as a Pin; std::get throws for any further
  // alternative, so a new mark kind needs its own branch above.
  const auto& p = std::get<Pin>(mark);
  // Size is optional for a pin, and its lower bound of 0.005 is stricter than the brush's 0.002.
  return unit_fraction(p.x) && unit_fraction(p.y) && absent_or(p.size, [](float s) { return s >= 0.005f && s <= 0.3f; }) &&
         mark_note(p.note);
}

// The record stores marks as JSON, so they are read into typed marks again here; a list that
// cannot be read fails the call.
bool marks_rule(const MarkArray& marks) {
  const auto list = read_mark_list(marks.items);
  if (!list || list->size() > 12) return false;
  return std::all_of(list->begin(), list->end(), mark_rule);
}

// ---- per record ----

bool rule(const ReviewArgs& a) {
  return absent_or(a.status, [](const std::string& s) { return one_of(s, {"draft", "reviewing", "approved", "rejected"}); });
}
bool rule(const ProjectArgs& a) { return id_text(a.project_id); }
bool rule(const TemplateArgs& a) { return id_text(a.template_id); }
// The limit binds literal text only; text taken from another step has no length yet.
bool rule(const SetTextArgs& a) { return id_text(a.project_id) && id_text(a.slot) && text_arg_within(a.text, 2000); }
bool rule(const ExportArgs& a) { return id_text(a.project_id) && short_text(a.network) && short_text(a.format); }
bool rule(const CaptionArgs& a) { return short_text(a.network) && short_text(a.format) && filled(a.brief, 600); }
bool rule(const QueueArgs& a) {
  return id_text(a.project_id) && short_text(a.network) && short_text(a.format) && text_arg_within(a.caption, 5000) &&
         filled(a.title, 200) && id_list(a.account_ids, 20);
}
// Folder and photo belong together: both or neither. Once the first test has passed, checking
// `folder` alone is enough to dereference both.
bool photo_pair(const OptText& folder, const OptText& photo) {
  if (folder.has_value() != photo.has_value()) return false;
  return !folder || (id_text(*folder) && id_text(*photo));
}
bool rule(const PromptRefineArgs& a) {
  return filled(a.text, 1200) && short_text(a.network) && post_or_story(a.format) && photo_pair(a.folder, a.photo) &&
         answer_list(a.answers);
}
// Query and kind may both be empty, so a search without any filter is valid.
bool rule(const MemorySearchArgs& a) {
  return at_most(a.query, 300) && empty_or_one_of(a.kind, {"decision", "visual_pref", "campaign_note", "edited_caption",
                                                          "template_choice", "approved_caption", "rejected_caption"});
}
bool rule(const MemoryHideArgs& a) { return !a.id.empty() && at_most(a.id, 80); }
bool rule(const RuleProposeArgs& a) {
  return one_of(a.scope, {"all", "title", "image", "story", "caption", "article", "carousel"}) && filled(a.text, 400);
}
bool rule(const FixPlanArgs& a) {
  return id_text(a.session_id) && a.attempt >= 1 && a.attempt <= 1000 && marks_rule(a.marks) &&
         absent_or(a.note, [](const std::string& n) { return at_most(n, 1200); }) && answer_list(a.answers);
}
bool rule(const PhotoMakeArgs& a) {
  if (!id_text(a.folder) || !id_text(a.photo) || !short_text(a.network) || !post_or_story(a.format)) return false;
  // A generated backdrop needs a prompt that is not blank, a plain one a colour of "#" and six hex
  // digits. The std::get below relies on Color being the only other alternative.
  if (const auto* g = std::get_if<Generate>(&a.backdrop)) return filled(g->prompt, 1200);
  return colour_text(std::get<Color>(a.backdrop).color);
}
bool rule(const TemplateFillArgs& a) {
  if (!id_text(a.template_id) || !photo_pair(a.folder, a.photo) || !short_text(a.network) || !post_or_story(a.format))
    return false;
  // Texts are optional, but each key must be one of the seven slot names; a value may be empty.
  return a.texts.size() <= 8 && std::all_of(a.texts.begin(), a.texts.end(), [](const auto& e) {
           return one_of(e.first, {"title", "subtitle", "price", "cta", "description", "text", "size"}) &&
                  at_most(e.second, 500);
         });
}
bool rule(const PhotoQueueArgs& a) {
  // The empty test guards the index that follows it. Which step is meant gets settled in
  // references_ok, which wants a photo.make or template.fill.
  return !a.photo_step.empty() && a.photo_step[0] == 's' && text_arg_within(a.caption, 5000) && filled(a.title, 200) &&
         id_list(a.account_ids, 20);
}
bool rule(const PageFillArgs& a) { return id_text(a.field) && text_arg_within(a.value, 6000); }
bool rule(const PagePressArgs& a) { return id_text(a.action); }
bool rule(const BatchArgs& a) { return id_text(a.batch_id); }
bool rule(const ProductArgs& a) { return id_text(a.product_id); }
bool rule(const TaskDoneArgs& a) { return id_text(a.id); }
bool rule(const JobArgs& a) { return id_text(a.job_id); }
bool rule(const CatalogUpdateArgs& a) {
  // An update that names no change is refused. Presence is what counts, so an empty category or
  // details text is a change, while a name has to be filled.
  if (!id_text(a.product_id) || (!a.name && !a.category && !a.colors && !a.details)) return false;
  return absent_or(a.name, [](const std::string& s) { return filled(s, 80); }) &&
         absent_or(a.category, [](const std::string& s) { return at_most(s, 60); }) &&
         absent_or(a.colors, [](const Texts& c) {
           return c.size() <= 12 && std::all_of(c.begin(), c.end(), [](const auto& s) { return filled(s, 30); });
         }) &&
         absent_or(a.details, [](const std::string& s) { return at_most(s, 2000); });
}
bool rule(const CatalogPriceArgs& a) {
  // Stock alone is a sufficient change. Prices are free text of up to 60 characters and are not
  // parsed as numbers.
  if (!id_text(a.product_id) || (!a.price && !a.old_price && !a.in_stock)) return false;
  const auto price = [](const std::string& s) { return filled(s, 60); };
  return absent_or(a.price, price) && absent_or(a.old_price, price);
}
bool rule(const OnboardingAnswerArgs& a) {
  // The length is taken after trimming, so an answer of spaces counts 0 and fails. Line feeds are
  // allowed, tabs are not.
  const std::size_t n = chars(core::trim_white_space(a.value));
  return snake_word(a.id, 30) && n >= 1 && n <= 600 && no_control(a.value, U"\n");
}
// A product name or campaign id of a library filter: at most n characters, no control character.
bool library_name(const OptText& s, std::size_t n) {
  // An empty name passes here, whereas clean_opt refuses a present but blank value.
  return absent_or(s, [n](const std::string& v) { return at_most(v, n) && no_control(v); });
}
bool clean_opt(const OptText& s, std::size_t n) {
  return absent_or(s, [n](const std::string& v) { return clean_text(v, n); });
}
bool rule(const LibraryListArgs& a) {
  // All filters are optional and an empty state list passes. The limit of 7 equals the number of
  // state words, though repeats are not looked for.
  const bool states = a.states.size() <= 7 && std::all_of(a.states.begin(), a.states.end(), [](const auto& s) {
                        return one_of(s, {"raw", "ready", "cutout", "edited", "selected", "rejected", "templated"});
                      });
  return states && clean_opt(a.shoot, 100) && library_name(a.product, 80) && clean_opt(a.campaign, 100) &&
         clean_opt(a.tag, 30) && clean_opt(a.text, 100) && absent_or(a.min_priority, [](std::uint8_t p) { return p <= 3; }) &&
         absent_or(a.limit, [](std::uint32_t l) { return l >= 1 && l <= 50; });
}
bool library_files(const Texts& files) {
  return !files.empty() && files.size() <= 100 &&
         std::all_of(files.begin(), files.end(), [](const auto& f) { return clean_text(f, 300); });
}
bool rule(const LibraryMarkArgs& a) {
  if (!library_files(a.files) || !clean_opt(a.shoot, 100)) return false;
  // At least one change must be present; files and shoot only select what to change.
  if (!a.state && !a.priority && !a.product && !a.campaign && !a.add_tag && !a.remove_tag) return false;
  // Only three of the seven states that library_list filters by can be set through a mark.
  return absent_or(a.state, [](const std::string& s) { return one_of(s, {"selected", "rejected", "raw"}); }) &&
         absent_or(a.priority, [](std::uint8_t p) { return p <= 3; }) && library_name(a.product, 80) &&
         library_name(a.campaign, 100) && clean_opt(a.add_tag, 30) && clean_opt(a.remove_tag, 30);
}
bool rule(const LibraryStageArgs& a) {
  if (!library_files(a.files) || !clean_opt(a.shoot, 100)) return false;
  if (!absent_or(a.format, [](const std::string& f) { return post_or_story(f); })) return false;
  // A cutout takes neither colour nor prompt.
  if (a.stage == "cutout") return !a.color && !a.prompt;
  // An edit takes exactly one of the two: equal has_value() results mean both or neither, and both
  // cases fail. After this line a missing colour proves that the prompt is there to dereference.
  if (a.stage != "edit" || a.color.has_value() == a.prompt.has_value()) return false;
  return a.color ? colour_text(*a.color) : clean_text(*a.prompt, 1200);
}
bool kinds_of(const Texts& kinds, std::initializer_list<string_view> allowed) {
  return !kinds.empty() && std::all_of(kinds.begin(), kinds.end(), [&](const auto& k) { return one_of(k, allowed); });
}
bool scenario(const OptText& s) {
  return absent_or(s, [](const std::string& v) { return snake_word(v, 40); });
}
bool rule(const CampaignArgs& a) {
  // At least one kind is needed, and "article" is not among those a campaign accepts, unlike
  // recipes and catalog runs.
  return filled(a.title, 80) && kinds_of(a.kinds, {"post", "story", "carousel"}) && a.from.size() == 10 &&
         a.to.size() == 10 && scenario(a.scenario) && answers_map(a.answers) &&
         absent_or(a.product_ids, [](const Texts& ids) { return id_list(ids, 100); }) &&
         absent_or(a.limit, [](std::uint32_t l) { return l >= 1 && l <= 30; }) && at_most(a.notes, 2000);
}
bool rule(const RecipeSaveArgs& a) {
  return filled(a.title_fa, 80) && kinds_of(a.kinds, {"post", "story", "article", "carousel"}) && scenario(a.scenario) &&
         answers_map(a.answers) && template_choices(a.templates, false) && at_most(a.notes, 2000);
}
bool rule(const RecipeRunArgs& a) {
  return bytes_between(a.recipe_id, 1, 60) && id_list(a.product_ids, 100) && answers_map(a.answers) &&
         absent_or(a.notes, [](const std::string& n) { return at_most(n, 2000); });
}
bool rule(const BrainActionsArgs& a) {
  // An empty state fails, but parsed calls do not arrive with one, since normalise has already
  // turned it into "all".
  return one_of(a.state, {"all", "done", "intent", "failed", "unknown", "cancelled", "dispatching"});
}
// An empty question passes. For parsed calls the text was trimmed by normalise beforehand, so the
// limit counts the trimmed text.
bool ask_rule(const std::string& ask) { return at_most(ask, 300) && no_control(ask); }
bool rule(const BrandKnowledgeArgs& a) {
  return one_of(a.state, {"all", "stale", "retired", "approved", "candidate", "suspended", "needs_scope"}) && ask_rule(a.ask);
}
bool rule(const BrainScenariosArgs& a) { return ask_rule(a.ask); }
bool rule(const UsageArgs& a) {
  // `by` may stay empty, while `days` must be set; normalise supplies 7 when the call leaves it
  // out.
  return empty_or_one_of(a.by, {"day", "via", "kind", "user", "model"}) && in_range<std::uint32_t>(a.days, 1, 90);
}
bool rule(const TicketDraftArgs& a) {
  const string_view subject = core::trim_white_space(a.subject);
  const std::size_t s = chars(subject), b = chars(core::trim_white_space(a.body));
  // Lengths count the trimmed texts. The line feed test also looks at the trimmed subject, so one
  // at either end is tolerated while "a\nb" fails; the control checks read the untrimmed texts and
  // allow tab and line feed.
  return one_of(a.kind, {"bug", "other", "how_to", "billing", "account", "feature_request"}) && s >= 1 && s <= 150 &&
         subject.find('\n') == string_view::npos && b >= 3 && b <= 5000 && no_control(a.subject, U"\t\n") &&
         no_control(a.body, U"\t\n");
}
bool rule(const HelpArgs& a) { return query(a.query, 300); }
bool rule(const SearchArgs& a) { return query(a.query, 200) && in_range<std::uint32_t>(a.count, 1, 10); }
bool rule(const TeamTasksArgs& a) {
  return empty_or_one_of(a.status, {"open", "doing", "done", "cancelled"}) && empty_or_one_of(a.assignee, {"me", "assistant"});
}
bool rule(const TeamTaskArgs& a) {
  if (!filled(a.title, 200) || !at_most(a.detail, 600)) return false;
  // With nobody or the assistant as assignee, a name would contradict the kind, so it must be
  // empty. With "user" or "role" the id is required.
  if (empty_or_one_of(a.assignee_kind, {"none", "assistant"})) return a.assignee.empty();
  return one_of(a.assignee_kind, {"user", "role"}) && id_text(a.assignee);
}
bool rule(const ApprovalRequestArgs& a) {
  // Unlike a team task, an approval has to name a user or a role; there is no unassigned form.
  return filled(a.title, 200) && object_type(a.object_type) && id_text(a.object_id) &&
         one_of(a.assignee_kind, {"user", "role"}) && id_text(a.assignee);
}
bool rule(const CommentArgs& a) { return object_type(a.object_type) && id_text(a.object_id) && filled(a.body, 1000); }
bool rule(const TaskAddArgs& a) {
  if (!one_of(a.kind, {"task", "reminder"}) || !filled(a.title, 200) || !at_most(a.detail, 600)) return false;
  if (!absent_or(a.due_date, [](const std::string& d) { return date_text(d); })) return false;
  if (!absent_or(a.due_time, [](const std::string& t) { return time_text(t); })) return false;
  // A reminder needs a date, a task does not.
  if (a.kind == "reminder" && !a.due_date) return false;
  // A time has no meaning without its day, so a time alone fails for tasks too; a date alone
  // passes.
  return !a.due_time || a.due_date;
}
bool rule(const JobsArgs& a) { return in_range<std::uint32_t>(a.limit, 1, 100); }
bool rule(const ScenarioArgs& a) { return in_range<std::uint32_t>(a.horizon_days, 1, 365); }
// web_text reads the untrimmed address, so spaces around it fail the call instead of being
// ignored.
bool rule(const WebArgs& a) { return bytes_between(core::trim_white_space(a.url), 3, 2000) && web_text(a.url); }
bool rule(const LessonArgs& a) { return snake_word(a.lesson, 40); }
// The second folder may be left blank; if given, it obeys the same path rule as the first.
bool rule(const ComfyAdoptArgs& a) { return folder_path(a.folder) && (blank(a.comfy_dir) || folder_path(a.comfy_dir)); }
bool rule(const InTemplateArgs& a) {
  return bytes_between(a.session_id, 1, 100) && bytes_between(a.template_id, 1, 100) &&
         absent_or(a.attempt, [](std::uint32_t n) { return n >= 1 && n <= 1000; });
}
bool rule(const PublicArgs& a) {
  return snake_word(a.network, 30) && bytes_between(core::trim_white_space(a.who), 1, 300) && web_text(a.who);
}
bool rule(const NoteArgs& a) {
  const std::size_t summary = chars(core::trim_white_space(a.summary));
  if (summary < 1 || summary > 2000) return false;
  if (a.source_url.size() > 300 || !web_text(a.source_url)) return false;
  // A note must either give a source or be marked as an assumption.
  if (blank(a.source_url) && !a.assumption) return false;
  if (a.competitor_id.size() > 100 || !at_most(a.about, 200)) return false;
  // A competitor id and a free description exclude each other; both may be missing.
  return a.competitor_id.empty() || blank(a.about);
}
bool rule(const ReadHitsArgs& a) { return step_reference(a.from_step) && in_range<std::uint32_t>(a.count, 1, 3); }
// Applies when the reference is the tool's whole argument record. A FromStep inside a text
// argument passes through text_arg_within instead.
bool rule(const FromStep& a) { return step_reference(a.from_step); }
bool rule(const CatalogMergeArgs& a) {
  // The product that is kept must not be among those merged into it: into "p1" from "p2", "p1"
  // fails.
  return id_text(a.into) && id_list(a.from, 20) && std::none_of(a.from.begin(), a.from.end(), [&](const auto& f) {
           return f == a.into;
         });
}
bool rule(const CatalogMakeArgs& a) {
  // Stricter than a saved recipe: kinds may not repeat, nor may template ids within one kind.
  return id_list(a.product_ids, 100) && kinds_of(a.kinds, {"post", "story", "article", "carousel"}) && unique(a.kinds) &&
         at_most(a.notes, 2000) && template_choices(a.templates, true) && scenario(a.scenario) && answers_map(a.answers) &&
         absent_or(a.backdrop, [](const RunBackdrop& b) {
           return absent_or(b.style_id, [](const std::string& s) { return bytes_between(s, 1, 40); });
         });
}
// Tools without rules: those without arguments and the boolean-only brain readers.
bool rule(const NoArgs&) { return true; }
bool rule(const BrainDecisionsArgs&) { return true; }
bool rule(const BrainApprovalsArgs&) { return true; }

}  // namespace

// Runs as the last step of parse_alternative, after normalise has filled the defaults that
// in_range insists on. The compiler picks the rule by record type, so a new record without a
// matching overload stops the build instead of passing unchecked.
bool check_tool_call(const ToolCall& call) {
  // Tools that share a record share its rules.
  return std::visit([](const auto& args) { return rule(args); }, call.alternatives());
}

}  // namespace agent
