/*
 * Merges the compiled-in lessons with one account's stored progress to give the tutorial view, a
 * single lesson and the news for a version. The lesson document is read anew for each request,
 * while progress lives in one setting per account and falls back to a fresh start when it cannot
 * be read. The functions that build views store nothing; changes are made by editing a Progress,
 * as mark_lesson does, and storing it through the save or change function.
 */
#include "context/signin/tutorial.hpp"

#include <algorithm>
#include <cstdlib>

#include "context/common/signed_in.hpp"
#include "core/log.hpp"
#include "lib/errors/workspace.hpp"
#include "records/embedded_documents.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

using tutorial::LessonView;
using tutorial::Progress;

// For built-in documents only: a text that does not parse ends the program, so callers need no
// error path. `what` names the document in the log.
template <class T>
T read_document(std::string_view text, std::string_view what) {
  auto doc = pjson::from_text<T>(text);
  if (!doc) {
    core::log::error("studio_lib::commands::tutorial", "the {} document does not read: {}", what, doc.error().text());
    std::abort();
  }
  return std::move(*doc);
}

bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Index of the last step, counted from 0: 5 steps give 4. The zero case keeps the unsigned
// subtraction from wrapping to a huge number.
std::uint32_t last_step(std::size_t step_count) {
  return step_count == 0 ? 0 : static_cast<std::uint32_t>(step_count - 1);
}

LessonView lesson_view(const tutorial::LessonData& lesson, const Progress& progress) {
  LessonView v;
  v.id = lesson.id;
  v.feature = lesson.feature;
  v.title_fa = lesson.title_fa;
  v.summary_fa = lesson.summary_fa;
  v.minutes = lesson.minutes;
  v.steps = lesson.steps;
  v.group = lesson.group;
  v.done = contains(progress.done, lesson.id);
  // Only the lesson last opened, and only while unfinished, gets a resume step. The clamp covers
  // lessons that have become shorter: a stored step 7 in a lesson of 5 steps resumes at 4.
  if (!v.done && progress.last == lesson.id) v.resume_step = std::min(progress.step, last_step(lesson.steps.size()));
  // A seen_version of 0 marks a person who has seen no version yet, for whom nothing is flagged.
  // With 3 seen, an unfinished lesson since 4 is new.
  v.is_new = !v.done && progress.seen_version != 0 && progress.seen_version < lesson.since;
  return v;
}

const std::vector<std::string_view> kWelcomeLessons = {"home_and_menu", "first_setup", "welcome", "library"};

}  // namespace

tutorial::TutorialData tutorial_document() { return read_document<tutorial::TutorialData>(tutorial_text(), "tutorial"); }

tutorial::WhatsNewData whats_new_document() {
  return read_document<tutorial::WhatsNewData>(whats_new_text(), "what's-new");
}

std::string tutorial_progress_key(const workspace::Workspace& ws) {
  // Without a signed-in account the key is just "tutorial:", so all signed-out use shares one
  // progress, separate from that of any account.
  return "tutorial:" + signed_in_account(ws).value_or(std::string());
}

Progress load_tutorial_progress(const workspace::Workspace& ws) {
  auto text = workspace::get_setting_text(ws, tutorial_progress_key(ws));
  if (!text || !*text) return {};
  auto progress = pjson::from_text<Progress>(**text);
  return progress ? std::move(*progress) : Progress{};
}

core::Result<void, CommandError> save_tutorial_progress(const workspace::Workspace& ws, const Progress& progress) {
  if (auto stored = workspace::set_setting(ws, tutorial_progress_key(ws), progress); !stored)
    return refusal(workspace_error_to_ipc(stored.error()));
  return {};
}

// The callback receives the stored progress, or a default one when there is none, and edits it in
// place. It runs inside update_setting, so the edit starts from the value read there and not from
// a copy the caller loaded earlier.
core::Result<Progress, CommandError> change_tutorial_progress(const workspace::Workspace& ws,
                                                              const std::function<void(Progress&)>& change) {
  auto done = workspace::update_setting<Progress>(ws, tutorial_progress_key(ws), [&](std::optional<Progress> stored) {
    Progress progress = std::move(stored).value_or(Progress{});
    change(progress);
    return progress;
  });
  if (!done) return refusal(workspace_error_to_ipc(done.error()));
  return std::move(*done);
}

