/*
 * Drives the real studio program through its web page on behalf of GUI tests. SetUp prepares a
 * temporary home, a keyring and a WebDriver. A road then writes its workspace settings, starts the
 * program with open_studio and signs in, and TearDown undoes this in reverse. Page reads and
 * writes go through page or page_async, and most waits are wait_for loops that run a small script
 * again until it answers true. The environment set by use_home is process-wide and reaches the
 * child processes, so it has to be in place before any of them starts. Settings are likewise
 * written before the program starts.
 */
#include "road.hpp"

#include "core/text.hpp"
#include "json/value.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

// POSIX leaves it to the program to declare this variable; spawn and start_keyring read it.
extern char** environ;

namespace road {
namespace fs = std::filesystem;
using nlohmann::json;

// An unset variable and one set to nothing both give an empty string, so callers test only for
// empty.
std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  // Stream buffer iterators copy the characters as they are; formatted reading with >> would drop
  // the white space.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  // Each piece is appended with its length, so a zero byte in the output does not end it early.
  // The loop ends when fread gives 0, at the end of the output or on an error.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // The command's exit status is dropped here: a command that fails still returns whatever it
  // printed, and a pipe that could not be opened gives an empty string.
  pclose(p);
  return out;
}

pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
            const fs::path& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // O_TRUNC empties a log left by an earlier start, so the file holds the standard error of this
  // child alone.
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so a child of a test runner that ignores one of
  // these would not end on it. Caught signals go back to their defaults by themselves.
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&defaults, signal);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  // The signal set and the mask stored above take effect only with these two flags.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // By custom the first argument is the program itself. The pointers reach into `program` and
  // `args`, which outlive the call, and the null pointer marks the end of the list.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The caller's entries come first, so a lookup that scans from the front finds them before an
  // inherited entry of the same name.
  std::vector<std::string> vars(env);
  for (char** e = environ; *e != nullptr; ++e) vars.emplace_back(*e);
  // Pointers are taken only once `vars` has its full size: a vector that grows moves its strings,
  // and pointers taken earlier would dangle.
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // `program` has to be a path, because posix_spawn does not search PATH. It returns its error
  // code rather than setting errno, so 0 alone means the child was started.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return rc == 0 ? pid : -1;
}

