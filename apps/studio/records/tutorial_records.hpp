/*
 * Plain value structs come first, and the pjson::Describe specializations after them tie each
 * member to its JSON key. Stored records refer to lessons by text, while the two page views embed
 * whole LessonView objects, so filling a view means looking lessons up and joining them with a
 * person's Progress. A new member needs both a struct field and a matching fld entry, since
 * nothing else connects the two. The value types hold their own strings and vectors, so a copied
 * view stays valid after its source is gone.
 */
#pragma once
// Records of the lessons ("pelmora.tutorial/1"), of what's new per version ("pelmora.whats-new/1"),
// of a person's progress through the lessons, and the views the page gets.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/engine.hpp"

namespace studio::tutorial {

struct Group {
  std::string id;
  std::string title_fa;
};

// Shared by LessonData and LessonView, so a change to this shape alters both the lesson text that
// is read and what the page receives.
struct Step {
  std::string text_fa;
  std::string route;
  std::optional<std::string> anchor;
};

struct LessonData {
  std::string id;
  std::string group;
  std::string feature;
  std::string title_fa;
  std::string summary_fa;
  // Present only here: LessonView has no such member, so code that needs this number must use it
  // before the view is built.
  std::uint32_t since = 0;
  std::uint32_t minutes = 0;
  std::vector<Step> steps;
};

struct TutorialData {
  std::uint32_t version = 0;
  std::vector<Group> groups;
  std::vector<LessonData> lessons;
};

struct WhatsNewEntry {
  std::string version;
  std::string title_fa;
  std::vector<std::string> items_fa;
  // Plain texts here, whereas WhatsNewView::lessons holds full lesson records. The key may be
  // absent, which leaves the list empty.
  std::vector<std::string> lessons;
};

struct WhatsNewData {
  std::vector<WhatsNewEntry> versions;
};

// One person's progress, stored under "tutorial:" + the signed-in account.
struct Progress {
  std::vector<std::string> done;
  // A number of the same type as TutorialData::version, while news_seen is text like
  // WhatsNewEntry::version. The two are not interchangeable.
  std::uint32_t seen_version = 0;
  // No value differs from an empty string here, so a reader can tell that nothing was recorded.
  std::optional<std::string> last;
  std::uint32_t step = 0;
  std::string news_seen;
};

// LessonData without its since member, plus three values that are not part of the lesson's own
// data: resume_step, done and is_new. They start as 0, false and false, so a view that is not
// joined with progress reads as an untouched lesson.
struct LessonView {
  std::string id;
  std::string feature;
  std::string title_fa;
  std::string summary_fa;
  std::uint32_t minutes = 0;
  std::vector<Step> steps;
  std::string group;
  std::uint32_t resume_step = 0;
  bool done = false;
  bool is_new = false;
};

struct TutorialView {
  std::vector<LessonView> lessons;
  // A count here, although the members named done in Progress and LessonView are a list of texts
  // and a flag.
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::optional<std::string> next;
  bool fresh = false;
  std::vector<Group> groups;
};

struct WhatsNewView {
  std::string version;
  std::string title_fa;
  std::vector<std::string> items_fa;
  std::vector<LessonView> lessons;
  bool welcome = false;
};

}  // namespace studio::tutorial

// These specializations stand outside studio::tutorial because they belong to pjson's template.
// Each must be visible before code first uses the description of its type, so parts such as Group
// and Step come before the records that contain them.
template <>
struct pjson::Describe<studio::tutorial::Group> {
  using G = studio::tutorial::Group;
  static constexpr auto desc =
      pjson::record<G>("Group", pjson::Unknown::Skip, pjson::fld<&G::id>("id"), pjson::fld<&G::title_fa>("title_fa"));
};

template <>
struct pjson::Describe<studio::tutorial::Step> {
  using S = studio::tutorial::Step;
  // The anchor may be missing when read, and with skip_if_none an empty one is left out when
  // written. The other two keys carry no such allowance.
  static constexpr auto desc = pjson::record<S>("Step", pjson::Unknown::Skip, pjson::fld<&S::text_fa>("text_fa"),
                                                pjson::fld<&S::route>("route"),
                                                pjson::fld<&S::anchor>("anchor", pjson::optional_default, pjson::skip_if_none));
};

