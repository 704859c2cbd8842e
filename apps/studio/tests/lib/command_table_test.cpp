// Routing, parameter taking, the shell's texts and the one answer of every call.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/runtime.hpp"
#include "lib/command_table.hpp"
#include "tests/support/fake_app.hpp"
#include "testing/wait.hpp"

namespace table_test {
// A record whose members are not in name order, and one that holds paths from the page.
struct Shelf {
  // Declared as zone, count, note, ratio, while sorting by name gives count, note, ratio, zone. A
  // reply that sorts its members therefore differs visibly from one that keeps declaration order.
  std::string zone;
  std::int64_t count = 0;
  std::optional<std::string> note;
  double ratio = 0;
};
// The paths sit inside a list and an optional member, so that a refusal deep within a record can
// be tested as well as one on a plain argument.
struct Folders {
  std::vector<studio::AbsolutePath> folders;
  std::optional<studio::RelativePath> inside;
};
}  // namespace table_test

// The specialisation stands outside `table_test` because a template of `pjson` cannot be
// specialised from an unrelated namespace, and ahead of the tests because it must be declared
// before a use that would instantiate it.
template <>
struct pjson::Describe<table_test::Shelf> {
  // The order of these fields is the order in the reply text, which
  // RepliesAreTheTextTheBridgeCarries compares character by character. Moving one here changes the
  // expected strings there.
  static constexpr auto desc = pjson::record<table_test::Shelf>(
      "Shelf", pjson::Unknown::Skip, pjson::fld<&table_test::Shelf::zone>("zone"),
      pjson::fld<&table_test::Shelf::count>("count"), pjson::fld<&table_test::Shelf::note>("note"),
      pjson::fld<&table_test::Shelf::ratio>("ratio"));
};
template <>
struct pjson::Describe<table_test::Folders> {
  static constexpr auto desc = pjson::record<table_test::Folders>(
      "Folders", pjson::Unknown::Skip, pjson::fld<&table_test::Folders::folders>("folders"),
      pjson::fld<&table_test::Folders::inside>("inside"));
};

namespace studio {
namespace {

// Repeats a whole piece, which the fill constructor of std::string cannot do: it repeats a single
// char, and an Arabic letter is two bytes in UTF-8. Zero times gives an empty text.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

using nlohmann::json;

// Counts how often a command body ran, so a test can prove that a refused call never reached its
// body. It is atomic because bodies may run on pool threads while the test thread reads it.
struct Calls {
  std::atomic<int> count{0};
};
// The fixture never puts this type into the app's state, so a command that asks for it must fail
// while its parameters are being gathered.
struct NeverManaged {};

// Returns what it received, so the reply shows how each argument was read; a missing `note` comes
// back as null. The parameters must stay in the order of the descriptors given at registration:
// state first, then name, loud and note.
core::Result<json, CommandError> echo_args(Calls& calls, std::string name, bool loud, std::optional<std::string> note) {
  ++calls.count;
  return json{{"name", name}, {"loud", loud}, {"note", note ? json(*note) : json(nullptr)}};
}

// GoogleTest builds a new fixture for each test, so the command table, the managed state and the
// body count start fresh every time.
class TableTest : public ::testing::Test {
 protected:
  TableTest() { app.state().emplace<Calls>(); }
  // The dereference relies on the constructor having stored a `Calls`; without that, try_get gives
  // a null pointer.
  Calls& calls() { return *app.state().try_get<Calls>(); }

  // Calls `name` and returns its one answer.
  test::Answer call(const std::string& name, Payload payload) {
    test::Answers answers;
    table.dispatch(test::make_call(name, std::move(payload), answers));
    // Waiting here lets the same helper serve sync commands, which have answered by now, and task
    // commands, which answer later from another thread.
    auto replies = answers.wait();
    EXPECT_EQ(replies.size(), 1u);
    // EXPECT_EQ does not stop the test, so an empty list can reach this line, and front() on it
    // would be undefined. A default answer is returned instead.
    return replies.empty() ? test::Answer{} : replies.front();
  }