int ended_with(pid_t pid, std::chrono::seconds limit) {
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  // With WNOHANG, waitpid returns 0 while the child runs and its id once it has ended, which also
  // reaps it.
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (gui::past_paced(start, limit)) {
      kill(pid, SIGKILL);
      // This wait blocks, but SIGKILL cannot be caught or ignored; it collects the child so that
      // no zombie stays behind.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A variable set to nothing counts as not set. Text without a number makes std::stoul throw
// instead of giving `otherwise`.
unsigned env_number(const char* name, unsigned otherwise) {
  const std::string text = env_text(name);
  return text.empty() ? otherwise : static_cast<unsigned>(std::stoul(text));
}

// The last argument 1 replaces values the process already has, so the person's own folders are not
// used. Only processes started afterwards inherit the change.
void use_home(const fs::path& home) {
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("PELMORA_STUDIO_WORKSPACE", (home / "workspace").c_str(), 1);
}

testing_support::FakeUser owner_user() {
  testing_support::FakeUser user;
  user.username = "mina";
  user.password = "correct horse 1";
  user.otp = "424242";
  user.tenants = json::array({{{"id", "t1"}, {"name", "کافه نمونه"}, {"active", true}, {"role", "owner"}}});
  return user;
}

// The same access value serves for the organisation and for the brand, so both always carry the
// same `permissions`. The usage leaves room under the limits: 3 of 20 jobs today, and 12 * 1048576
// = 12582912 bytes stored against 500 MB.
void starter_plan(testing_support::FakeSignIn& signin, const std::string& tenant, const std::string& brand,
                  const std::vector<std::string>& permissions) {
  const json access = {{"level", 2}, {"roles", {"owner"}}, {"permissions", permissions}, {"brand_role", "owner"}};
  signin.set_access(tenant, {{"organisation", access}, {"brands", {{brand, access}}}});
  signin.set_usage(tenant, {{"plan_id", "starter"},
                            {"limits", {{"ai_jobs_per_day", 20}, {"research_runs_per_day", 5}, {"storage_mb", 500}}},
                            {"today", {{"ai_jobs", 3}}},
                            {"stored_bytes", 12 * 1048576}});
  signin.set_entitlement(tenant, {{"tenant_id", tenant},
                                  {"business_id", brand},
                                  {"entitlement", {{"name", "Starter"}, {"code", "starter"}, {"quotas", json::object()},
                                                   {"model_access", {{"modes", {"platform"}}}}}}});
}

void allow_metered_work(testing_support::FakeCloud& cloud) {
  // The tenant's part of the path is left open: [^/]+ takes one path segment, so the answer is not
  // tied to "t1".
  cloud.answer("POST", "/api/t/[^/]+/work/check", 200, R"({"allowed":true})");
}

// The ids "t1" and "b1" are fixed here, so `user` has to list the tenant "t1", as owner_user does.
// The name "Brand One" is the button text that open_signed_in looks for.
void one_brand(testing_support::FakeSignIn& signin, const testing_support::FakeUser& user,
               const std::vector<std::string>& permissions) {
  signin.add_user(user);
  signin.set_businesses("t1", json::array({{{"id", "b1"}, {"name", "Brand One"}}}));
  signin.set_accounts("t1", json::array());
  starter_plan(signin, "t1", "b1", permissions);
}

void Road::SetUp() {
  studio_ = env_text("PELMORA_GUI_STUDIO");
  artefacts_ = env_text("PELMORA_GUI_ARTEFACTS");
  // GTEST_SKIP returns from SetUp, so a skipped road has no home, keyring, driver or session.
  // TearDown still runs and has to cope with that.
  if (studio_.empty() || artefacts_.empty()) GTEST_SKIP() << "needs the program on its real front end (run-gui-tests)";
  home_ = std::make_unique<testing_support::TempDir>("pelmora-road");
  // This comes before the keyring and the driver, since both are started with the environment as
  // it is at that moment.
  use_home(home_->path());
  start_keyring();
  driver_ = std::make_unique<gui::WebDriver>(fs::path(artefacts_) / (name_ + ".webdriver.log"));
}

// The last lines the program and its driver logged: a road that failed shows them in its own
// output, so that a run whose artefacts are gone still tells how the program ended (a page whose
// web process ended, a program that stopped, a driver that lost it).
namespace {
// Walks back from the end and stops at the newline before the wanted lines. For "a\nb\nc\n" and 2
// lines, the newlines after c and b are counted, the third one (after a) stops the walk, and
// "b\nc\n" is returned. A text with fewer newlines comes back whole.
std::string log_tail(const fs::path& log, std::size_t lines) {
  const std::string text = read_text(log);
  std::size_t at = text.size(), seen = 0;
  for (; at > 0; --at)
    if (text[at - 1] == '\n' && ++seen > lines) break;
  return text.substr(at);
}
}  // namespace

void Road::TearDown() {
  if (HasFailure() && !artefacts_.empty())
    std::fprintf(stderr, "--- the last lines of %s.webdriver.log ---\n%s--- end ---\n", name_.c_str(),
                 log_tail(fs::path(artefacts_) / (name_ + ".webdriver.log"), 30).c_str());
  // The session id is empty when the road was skipped or never started the program; driver_ may
  // then be null and is not touched.
  if (!session_.empty()) {
    try {
      driver_->delete_session(session_);
    } catch (const std::exception& e) {
      // An exception here becomes a test failure, so the steps below still run and the keyring is
      // not left behind.
      ADD_FAILURE() << e.what();
    }
  }
  // The driver goes before the keyring, so the secret store outlasts the program's session.
  driver_.reset();
  // keyring_ stays -1 until a daemon is started, and kill with -1 would signal every process it
  // may reach. The waitpid then reaps the daemon while home_ still exists.
  if (keyring_ > 0) {
    kill(keyring_, SIGTERM);
    waitpid(keyring_, nullptr, 0);
  }
}

// The desktop secret store needs a Secret Service on the session bus: a keyring daemon, unlocked
// with a throw-away password.
void Road::start_keyring() {
  const fs::path password = home_->path() / "keyring-password";
  // The unnamed stream closes at the end of this statement, so the password is in the file before
  // the daemon opens it as its standard input, where --unlock reads it.
  std::ofstream(password) << "pelmora-test";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, password.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets", nullptr};
  // posix_spawnp looks the daemon up in PATH. Passing `environ` hands it the folders set by
  // use_home, so its keyring files land in the temporary home.
  ASSERT_EQ(posix_spawnp(&keyring_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  const auto limit = std::chrono::duration_cast<std::chrono::seconds>(gui::paced(std::chrono::seconds(60)));
  // The daemon's start says nothing about its name being on the bus yet, so this waits for the
  // name. The limit is cut to whole seconds for the command line.
  ASSERT_EQ(std::system(("gdbus wait --session --timeout " + std::to_string(limit.count()) + " org.freedesktop.secrets").c_str()), 0);
}

// The window's picture follows the page a frame or two behind: let it paint first. A page the
// machine does not draw in time (a busy machine, a window the compositor leaves alone) may give no
// frame: the wait is bounded by the machine's pace as it is at this step, and the picture is taken
// all the same. The page is asked again and again whether its frames came, each ask within what is
// left of the bound; a page loaded anew under the wait (its mark gone) is asked for its frames again.
void Road::shot(const std::string& step) {
  // Set before anything can fail, so a report of a cut call in this step already names it.
  step_ = step;
  gui::raise_pace();
  const auto start = std::chrono::steady_clock::now();
  // Each picture has its own number: a late frame asked for by an earlier picture sets an older
  // mark and does not count for this one.
  const int mark = ++paints_;
  const json args = json::array({mark});
  bool painted = false;
  while (!painted && !gui::past_paced(start, kPaintWait)) {
    const auto left = start + gui::paced(kPaintWait) - std::chrono::steady_clock::now();
    try {
      // The script starts the frame request once per mark and afterwards only reads the result.
      // The nested requestAnimationFrame reaches the following frame, and the 400 ms after it give
      // the window time to show it. The call gets the time left but at least 1000 ms, so the last
      // ask near the bound still has a chance to answer.
      painted = driver_->execute(session_, R"JS(
        const [mark] = arguments;
        if (window.__roadPaintAsked !== mark) {
          window.__roadPaintAsked = mark;
          requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => { window.__roadPainted = mark; }, 400)));
        }
        return window.__roadPainted === mark;
      )JS", args, std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left), std::chrono::milliseconds(1000))) == true;
    } catch (const gui::CallCut&) {
      // A page that let the call run into its limit is not asked again; the picture is taken
      // without its frame.
      break;
    } catch (const std::exception& e) {
      // A page reloaded under the call is asked again, while any other error ends the road.
      if (!script_cut_off(e)) throw;
    }
    if (!painted) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!painted)
    std::fprintf(stderr, "%s: no frame of the page within %lld ms (the machine's pace %.1f); its picture is taken as the window is\n",
                 step.c_str(), static_cast<long long>(gui::paced(kPaintWait).count()), gui::pace());
  try {
    driver_->screenshot(session_, fs::path(artefacts_) / (name_ + "-" + step + ".png"));
  } catch (const gui::CallCut& e) {
    throw std::runtime_error(cut_report(e, "the window's picture"));
  }
}

void Road::shot_at(const std::string& step, const std::string& selector) {
  // When nothing matches `selector`, the optional chaining skips the scroll and the picture is
  // taken as the page stands.
  page("document.querySelector(arguments[0])?.scrollIntoView({ block: 'center' }); return true;", json::array({selector}));
  shot(step);
}

// The decision rests on the wording of the error message. wait_for, shot and h1 go on after a
// match, and other errors pass through them.
bool script_cut_off(const std::exception& e) {
  const std::string_view what = e.what();
  return what.find("no such frame") != std::string_view::npos ||
         what.find("Could not parse script result") != std::string_view::npos;
}

// A cut call is thrown again as a runtime_error holding the whole report. Inside wait_for that
// ends the wait, unless the report's text contains one of the phrases script_cut_off looks for.
json Road::page(const std::string& script, const json& args) {
  try {
    return driver_->execute(session_, script, args);
  } catch (const gui::CallCut& e) {
    throw std::runtime_error(cut_report(e, script));
  }
}

json Road::page_async(const std::string& script, const json& args) {
  try {
    return driver_->execute_async(session_, script, args);
  } catch (const gui::CallCut& e) {
    throw std::runtime_error(cut_report(e, script));
  }
}

std::string Road::cut_report(const gui::CallCut& e, const std::string& script) {
  // For a script of blanks only, find_first_not_of gives npos; the min turns it into the script's
  // size, so substr returns an empty view instead of throwing.
  const std::string_view trimmed = std::string_view(script).substr(std::min(script.size(), script.find_first_not_of(" \n")));
  std::string head(core::truncate_scalars(trimmed, 120));
  if (head.size() < trimmed.size()) head += "…";
  const std::string after = step_.empty() ? "before the road's first picture" : "after the road's step «" + step_ + "»";
  std::string report = std::string(e.what()) + "\n  " + after + ", the call: " + head;
  // What the page shows now, asked with a short limit of its own: a page that did not answer the
  // call may not answer this either.
  try {
    // Calls the driver directly: going through page would build another report when this call is
    // cut too. Each entry falls back to '', so the three values can be read as strings.
    const json seen = driver_->execute(session_,
                                       "return [location.pathname + location.search + location.hash,"
                                       " document.querySelector('h1')?.textContent ?? '',"
                                       " (document.querySelector('main') ?? document.body)?.innerText.slice(0, 600) ?? ''];",
                                       json::array(), gui::paced(std::chrono::seconds(10)));
    report += "\n  the page showed: " + seen[0].get<std::string>() + " «" + seen[1].get<std::string>() + "»\n" + seen[2].get<std::string>();
  } catch (const std::exception& again) {
    report += "\n  the page did not show what it holds either: " + std::string(again.what());
  }
  try {
    const std::string picture = name_ + "-cut-after-" + (step_.empty() ? "start" : step_) + ".png";
    // The picture is an extra: if it fails, the report goes out without it, and the original error
    // is not replaced.
    driver_->screenshot(session_, fs::path(artefacts_) / picture, gui::paced(std::chrono::seconds(20)));
    report += "\n  its picture: " + picture;
  } catch (const std::exception&) {
  }
  return report;
}

// A write is never taken as success: the pass that types returns false, and a later pass has to
// read the text back from the field. A field that already holds the text is not touched.
bool Road::type(const std::string& selector, const std::string& text, std::chrono::seconds limit) {
  const json field = json::array({selector, text});
  return wait_for(
      [&] {
        if (page("return document.querySelector(arguments[0])?.value === arguments[1];", field) == true) return true;
        page(kType, field);
        return false;
      },
      limit);
}

// The last answer is kept outside the loop, so the caller compares the result with `want` and sees
// the actual value on a mismatch. It is null when no read came back.
json Road::until(const std::string& script, const json& want, const json& args, std::chrono::seconds limit) {
  json seen;
  wait_for([&] { return (seen = page(script, args)) == want; }, limit);
  return seen;
}

// `condition` has to be a single expression that gives a real true. An element is not equal to
// true, which is why callers write !! before querySelector.
bool Road::wait_page(const std::string& condition, std::chrono::seconds limit) {
  return wait_for([&] { return page("return " + condition + ";") == true; }, limit);
}

bool Road::wait_text(const std::string& text, std::chrono::seconds limit) {
  // Encoding the text as JSON gives a quoted script literal, so quotes, backslashes and newlines
  // in it cannot break the script.
  return wait_page("document.body.innerText.includes(" + pjson::value_to_text(json(text)) + ")", limit);
}

bool Road::choose_until(const std::string& list, const std::string& value, const std::string& landed,
                        std::chrono::seconds limit) {
  // The value is set through the prototype's own setter, past any setter a component placed on the
  // element, and the bubbling change event tells the page. The answers 'not yet', 'shown' and
  // 'sent' are not read below; they only make the script readable.
  const std::string choose = R"JS(
    const [value] = arguments;
    const select = ()JS" + list + R"JS();
    if (!select || select.disabled || ![...select.options].some((o) => o.value === value)) return 'not yet';
    if (select.value === value) return 'shown';
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, value);
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return 'sent';
  )JS";
  const json args = json::array({value});
  return wait_for(
      [&] {
        // Asked before choosing, so once the result has landed no further choice is sent.
        if (page("return !!(" + landed + ");") == true) return true;
        page(choose, args);
        return false;
      },
      limit);
}