tutorial::TutorialView merge_tutorial(const tutorial::TutorialData& doc, const Progress& progress) {
  tutorial::TutorialView view;
  for (const auto& lesson : doc.lessons) {
    view.lessons.push_back(lesson_view(lesson, progress));
    // Adds a bool, so each finished lesson counts as 1. Ids in the progress that match no lesson
    // are not counted, which keeps `done` from exceeding `total`.
    view.done += view.lessons.back().done;
  }
  view.total = doc.lessons.size();
  const auto names_open_lesson = [&](const std::string& id) {
    return std::any_of(view.lessons.begin(), view.lessons.end(), [&](const LessonView& l) { return l.id == id && !l.done; });
  };
  // Suggests the last opened lesson while it is still open, otherwise the first unfinished one in
  // document order. `next` stays empty once all lessons are done.
  if (progress.last && names_open_lesson(*progress.last)) {
    view.next = progress.last;
  } else {
    const auto open = std::find_if(view.lessons.begin(), view.lessons.end(), [](const LessonView& l) { return !l.done; });
    if (open != view.lessons.end()) view.next = open->id;
  }
  view.fresh = progress.seen_version == 0;
  view.groups = doc.groups;
  return view;
}

tutorial::TutorialView tutorial_with_progress(const workspace::Workspace& ws) {
  const Progress progress = load_tutorial_progress(ws);
  return merge_tutorial(tutorial_document(), progress);
}

core::Result<LessonView, CommandError> tutorial_lesson(const workspace::Workspace& ws, std::string_view id) {
  const auto doc = tutorial_document();
  for (const auto& lesson : doc.lessons) {
    if (lesson.id == id) return lesson_view(lesson, load_tutorial_progress(ws));
  }
  return refusal(CommandError::TutorialUnknown);
}

// Changes the given Progress only; storing it is up to the caller. An empty `step` or `done`
// leaves that part alone, except that moving to another lesson resets the step, which belonged to
// the previous one.
void mark_lesson(Progress& progress, std::string_view id, std::size_t step_count, std::optional<std::uint32_t> step,
                 std::optional<bool> done) {
  if (progress.last != id) progress.step = 0;
  progress.last = std::string(id);
  if (step) progress.step = std::min(*step, last_step(step_count));
  if (done == true) {
    // Runs after the step was set, so finishing a lesson wins over a step passed in the same call
    // and a later reopening starts at the beginning. The check before adding keeps each id in the
    // list once.
    progress.step = 0;
    if (!contains(progress.done, id)) progress.done.emplace_back(id);
  } else if (done == false) {
    std::erase(progress.done, std::string(id));
  }
}

// Records nothing, so the same news comes back on each call until news_seen holds this version.
std::optional<tutorial::WhatsNewView> whats_new_for_version(const workspace::Workspace& ws, std::string_view version) {
  const Progress progress = load_tutorial_progress(ws);
  if (progress.news_seen == version) return std::nullopt;
  const auto doc = tutorial_document();
  const auto views = merge_tutorial(doc, progress).lessons;
  // Follows the order of the ids, not that of the document, and drops ids that name no lesson.
  const auto pick = [&](const auto& ids) {
    std::vector<LessonView> out;
    for (const auto& id : ids) {
      const auto it = std::find_if(views.begin(), views.end(), [&](const LessonView& l) { return l.id == id; });
      if (it != views.end()) out.push_back(*it);
    }
    return out;
  };
  tutorial::WhatsNewView out;
  // Both marks must be unset for the welcome. Someone who has seen either the tutorial or earlier
  // news gets the entry for this exact version, or nothing when the document has none.
  if (progress.seen_version == 0 && progress.news_seen.empty()) {
    out.version = std::string(version);
    out.title_fa = "به استودیو خوش آمدید";
    out.items_fa = {"چند درس کوتاه، هر کدام همان صفحه‌ای را که کار می‌کنید نشان می‌دهد.",
                    "با چند پرسش کوتاه «آشنایی با شما»، توضیح‌ها و پیشنهاد‌ها به کار شما نزدیک‌تر می‌شود.",
                    "راه‌اندازی اول کار را هر وقت بخواهید دوباره می‌شود دید."};
    out.lessons = pick(kWelcomeLessons);
    out.welcome = true;
    return out;
  }
  for (const auto& entry : whats_new_document().versions) {
    if (entry.version != version) continue;
    out.version = entry.version;
    out.title_fa = entry.title_fa;
    out.items_fa = entry.items_fa;
    out.lessons = pick(entry.lessons);
    out.welcome = false;
    return out;
  }
  return std::nullopt;
}

}  // namespace studio
