#pragma once
// What the roads through the real program share: a home of their own (data, cache, state, config
// and the workspace under one temporary folder), a keyring on the session bus, a WebDriver session
// on the program, scripts run in its page and a screenshot of each step.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/fake_cloud.hpp"
#include "testing/fake_signin.hpp"
#include "testing/temp_dir.hpp"
#include "webdriver.hpp"

namespace road {

std::string env_text(const char* name);

// The whole text of a file; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// What a shell command writes to its standard output.
std::string command_output(const std::string& command);

// Points data, cache, state, config and the studio's workspace ("workspace") below `home`.
void use_home(const std::filesystem::path& home);

// Starts `program` as a desktop does: the ending signals (SIGTERM, SIGHUP, SIGINT) at their default
// actions and none blocked, `env` ("NAME=value") added to this process's environment, its standard
// output dropped and its standard error written to `err`. The child's id, or -1.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::filesystem::path& err);

// Waits for the child `pid` to end: its exit status, or -1 when it ended by a signal or had to be
// killed after `limit` (of an idle machine, stretched by the machine's pace: gui::past_paced).
int ended_with(pid_t pid, std::chrono::seconds limit);

// The number the variable `name` holds, or `otherwise` when it is not set.
unsigned env_number(const char* name, unsigned otherwise);

// "mina", owner of tenant "t1", with a password and a second step.
testing_support::FakeUser owner_user();

// What the home page reads of the cloud for a brand of `tenant`: the owner's access, today's usage
// and the "Starter" plan.
void starter_plan(testing_support::FakeSignIn& signin, const std::string& tenant, const std::string& brand,
                  const std::vector<std::string>& permissions = {});

// The service allows metered work, so a model on this PC passes its work check (roads that test the
// wallet answer the check themselves).
void allow_metered_work(testing_support::FakeCloud& cloud);

// The owner's tenant "t1" with its one brand "Brand One" ("b1") on the "Starter" plan with
// `permissions`, and `user` able to sign in to it.
void one_brand(testing_support::FakeSignIn& signin, const testing_support::FakeUser& user,
               const std::vector<std::string>& permissions = {});

// The fake cloud with its sign-in service, and the owner of its one brand (`one_brand`).
struct OwnerCloud {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin{cloud};
  testing_support::FakeUser user = owner_user();
  OwnerCloud() { one_brand(signin, user); }
};

// A script whose answer did not come back whole: the page went away under it (a reload or a
// navigation the page made itself), or its result came back unreadable from a page too busy to
// answer in one piece. A read that may simply be made again.
bool script_cut_off(const std::exception& e);

// Asks until `ready` holds or the limit passes; a read cut off on its way counts as not yet. The
// limit is what an idle machine needs, stretched by the machine's pace.
template <class F>
bool wait_for(F ready, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + gui::paced(limit);
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      if (ready()) return true;
    } catch (const std::exception& e) {
      if (!script_cut_off(e)) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Fills an input or a text box the way typing does (the page's components listen for input events).
inline constexpr const char* kType = R"JS(
  const [selector, text] = arguments;
  const field = document.querySelector(selector);
  if (!field) return false;
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(field, text);
  field.dispatchEvent(new Event('input', { bubbles: true }));
  return true;
)JS";

// Clicks the first enabled button whose text holds the given text.
inline constexpr const char* kClickButtonWithText = R"JS(
  const [text] = arguments;
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.includes(text) && !b.disabled);
  if (!button) return false;
  button.click();
  return true;
)JS";

// Ticks the post's account whose label holds the given text, once the list offers it.
inline constexpr const char* kChooseAccount = R"JS(
  const [label] = arguments;
  const box = [...document.querySelectorAll('label')].find((l) => l.textContent.includes(label))?.querySelector('input');
  if (!box || box.disabled) return false;
  if (!box.checked) box.click();
  return box.checked;
)JS";