// The press happens only in a pass that finds all fields already right. With two empty fields, the
// first pass types both and returns false; the second reads both back and presses. If the button
// is still disabled, `press` answers false and the next pass checks the fields again.
bool Road::fill_and_press(const Fields& fields, const std::string& press, const json& press_args, std::chrono::seconds limit) {
  return wait_for(
      [&] {
        bool whole = true;
        for (const auto& [selector, text] : fields) {
          const json field = json::array({selector, text});
          if (page("return document.querySelector(arguments[0])?.value === arguments[1];", field) == true) continue;
          page(kType, field);
          whole = false;
        }
        return whole && page(press, press_args) == true;
      },
      limit);
}

void Road::point_at_cloud(const std::string& origin) { point_at(origin, "http://127.0.0.1:18434", {}); }

// Each granted folder is stored twice, in the settings text and as a workspace entry of its own,
// and the two have to agree. The entry's name is the last path part: "/a/docs" gives "docs", while
// a path ending in a slash would give an empty name. A failed ASSERT leaves only this function, so
// callers check HasFatalFailure.
void Road::point_at(const std::string& origin, const std::string& model_endpoint,
                    const std::vector<std::filesystem::path>& granted) {
  auto ws = workspace::Workspace::open(workspace_dir());
  ASSERT_TRUE(ws.has_value());
  json folders = json::array();
  for (const auto& folder : granted) folders.push_back(folder.string());
  const json settings = {{"allowed_folders", folders},
                         {"llm_endpoint", model_endpoint},
                         {"language", "fa"},
                         {"server_url", origin}};
  ASSERT_TRUE(workspace::set_setting_text(*ws, "app_settings", pjson::value_to_text(settings)).has_value());
  for (const auto& folder : granted)
    ASSERT_TRUE(workspace::insert_allowed_folder(*ws, folder.string(), folder.filename().string()).has_value());
}