  // The table is built from the app and the runtime, so both are declared before it: members are
  // constructed in this order and destroyed in reverse, the table first.
  test::FakeApp app;
  core::Runtime runtime{{.task_threads = 1, .blocking_threads = 4}};
  CommandTable table{app, runtime};
};

// Lower-case names of 5 letters (login) and of 28 characters (library_template_install_all) are
// accepted, while 4 (abcd) and 29 are refused. Capitals, spaces, hyphens, digits, bytes outside
// ASCII and an embedded NUL are refused too.
TEST_F(TableTest, NamesAreCheckedAtRegistration) {
  const auto ok = [] { return true; };
  table.sync("login", ok);
  table.task("library_template_install_all", ok);
  for (const std::string& bad : std::vector<std::string>{"", "abcd", "Login", "log in", "log-in", "login2", std::string(29, 'a'),
                                "caf\xc3\xa9_menu", std::string("nul\0name", 8)})
    table.sync(bad, ok);
  table.task("login", [] { return false; });  // a second registration of a name keeps the first
  // Nine bad names and the repeated login make ten refusals. A refusal does not throw; it is only
  // recorded, so whoever registers commands has to look at refused().
  EXPECT_EQ(table.refused().size(), 10u);
  EXPECT_EQ(table.entries().size(), 2u);
  // The repeat asked for a task that returns false. Finding sync here, and true from the call
  // below, shows that neither the mode nor the body of the first registration was replaced.
  EXPECT_EQ(table.find("login")->mode, Mode::sync);
  EXPECT_EQ(call("login", json::object()).value, true);
}

// Each command returns its own name, so a lookup that lands on a neighbouring entry gives a wrong
// value instead of passing unnoticed.
TEST_F(TableTest, EveryNameOfTheSetReachesItsOwnCommand) {
  std::ifstream in(STUDIO_COMMAND_SET_FILE);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The name is the text before the first tab. A line without a tab is taken whole, because find
    // then gives npos.
    const std::string name = line.substr(0, line.find('\t'));
    names.push_back(name);
    // A column starting with "sync" makes the command sync, and every other line becomes a task.
    // The lambdas copy `name`, since the loop variable is gone by the time they are called.
    if (line.find("\tsync") != std::string::npos)
      table.sync(name, [name] { return name; });
    else
      table.task(name, [name] { return name; });
  }
  // The count is fixed, so adding a command to the set file or removing one means changing this
  // number too. The check of refused() after it catches malformed and repeated names in the file.
  ASSERT_EQ(names.size(), 384u);
  ASSERT_TRUE(table.refused().empty());
  for (const auto& name : names) {
    ASSERT_NE(table.find(name), nullptr) << name;
    EXPECT_EQ(table.find(name)->name, name);
    const test::Answer r = call(name, json::object());
    EXPECT_TRUE(r.ok) << name;
    EXPECT_EQ(r.value, name);
  }
}

TEST_F(TableTest, OnlyTheWholeNameByteForByteMatches) {
  table.task("login", [] { return true; });
  table.task("logout", [] { return true; });
  // The variants differ from a registered name by case, surrounding white space, a missing or
  // extra character, or a trailing NUL. That last one is built with an explicit length, as a plain
  // literal would end at the NUL and become login itself.
  for (const std::string& variant : std::vector<std::string>{"Login", "LOGIN", "logiN", " login", "login ", "login\n", "\tlogin", "logi",
                                    "login_", "logins", "", "abcd", "log", std::string("login\0", 6),
                                    std::string(29, 'l'), "plugin:shell|open"}) {
    EXPECT_EQ(table.find(variant), nullptr) << variant;
    test::Answers answers;
    // dispatch returns false for an unknown name and still answers the call, so the page is not
    // left waiting. The text quotes the name exactly as it was sent.
    EXPECT_FALSE(table.dispatch(test::make_call(variant, json::object(), answers))) << variant;
    const auto replies = answers.wait();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].ok);
    EXPECT_EQ(replies[0].value, "Command " + variant + " not found");
  }
}