// Presses the form's submit button once it is there and enabled.
inline constexpr const char* kSubmit = R"JS(
  const button = document.querySelector('form button[type=submit]');
  if (!button || button.disabled) return false;
  button.click();
  return true;
)JS";

// Whether, in the first element matching the selector that holds both texts, the first text is
// drawn to the left of the second (null when either is not there): how the parts of a left-to-right
// run (a path, a handle) stand inside a right-to-left line. The web view places a range inside a
// right-to-left run at the run's left edge, so each text is a whole run, or of the other direction
// than the run beside it (a Persian name against its Latin extension), not a Persian word of a run.
inline constexpr const char* kDrawnLeftOf = R"JS(
  const [selector, first, second] = arguments;
  const rectOf = (root, text) => {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const at = n.data.indexOf(text);
      if (at < 0) continue;
      const r = document.createRange();
      r.setStart(n, at);
      r.setEnd(n, at + text.length);
      return r.getBoundingClientRect();
    }
    return null;
  };
  const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.includes(first) && e.textContent.includes(second));
  if (!el) return null;
  const a = rectOf(el, first), b = rectOf(el, second);
  return a && b ? a.left < b.left : null;
)JS";

inline constexpr const char* kWelcomeHeading = "آشنایی با شما";

class Road : public ::testing::Test {
 public:
  // The condition that the page's first-level heading reads `text`.
  static std::string heading_is(const std::string& text);

 protected:
  explicit Road(std::string name) : name_(std::move(name)) {}
  void SetUp() override;
  void TearDown() override;