// A heading that cannot be read just now counts as empty, so this can be polled and used in
// failure messages while the page changes.
std::string Road::h1() {
  try {
    return page("const h = document.querySelector('h1'); return h ? h.textContent : '';");
  } catch (const std::exception& e) {
    if (!script_cut_off(e)) throw;
    return "";
  }
}

bool Road::window_named(const std::string& heading) {
  return wait_page("document.title === " + pjson::value_to_text(json(heading + " — استودیوی پلمورا")));
}

std::string Road::main_text() { return page("return document.querySelector('main')?.innerText ?? '';"); }

// Returns script text for wait_page, go_to and the like, not an answer. Without a heading the left
// side is undefined, so the condition is false.
std::string Road::heading_is(const std::string& text) {
  return "document.querySelector('h1')?.textContent === " + pjson::value_to_text(json(text));
}

// `path` is compared with location.pathname and with the link's href, so it has to be the exact
// href without a query. `ready` is an expression placed into the script. Only the answer 'there'
// ends the wait.
bool Road::click_nav(const std::string& path, const std::string& ready) {
  // At the path with its element: there. Elsewhere: the link is clicked once it is there, and
  // again while the page stays elsewhere (a click that lands while the page draws can be lost).
  const std::string step = R"JS(
    const [path] = arguments;
    if (location.pathname === path) return ()JS" + ready + R"JS() ? 'there' : 'drawing';
    const a = document.querySelector(`nav a[href="${path}"]`);
    if (!a) return 'no link';
    a.click();
    return 'clicked';
  )JS";
  return wait_for([&] { return page(step, json::array({path})) == "there"; }, std::chrono::seconds(30));
}