// Parameters are taken in declaration order and the first one that cannot be had decides the text.
// With an empty object `echo_args` therefore complains about `name`, not `loud`, and an array
// payload counts as having no keys.
TEST_F(TableTest, ShellTextsForParametersThatCannotBeHad) {
  table.sync("echo_args", &echo_args, state<Calls>("calls"), arg<std::string>("name"), arg<bool>("loud"),
             arg<std::optional<std::string>>("note"));
  table.sync("needs_jobs", [](NeverManaged&, std::string) { return true; }, state<NeverManaged>("jobs"),
             arg<std::string>("name"));

  const std::string frame = "invalid args `{}` for command `echo_args`: ";
  struct Case {
    std::string command;
    Payload payload;
    std::string text;
  };
  // The limit of 64 characters applies to the escaped text. In the case of 40 pairs of a letter
  // and a quote, each pair is written as three characters (letter, backslash, quote), so 21 pairs
  // make 63 and one more letter makes 64 before the ellipsis.
  const std::vector<Case> cases = {
      {"echo_args", json::object(),
       "invalid args `name` for command `echo_args`: command echo_args missing required key name"},
      {"echo_args", json{{"loud", true}},  // the first missing key in declaration order
       "invalid args `name` for command `echo_args`: command echo_args missing required key name"},
      {"echo_args", json::array({"a", true}),
       "invalid args `name` for command `echo_args`: command echo_args missing required key name"},
      {"echo_args", json{{"name", "a"}},
       "invalid args `loud` for command `echo_args`: command echo_args missing required key loud"},
      {"echo_args", json{{"name", 3}, {"loud", true}},
       "invalid args `name` for command `echo_args`: invalid type: integer `3`, expected a string"},
      {"echo_args", json{{"name", nullptr}, {"loud", true}},
       "invalid args `name` for command `echo_args`: invalid type: null, expected a string"},
      {"echo_args", json{{"name", "a"}, {"loud", "yes"}},
       "invalid args `loud` for command `echo_args`: invalid type: string \"yes\", expected a boolean"},
      // A huge value is quoted by its first 64 scalars.
      {"echo_args", json{{"name", "a"}, {"loud", std::string(10u << 20, 'x')}},
       "invalid args `loud` for command `echo_args`: invalid type: string \"" + std::string(64, 'x') +
           "…\", expected a boolean"},
      {"echo_args", json{{"name", "a"}, {"loud", repeat("س\"", 40)}},
       "invalid args `loud` for command `echo_args`: invalid type: string \"" + repeat("س\\\"", 21) +
           "س…\", expected a boolean"},
      {"echo_args", json{{"name", "a"}, {"loud", true}, {"note", json::array()}},
       "invalid args `note` for command `echo_args`: invalid type: sequence, expected a string"},
      {"echo_args", BytesPayload{1, 2, 3},
       "invalid args `name` for command `echo_args`: command echo_args expected a value for key name but the IPC "
       "call used a bytes payload"},
      {"needs_jobs", json{{"name", "a"}},
       "state not managed for field `jobs` on command `needs_jobs`. You must call `.manage()` before using this "
       "command"},
      // State is taken before the arguments declared after it.
      {"needs_jobs", json::object(),
       "state not managed for field `jobs` on command `needs_jobs`. You must call `.manage()` before using this "
       "command"},
  };
  for (const auto& c : cases) {
    const test::Answer r = call(c.command, c.payload);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.value, json(c.text));
  }
  EXPECT_EQ(calls().count, 0) << "no body runs when a parameter cannot be had";
}

// A missing optional argument and an explicit null read the same. Keys match by exact case, so
// `Name` is ignored as an unknown member, just like `extra`.
TEST_F(TableTest, OptionalArgumentsAndExtraMembers) {
  table.sync("echo_args", &echo_args, state<Calls>("calls"), arg<std::string>("name"), arg<bool>("loud"),
             arg<std::optional<std::string>>("note"));
  const json absent = call("echo_args", json{{"name", "a"}, {"loud", false}}).value;
  EXPECT_EQ(absent, (json{{"name", "a"}, {"loud", false}, {"note", nullptr}}));
  EXPECT_EQ(call("echo_args", json{{"name", "a"}, {"loud", false}, {"note", nullptr}}).value, absent);
  EXPECT_EQ(call("echo_args", json{{"name", "a"}, {"loud", false}, {"Name", 1}, {"extra", {1, 2}}}).value, absent);
  EXPECT_EQ(call("echo_args", json{{"name", "a"}, {"loud", true}, {"note", "n"}}).value["note"], "n");
  // Four calls were made and four bodies ran: the extra members did not cause a refusal.
  EXPECT_EQ(calls().count, 4);
}

// A returned error and a thrown exception both become rejections, but with different content: the
// returned error keeps its code and parameters.
TEST_F(TableTest, CommandErrorsAndFaultsAreRejections) {
  table.sync("fails_always", []() -> core::Result<void, CommandError> {
    return core::unexpected(ipc::IpcError::batch_too_large(500, 64, 70000));
  });
  table.task("throws_always", []() -> bool { throw std::runtime_error("secret value"); });
  table.sync("no_result", [] {});
  test::Answer r = call("fails_always", json::object());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, (json{{"code", "batch.too_large"}, {"params", {{"rows", 500}, {"columns", 64}, {"chars", 70000}}}}));
  r = call("throws_always", json::object());
  EXPECT_FALSE(r.ok);
  // The exception's own text does not appear in the answer. The page gets a general code with
  // empty parameters, so details carried in an exception message stay inside the program.
  EXPECT_EQ(r.value, (json{{"code", "app.unknown"}, {"params", json::object()}}));
  r = call("no_result", BytesPayload{});  // reads nothing, so a bytes payload is no matter
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
}

