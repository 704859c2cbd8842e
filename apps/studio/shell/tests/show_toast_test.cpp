/*
 * Tests the toast path from message texts to a desktop notification, with a recording fake in
 * place of the desktop. Each case sets the fake's flags, passes its ports to show_toast, and then
 * reads what was recorded. The last test calls collect_toast_lines directly to pin the text rules
 * without a desktop.
 */
#include "shell/show_toast.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/notifications.hpp"

namespace {

struct FakeDesktop {
  bool enabled = true;
  bool focused = false;
  bool fail = false;
  std::vector<std::pair<std::string, std::string>> shown;

  studio::ToastPorts ports() {
    // The callbacks capture this and read the flags when called, so the fake must outlive the
    // ports and stay at the same address.
    return {[this] { return enabled; }, [this] { return focused; },
            [this](std::string_view title, std::string_view body) -> core::Result<void, std::string> {
              // Failing returns before recording, so shown holds successful notifications only.
              if (fail) return core::unexpected(std::string("no notification service"));
              shown.emplace_back(title, body);
              return {};
            }};
  }
};

TEST(ShowToast, OnlyWhenSwitchedOnAndTheWindowIsNotInFront) {
  const std::vector<std::string> texts{"پیام تازه"};
  const struct {
    bool enabled, focused;
    std::size_t shown;
  } cases[] = {{true, false, 1}, {true, true, 0}, {false, false, 0}, {false, true, 0}};
  for (const auto& c : cases) {
    FakeDesktop desktop;
    desktop.enabled = c.enabled;
    desktop.focused = c.focused;
    studio::show_toast(desktop.ports(), texts);
    EXPECT_EQ(desktop.shown.size(), c.shown) << c.enabled << c.focused;
  }
}

TEST(ShowToast, ThreeCleanLinesUnderTheProductName) {
  FakeDesktop desktop;
  const std::string long_text(300, 'a');
  // The blank text is skipped and uses up none of the three lines; the 300 letters are cut to 120,
  // b loses its control characters, c is third, and d and e are dropped.
  studio::show_toast(desktop.ports(), std::vector<std::string>{"  ", long_text, "b\x01\x7F", "c", "d", "e"});
  ASSERT_EQ(desktop.shown.size(), 1u);
  EXPECT_EQ(desktop.shown[0].first, "پلمورا");
  EXPECT_EQ(desktop.shown[0].second, std::string(120, 'a') + "\nb\nc");

  FakeDesktop quiet;
  studio::show_toast(quiet.ports(), std::vector<std::string>{"\x01\x02 ", "\t\u0085 "});
  EXPECT_TRUE(quiet.shown.empty()) << "no line left: no notification";

  FakeDesktop failing;
  failing.fail = true;
  studio::show_toast(failing.ports(), std::vector<std::string>{"x"});  // logged, nothing else
  EXPECT_TRUE(failing.shown.empty());
}

// Trimming also follows the cut: 119 x's, a space and two letters are cut to 120 characters, and
// the space now at the end goes, leaving 119.
TEST(ToastLines, ControlCharactersAreDroppedBeforeTheCutAndTheTrim) {
  const struct {
    std::vector<std::string> texts;
    std::vector<std::string> lines;
  } cases[] = {
      // 120 characters are counted after the control characters are gone; Persian letters count one each.
      {{std::string(10, '\x07') + std::string(125, 'x')}, {std::string(120, 'x')}},
      {{std::string(119, 'x') + " \u0645\u0646"}, {std::string(119, 'x')}},
      {{"\xC2\x85 \u0633\u0644\u0627\u0645 \xC2\x9F"}, {"\u0633\u0644\u0627\u0645"}},
      {{"", "a", "", "b", "c", "d"}, {"a", "b", "c"}},
      {{"bad \xFF byte"}, {"bad \uFFFD byte"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::collect_toast_lines(c.texts), c.lines);
}

}  // namespace