// Both outcomes of the promise call `done`; a rejected command would otherwise leave the script
// waiting until its limit.
json Road::invoke(const std::string& command, const json& args) {
  return page_async("const [c, a, done] = arguments;"
                    "window.__pelmora.invoke(c, a).then((v) => done(['ok', v]), (e) => done(['err', e]));",
                    json::array({command, args}));
}

bool Road::go_to(const std::string& path, const std::string& ready) {
  // pushState raises no popstate event by itself, so it is sent by hand to make the router look at
  // the new address. The move is made once and not repeated, and `ready` should not already hold
  // on the page being left.
  page("history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate')); return true;", json::array({path}));
  return wait_page(ready);
}

bool Road::reload(const std::string& ready, std::chrono::seconds limit) {
  // The mark goes with the page it is set on: the page loaded again has none.
  page("window.__roadLeaving = true; setTimeout(() => location.reload(), 0); return true;");
  return wait_page("!window.__roadLeaving && (" + ready + ")", limit);
}

void Road::store_finished_setup(int version_seen) {
  auto ws = workspace::Workspace::open(workspace_dir());
  ASSERT_TRUE(ws.has_value());
  const json state = {{"version_seen", version_seen}, {"finished", true}};
  ASSERT_TRUE(workspace::set_setting_text(*ws, "setup_state", pjson::value_to_text(state)).has_value());
}