TEST_F(TableTest, SyncAnswersBeforeDispatchReturnsOnTheCallingThread) {
  std::thread::id ran_on;
  table.sync("sync_cmd", [&] { ran_on = std::this_thread::get_id(); return true; });
  test::Answers answers;
  EXPECT_TRUE(table.dispatch(test::make_call("sync_cmd", json::object(), answers)));
  // Reads the count without waiting, on purpose: a wait here would also pass for a command that
  // answered later from another thread.
  EXPECT_EQ(answers.count(), 1u);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(TableTest, TaskReturnsAtOnceAndAnswersOnceFromThePool) {
  // Both task bodies block on this promise until the test releases them. That makes the order
  // certain without sleeping: no answer can exist before set_value.
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> running{0};
  // The shared future is captured by copy so each body waits on its own handle, while `running` is
  // captured by reference and is atomic because both bodies raise it.
  table.task("slow_task", [&, released](std::string tag) {
    ++running;
    EXPECT_NE(std::this_thread::get_id(), std::thread::id{});
    released.wait();
    return tag;
  }, arg<std::string>("tag"));

  test::Answers first, second;
  EXPECT_TRUE(table.dispatch(test::make_call("slow_task", json{{"tag", "one"}}, first)));
  EXPECT_TRUE(table.dispatch(test::make_call("slow_task", json{{"tag", "two"}}, second)));
  EXPECT_EQ(first.count() + second.count(), 0u) << "dispatch does not wait for a task";
  // Must come before the release. Both bodies are still blocked when the count reaches 2, which
  // proves that they overlap; after the release, one could have finished before the other began.
  // This also needs a pool with room for two blocked bodies.
  testing_support::wait_until([&] { return running >= 2; });
  EXPECT_EQ(running, 2) << "two calls of one task command run at the same time";
  release.set_value();
  EXPECT_EQ(first.wait()[0].value, "one");
  EXPECT_EQ(second.wait()[0].value, "two");
  // The counts are read again after the shutdown, so that a second answer sent late by a body
  // would still be noticed.
  runtime.shutdown();
  EXPECT_EQ(first.count(), 1u);
  EXPECT_EQ(second.count(), 1u);
}

// Neither parameter comes from the payload, which is empty. The window is the one attached to the
// call, while the handle looks up other windows by label, so a call from panel can still reach
// main.
TEST_F(TableTest, TheHandleAndTheCallingWindowAreSupplied) {
  table.sync("window_label", [](AppHandle& handle, std::shared_ptr<Window> calling) {
    const auto main = handle.get_window("main");
    return json{{"calling", calling ? json(std::string(calling->label())) : json(nullptr)},
                {"main", main ? json(std::string(main->label())) : json(nullptr)},
                {"version", std::string(handle.version())}};
  }, studio::app("appHandle"), studio::window("window"));
  test::Answers answers;
  Call c = test::make_call("window_label", json::object(), answers);
  c.window = std::make_shared<test::FakeWindow>("panel");
  table.dispatch(std::move(c));
  EXPECT_EQ(answers.wait()[0].value, (json{{"calling", "panel"}, {"main", "main"}, {"version", "0.6.9"}}));
  // No window is attached to this call, so the body receives a null pointer. A command that takes
  // the calling window has to allow for that.
  EXPECT_TRUE(call("window_label", json::object()).value["calling"].is_null());
}

TEST_F(TableTest, ArgumentTextsAreWipedOnceTheCommandHasTakenThem) {
  // A password stays in the body's own copy only; the payload the page sent keeps none of its texts.
  std::string seen;
  table.sync("take_password", [&seen](std::string password) { seen = std::move(password); },
             studio::arg<std::string>("password"));
  test::Answers answers;
  Call c = test::make_call(
      "take_password", json{{"password", "correct horse 1"}, {"more", {{"list", {"a", 7, {{"deep", "b"}}}}}}}, answers);
  // std::move is only a cast, and `c` is read again below. The check holds only if dispatch blanks
  // the texts in the caller's own object; taking the call over into another object would leave
  // something else here.
  table.dispatch(std::move(c));
  ASSERT_TRUE(answers.wait()[0].ok);
  EXPECT_EQ(seen, "correct horse 1");
  // Texts are blanked at every depth, also in members the command never asked for. Keys, the
  // number 7 and the shape of the tree stay as they were.
  EXPECT_EQ(std::get<json>(c.payload),
            (json{{"password", ""}, {"more", {{"list", {"", 7, {{"deep", ""}}}}}}}));
}

// Compares the raw text, not parsed values, because comparing JSON objects ignores the order of
// their members. It also pins number forms, such as 1e+21 and 0.0, and escapes: control characters
// are escaped while Arabic letters pass through unchanged.
TEST_F(TableTest, RepliesAreTheTextTheBridgeCarries) {
  // Results are written straight to text in declaration order; a value tree keeps its members by
  // name, and so does the rejection of a failed command.
  table.sync("shelf", [] { return table_test::Shelf{"north", 3, std::nullopt, 0.5}; });
  table.sync("shelves", [] {
    return std::vector<table_test::Shelf>{{"a", -1, "n", 1e21}, {"b", 0, std::nullopt, 0}};
  });
  table.sync("value_tree", [] { return json{{"b", 1}, {"a", {true, nullptr, 1.5}}}; });
  table.sync("greeting", [] { return std::string("\u0633\u0644\u0627\u0645 \"x\"\n\x01"); });
  table.sync("nothing", [] {});
  table.sync("maybe_none", [] { return std::optional<std::string>(); });
  table.sync("done_ok", []() -> core::Result<void, CommandError> { return {}; });
  table.sync("too_large", []() -> core::Result<table_test::Shelf, CommandError> {
    return core::unexpected(ipc::IpcError::batch_too_large(500, 64, 70000));
  });
  struct Case {
    std::string command;
    bool ok;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"shelf", true, R"({"zone":"north","count":3,"note":null,"ratio":0.5})"},
      {"shelves", true, R"([{"zone":"a","count":-1,"note":"n","ratio":1e+21},{"zone":"b","count":0,"note":null,"ratio":0.0}])"},
      {"value_tree", true, R"({"a":[true,null,1.5],"b":1})"},
      {"greeting", true, "\"\u0633\u0644\u0627\u0645 \\\"x\\\"\\n\\u0001\""},
      {"nothing", true, "null"},
      {"maybe_none", true, "null"},
      {"done_ok", true, "null"},
      {"too_large", false, R"({"code":"batch.too_large","params":{"chars":70000,"columns":64,"rows":500}})"},
      {"no_such_command", false, R"("Command no_such_command not found")"},
  };
  for (const auto& c : cases) {
    const test::Answer r = call(c.command, json::object());
    EXPECT_EQ(r.ok, c.ok) << c.command;
    EXPECT_EQ(r.text, c.text) << c.command;
  }
}

