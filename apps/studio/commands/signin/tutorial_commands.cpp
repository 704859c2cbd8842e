/*
 * Serves the lessons merged with the stored progress, and the what's-new entry of the running
 * version. Reads go through load_tutorial_progress or the context helpers, and writes go through
 * change_tutorial_progress with a small lambda that edits the stored record. Two separate marks
 * are kept there: seen_version for the lesson document and news_seen for the app version.
 */
#include "commands/signin/tutorial_commands.hpp"

#include "context/signin/app_version.hpp"
#include "lib/command_table.hpp"

namespace studio {

core::Result<tutorial::TutorialView, CommandError> tutorial_view(workspace::Workspace& ws) {
  const auto doc = tutorial_document();
  const tutorial::Progress progress = load_tutorial_progress(ws);
  // Merged before the visit is stored below, so the answer still carries the old seen_version.
  tutorial::TutorialView view = merge_tutorial(doc, progress);
  // The view answered is the one from before this visit. A stored record that does not read shows
  // as a fresh one and is not written over: the visit goes unrecorded, the page still shows.
  if (progress.seen_version != doc.version) {
    auto stored = change_tutorial_progress(ws, [&](tutorial::Progress& p) { p.seen_version = doc.version; });
    if (!stored && stored.error() != CommandError(ipc::IpcError::WorkspaceData)) return refusal(stored.error());
  }
  return view;
}

core::Result<tutorial::TutorialView, CommandError> tutorial_mark(const std::string& lesson_id,
                                                                 std::optional<std::uint32_t> step,
                                                                 std::optional<bool> done, workspace::Workspace& ws) {
  // The lesson is looked up before the write: a failed lookup leaves the progress as it was, and
  // the step count comes from it.
  auto lesson = tutorial_lesson(ws, lesson_id);
  if (!lesson) return refusal(lesson.error());
  const auto version = tutorial_document().version;
  auto stored = change_tutorial_progress(ws, [&](tutorial::Progress& p) {
    mark_lesson(p, lesson_id, lesson->steps.size(), step, done);
    // Only a record with no version yet takes the current one. With seen_version 3 and a document
    // at 5, marking a lesson leaves the 3, and the next tutorial_view moves it to 5.
    if (p.seen_version == 0) p.seen_version = version;
  });
  if (!stored) return refusal(stored.error());
  return tutorial_with_progress(ws);
}

std::optional<tutorial::WhatsNewView> whats_new_view(AppHandle& app, workspace::Workspace& ws) {
  return whats_new_for_version(ws, app_version_text(app));
}

core::Result<void, CommandError> whats_new_seen(AppHandle& app, workspace::Workspace& ws) {
  const std::string version = app_version_text(app);
  // Stores the same version text that whats_new_view passes to its lookup, so the two must keep
  // using app_version_text.
  auto stored = change_tutorial_progress(ws, [&](tutorial::Progress& p) { p.news_seen = version; });
  if (!stored) return refusal(stored.error());
  return {};
}

void register_tutorial_commands(CommandTable& t) {
  t.task("tutorial_view", &tutorial_view, state<workspace::Workspace>("workspace"));
  t.task("tutorial_mark", &tutorial_mark, arg<std::string>("lessonId"), arg<std::optional<std::uint32_t>>("step"),
         arg<std::optional<bool>>("done"), state<workspace::Workspace>("workspace"));
  t.task("whats_new_view", &whats_new_view, app(), state<workspace::Workspace>("workspace"));
  t.task("whats_new_seen", &whats_new_seen, app(), state<workspace::Workspace>("workspace"));
}

}  // namespace studio