void Road::open_studio() {
  if (!fresh_setup_) store_finished_setup();
  // A failed ASSERT in store_finished_setup returns only from that function, so the failure is
  // checked here before the program starts. The setup state has to be stored by then.
  if (HasFatalFailure()) return;
  session_ = driver_->new_session(studio_, {});
  driver_->navigate(session_, "pelmora-app://localhost/");
}

void Road::sign_in(const testing_support::FakeUser& user, const std::string& brand,
                   const std::function<void(const std::string&)>& at_step, bool stay_on_welcome) {
  // The picture comes first, so whatever `at_step` changes on the page is not in it.
  const auto step = [&](const std::string& name) {
    shot(name);
    if (at_step) at_step(name);
  };
  ASSERT_TRUE(wait_page("!!document.querySelector('input[autocomplete=username]')")) << h1();
  step("1-sign-in");
  // Waits cover the change from screen to screen: each submit is followed by a wait for an element
  // of the next screen. Each ASSERT leaves sign_in only, and callers check for the failure.
  ASSERT_TRUE(fill_and_press({{"input[autocomplete=username]", user.username}, {"input[autocomplete=current-password]", user.password}},
                             kSubmit))
      << main_text();
  ASSERT_TRUE(wait_page("!!document.querySelector('input[autocomplete=one-time-code]')")) << main_text();
  step("2-second-step");
  ASSERT_TRUE(fill_and_press({{"input[autocomplete=one-time-code]", user.otp.value_or("")}}, kSubmit)) << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent.includes(" + pjson::value_to_text(json(brand)) +
                        "))"))
      << h1();
  EXPECT_EQ(h1(), "انتخاب برند");
  step("3-brands");
  ASSERT_TRUE(click_button(brand));
  // Either heading will do, because home may already have moved on to the questions before its own
  // heading was read.
  ASSERT_TRUE(wait_for([&] { const auto h = h1(); return h == "خانه" || h == kWelcomeHeading; }, std::chrono::seconds(30)))
      << h1();
  // Home sends a person who was never offered the onboarding questions to them, once, right after
  // it has marked them offered; the other roads go on from home.
  ASSERT_TRUE(wait_for([&] { return invoke("onboarding_view")[1].value("offer", true) == false; }, std::chrono::seconds(30)));
  // The redirect is awaited before going on; leaving for the dashboard sooner could be overtaken
  // by it.
  ASSERT_TRUE(wait_for([&] { return h1() == kWelcomeHeading; }, std::chrono::seconds(30))) << h1();
  if (stay_on_welcome) return;
  ASSERT_TRUE(go_to("/dashboard", heading_is("خانه"))) << h1();
}

void Road::open_signed_in(const std::string& origin, const testing_support::FakeUser& user) {
  // The settings are written before the program is started, so it finds the cloud's origin from
  // its first read.
  point_at_cloud(origin);
  if (HasFatalFailure()) return;
  open_studio();
  sign_in(user, "Brand One");
  if (HasFatalFailure()) return;
  shot("4-home");
}

// Every test of the program starts by measuring the machine's pace, which the driver's limits and
// every bounded wait follow; the log names it.
namespace {
class PaceAtEachStart : public ::testing::EmptyTestEventListener {
  // Runs before the fixture's SetUp, so the limits used there already follow the measured pace.
  void OnTestStart(const ::testing::TestInfo&) override {
    const double pace = gui::measure_pace();
    std::fprintf(stderr, "the machine's pace at the start: %.1f (limits are stretched by it)\n", pace);
  }
};
// The initialiser runs before main, which registers the listener without a call from any test. The
// listener list takes ownership of the object, so it is not deleted here; the constant itself is
// never read.
[[maybe_unused]] const bool kPaceListened = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new PaceAtEachStart);
  return true;
}();
}  // namespace

}  // namespace road