// A refused path is answered with the error code its argument was registered with: one fixed code
// through bad_path, or a code for each reason through bad_path_codes. Without either, the shell's
// text carries the reason.
TEST_F(TableTest, PathsFromThePageAreCheckedAsTheyAreRead) {
  const auto echo = [this](const auto& p) {
    ++calls().count;
    return p.text();
  };
  table.sync("take_absolute", echo, arg<AbsolutePath>("path", bad_path(ipc::IpcError::ExportWriteFailed)));
  table.sync("take_relative", echo, arg<RelativePath>("relPath", bad_path_codes()));
  table.sync("take_unmapped", echo, arg<AbsolutePath>("path"));
  // The mapping covers the whole record, so one bad path in the list or in `inside` rejects the
  // request with the media code, and the body never sees the good ones.
  table.sync("take_record", [this](table_test::Folders f) {
    ++calls().count;
    return f.folders.size();
  }, arg<table_test::Folders>("request", bad_path(ipc::IpcError::MediaInvalidGrant)));

  const auto error = [](std::string_view code) { return R"({"code":")" + std::string(code) + R"(","params":{}})"; };
  // Lengths are given explicitly because a string built from a bare literal stops at the first
  // NUL. The first text, for example, is six characters of path, the NUL and an x, eight in all.
  const std::string nul_middle("/data/\0x", 8), nul_end("/data/x\0", 8), nul_relative("a\0b", 3);
  struct Case {
    std::string command;
    json payload;
    std::string text;  // the whole answer; ok when it is no error object and no shell text
  };
  // Dots are refused only as a whole segment: a..b and .hidden.png pass, while a/./b and a/.. do
  // not. A leading tilde is not expanded, so ~/x.json counts as not absolute.
  const std::vector<Case> cases = {
      {"take_absolute", {{"path", "/data/a b/\u0641.json"}}, "\"/data/a b/\u0641.json\""},
      {"take_absolute", {{"path", "/"}}, R"("/")"},
      {"take_absolute", {{"path", nul_middle}}, error("export.write_failed")},
      {"take_absolute", {{"path", nul_end}}, error("export.write_failed")},
      {"take_absolute", {{"path", ""}}, error("export.write_failed")},
      {"take_absolute", {{"path", "data/x.json"}}, error("export.write_failed")},
      {"take_absolute", {{"path", "~/x.json"}}, error("export.write_failed")},
      // Not a text at all: the shell's own refusal, as for any mistyped argument.
      {"take_absolute", {{"path", 3}},
       R"("invalid args `path` for command `take_absolute`: invalid type: integer `3`, expected an absolute path")"},
      {"take_relative", {{"relPath", "shoot/a..b/.hidden.png"}}, R"("shoot/a..b/.hidden.png")"},
      {"take_relative", {{"relPath", nul_relative}}, error("path.invalid_character")},
      {"take_relative", {{"relPath", ""}}, error("path.empty")},
      {"take_relative", {{"relPath", "/etc/passwd"}}, error("path.not_relative")},
      {"take_relative", {{"relPath", "../x.png"}}, error("path.traversal")},
      {"take_relative", {{"relPath", "a/./b"}}, error("path.traversal")},
      {"take_relative", {{"relPath", "a/.."}}, error("path.traversal")},
      {"take_unmapped", {{"path", nul_end}},
       R"("invalid args `path` for command `take_unmapped`: refused path: path contains a NUL character")"},
      {"take_record", {{"request", {{"folders", {"/a", "/b"}}, {"inside", "c/d"}}}}, "2"},
      {"take_record", {{"request", {{"folders", {"/a", nul_middle}}}}}, error("media.invalid_grant")},
      {"take_record", {{"request", {{"folders", {"/a"}}, {"inside", "../up"}}}}, error("media.invalid_grant")},
      {"take_record", {{"request", {{"folders", "/a"}}}},
       R"("invalid args `request` for command `take_record`: invalid type: string \"/a\", expected a sequence")"},
  };
  int accepted = 0;
  for (const auto& c : cases) {
    const test::Answer r = call(c.command, c.payload);
    EXPECT_EQ(r.text, c.text) << c.payload;
    // Whether a case should succeed is read from its expected text, so a new case that fails with
    // another kind of text needs this condition extended.
    const bool ok = !c.text.starts_with(R"({"code")") && !c.text.starts_with(R"("invalid args)");
    EXPECT_EQ(r.ok, ok) << c.payload;
    accepted += ok;
  }
  // Four cases are accepted: two absolute paths, one relative path and one record. The bodies must
  // have run exactly that often.
  EXPECT_EQ(calls().count, accepted) << "no body runs for a refused path";
}