template <>
struct pjson::Describe<studio::tutorial::LessonData> {
  using L = studio::tutorial::LessonData;
  // The member pointers are checked by the compiler, but the key texts are not: renaming a member
  // breaks the build, while a mistyped key compiles and fails only against real JSON.
  static constexpr auto desc = pjson::record<L>(
      "LessonData", pjson::Unknown::Skip, pjson::fld<&L::id>("id"), pjson::fld<&L::group>("group"),
      pjson::fld<&L::feature>("feature"), pjson::fld<&L::title_fa>("title_fa"), pjson::fld<&L::summary_fa>("summary_fa"),
      pjson::fld<&L::since>("since"), pjson::fld<&L::minutes>("minutes"), pjson::fld<&L::steps>("steps"));
};

template <>
struct pjson::Describe<studio::tutorial::TutorialData> {
  using T = studio::tutorial::TutorialData;
  static constexpr auto desc =
      pjson::record<T>("TutorialData", pjson::Unknown::Skip, pjson::fld<&T::version>("version"),
                       pjson::fld<&T::groups>("groups"), pjson::fld<&T::lessons>("lessons"));
};

template <>
struct pjson::Describe<studio::tutorial::WhatsNewEntry> {
  using W = studio::tutorial::WhatsNewEntry;
  static constexpr auto desc = pjson::record<W>(
      "WhatsNewEntry", pjson::Unknown::Skip, pjson::fld<&W::version>("version"), pjson::fld<&W::title_fa>("title_fa"),
      pjson::fld<&W::items_fa>("items_fa"), pjson::fld<&W::lessons>("lessons", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::tutorial::WhatsNewData> {
  using W = studio::tutorial::WhatsNewData;
  static constexpr auto desc =
      pjson::record<W>("WhatsNewData", pjson::Unknown::Skip, pjson::fld<&W::versions>("versions"));
};

template <>
struct pjson::Describe<studio::tutorial::Progress> {
  using P = studio::tutorial::Progress;
  // Every field is defaulted or optional, so progress saved with fewer keys can still be read. For
  // example, a record holding only "done" gives seen_version 0, step 0, no last and an empty
  // news_seen. A field added here needs the same treatment, or progress already stored without it
  // would no longer fit.
  static constexpr auto desc = pjson::record<P>(
      "Progress", pjson::Unknown::Skip, pjson::fld<&P::done>("done", pjson::defaulted),
      pjson::fld<&P::seen_version>("seen_version", pjson::defaulted),
      pjson::fld<&P::last>("last", pjson::optional_default), pjson::fld<&P::step>("step", pjson::defaulted),
      pjson::fld<&P::news_seen>("news_seen", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::tutorial::LessonView> {
  using L = studio::tutorial::LessonView;
  static constexpr auto desc = pjson::record<L>(
      "LessonView", pjson::Unknown::Skip, pjson::fld<&L::id>("id"), pjson::fld<&L::feature>("feature"),
      pjson::fld<&L::title_fa>("title_fa"), pjson::fld<&L::summary_fa>("summary_fa"), pjson::fld<&L::minutes>("minutes"),
      pjson::fld<&L::steps>("steps"), pjson::fld<&L::group>("group"), pjson::fld<&L::resume_step>("resume_step"),
      pjson::fld<&L::done>("done"), pjson::fld<&L::is_new>("is_new"));
};

template <>
struct pjson::Describe<studio::tutorial::TutorialView> {
  using T = studio::tutorial::TutorialView;
  // Unlike Step::anchor, next has no skip_if_none, so its absence is not dropped from the text in
  // the way a missing anchor is.
  static constexpr auto desc = pjson::record<T>(
      "TutorialView", pjson::Unknown::Skip, pjson::fld<&T::lessons>("lessons"), pjson::fld<&T::done>("done"),
      pjson::fld<&T::total>("total"), pjson::fld<&T::next>("next"), pjson::fld<&T::fresh>("fresh"),
      pjson::fld<&T::groups>("groups"));
};

template <>
struct pjson::Describe<studio::tutorial::WhatsNewView> {
  using W = studio::tutorial::WhatsNewView;
  static constexpr auto desc = pjson::record<W>(
      "WhatsNewView", pjson::Unknown::Skip, pjson::fld<&W::version>("version"), pjson::fld<&W::title_fa>("title_fa"),
      pjson::fld<&W::items_fa>("items_fa"), pjson::fld<&W::lessons>("lessons"), pjson::fld<&W::welcome>("welcome"));
};