  // The window's picture after the page painted (or, where it gives no frame within kPaintWait of
  // an idle machine, as the window is), kept as "<road>-<step>.png" among the artefacts.
  void shot(const std::string& step);
  static constexpr std::chrono::seconds kPaintWait{10};
  // The same, with the first element matching `selector` scrolled into view first.
  void shot_at(const std::string& step, const std::string& selector);
  // Runs `script` in the page. A call cut by its limit throws, naming the road's last step and
  // what the page showed then.
  nlohmann::json page(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
  // The same for a script that gets a callback as its last argument and calls it with its result.
  nlohmann::json page_async(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
  bool wait_page(const std::string& condition, std::chrono::seconds limit = std::chrono::seconds(30));
  // Runs the page script `act` until it answers true: it answers false while what it acts on is
  // not there (or not enabled) yet, and acts once it is.
  bool act(const std::string& script, const nlohmann::json& args = nlohmann::json::array(),
           std::chrono::seconds limit = std::chrono::seconds(30)) {
    return wait_for([&] { return page(script, args) == true; }, limit);
  }
  // Types `text` into the field `selector` the way typing does, once the field is there, and again
  // while the field does not hold it (a form drawn again as the text arrives can lose it).
  bool type(const std::string& selector, const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30));
  // Waits until the script's answer is `want`; the answer last read otherwise, for the message.
  nlohmann::json until(const std::string& script, const nlohmann::json& want, const nlohmann::json& args = nlohmann::json::array(),
                       std::chrono::seconds limit = std::chrono::seconds(30));
  std::string h1();
  // Waits until the window is named after the page's heading ("<heading> — استودیوی پلمورا").
  bool window_named(const std::string& heading);
  std::string main_text();
  // Clicks the first enabled button whose text holds `text`, waiting for one to be there: a page
  // may show a line before the buttons beside it are rendered or enabled.
  bool click_button(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30)) {
    return wait_for([&] { return page(kClickButtonWithText, nlohmann::json::array({text})) == true; }, limit);
  }
  // Chooses `value` in the select list that the script expression `list` finds (null while it is
  // not there or the page cannot take a choice yet), as the person's choice does, and waits until
  // the page condition `landed` holds: what the choice makes, such as its saved note or the list it
  // fills. A choice that reaches the page while it reads or draws again can be dropped; while the
  // list, enabled and offering the value, does not show it and nothing has landed, the choice is
  // made again. A list that shows the value is not touched, so a choice on its way is sent once.
  bool choose_until(const std::string& list, const std::string& value, const std::string& landed,
                    std::chrono::seconds limit = std::chrono::seconds(60));
  // Writes `text` into the field `selector` the way typing does and presses the first enabled button
  // holding `button`. A form drawn again as the text arrives can lose it, leaving its button
  // disabled: the text is written again while the field does not hold it, until the press.
  bool type_and_press(const std::string& selector, const std::string& text, const std::string& button,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
    return fill_and_press({{selector, text}}, kClickButtonWithText, nlohmann::json::array({button}), limit);
  }
  // The same for a form of several fields (selector, text), pressed by the page script `press`
  // (true once it pressed) when every field holds its text.
  using Fields = std::vector<std::pair<std::string, std::string>>;
  bool fill_and_press(const Fields& fields, const std::string& press, const nlohmann::json& press_args = nlohmann::json::array(),
                      std::chrono::seconds limit = std::chrono::seconds(60));
  // Follows the side navigation's link to `path` once it is there, and waits until the page at
  // that path shows `ready`, a condition on the route's own element (`heading_is` for most pages).
  // A click that the page dropped (still on another path) is made again.
  bool click_nav(const std::string& path, const std::string& ready);
  // The native command through the page's bridge: ["ok", value] or ["err", value].
  nlohmann::json invoke(const std::string& command, const nlohmann::json& args = nlohmann::json::object());
  // Moves the front end to `path` the way a link inside the program does, and waits until the page
  // at that path shows `ready`, a condition on the route's own element.
  bool go_to(const std::string& path, const std::string& ready);
  // Loads the page again and waits until the new page shows `ready`.
  bool reload(const std::string& ready, std::chrono::seconds limit = std::chrono::seconds(60));
  // The workspace's settings point the program at the fake cloud at `origin`, in Persian.
  void point_at_cloud(const std::string& origin);
  // The same, with the language model at `model_endpoint` and the folders granted (each named
  // after its last part).
  void point_at(const std::string& origin, const std::string& model_endpoint,
                const std::vector<std::filesystem::path>& granted);
  // Waits until the page's text holds `text`.
  bool wait_text(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30));
  // Starts the program and opens its page. Unless the road asked for a fresh setup, the first-run
  // setup counts as finished first, so the program opens where it did before that setup existed.
  void open_studio();
  // Stores the setup's answers as finished at checklist version `version_seen`.
  void store_finished_setup(int version_seen = 6);
  // Signs `user` in with password and second step and selects `brand` from the brand list, with a
  // screenshot of each screen ("1-sign-in", "2-second-step", "3-brands"); `at_step` runs after each.
  // Ends on home; when home sends the person to the onboarding questions first, on those with
  // `stay_on_welcome`, else back on home (the questions stay offered once).
  void sign_in(const testing_support::FakeUser& user, const std::string& brand,
               const std::function<void(const std::string&)>& at_step = {}, bool stay_on_welcome = false);
  // The program pointed at the fake cloud at `origin`, started, and `user` signed in to "Brand One",
  // ending with the screenshot "4-home". Callers check HasFatalFailure() after it.
  void open_signed_in(const std::string& origin, const testing_support::FakeUser& user);

  std::filesystem::path workspace_dir() const { return home_->path() / "workspace"; }  // as `use_home` sets it
  std::filesystem::path home() const { return home_->path(); }

  std::string studio_, artefacts_, session_;
  std::string step_;  // the road's last step: the name of its last picture
  bool fresh_setup_ = false;  // the road starts on a workspace that was never set up
  std::unique_ptr<gui::WebDriver> driver_;

 private:
  void start_keyring();
  // What a call cut by its limit says: the call, the road's last step and what the page shows now.
  std::string cut_report(const gui::CallCut& e, const std::string& script);
  std::string name_;
  int paints_ = 0;  // the pictures asked for: each waits for the frames its own mark asked
  pid_t keyring_ = -1;
  std::unique_ptr<testing_support::TempDir> home_;
};

}  // namespace road