// A responder can be moved but answers once. After the move the old object has nothing pending and
// its calls do nothing; the new one delivers 2 and drops the later rejection.
TEST(Responder, DeliversOnlyTheFirstAnswer) {
  test::Answers answers;
  Responder r = answers.responder();
  Responder moved = std::move(r);
  EXPECT_FALSE(r.pending());
  r.resolve_text("1");  // moved-from: nothing to deliver
  moved.resolve_text("2");
  moved.reject_text("3");
  EXPECT_FALSE(moved.pending());
  const auto replies = answers.wait();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].value, 2);
}

// References handed out by the state must stay valid, so a second value of a type is refused, not
// swapped in. A null pointer is refused as well and leaves no entry, so try_get still gives null
// for that type.
TEST(ManagedState, ASecondRegistrationKeepsTheFirst) {
  ManagedState state;
  EXPECT_EQ(state.try_get<int>(), nullptr);
  EXPECT_TRUE(state.emplace<int>(1));
  EXPECT_FALSE(state.emplace<int>(2));
  EXPECT_FALSE(state.manage<long>(nullptr));
  ASSERT_NE(state.try_get<int>(), nullptr);
  EXPECT_EQ(*state.try_get<int>(), 1);
  EXPECT_EQ(state.try_get<long>(), nullptr);
}

}  // namespace
}  // namespace studio
