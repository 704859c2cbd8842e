// Every command of the set driven with malformed and boundary arguments by a studio signed in at
// the fake cloud (an address the studio accepts), with the photo engine this build makes as the
// workspace's own copy and the state every program registers. Each call must be answered once
// within the long wait, and nothing may be written outside the workspace: the home folder and a
// folder that path arguments name are watched.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "wiring/all_commands.hpp"
#include "wiring/command_state.hpp"
#include "tests/support/signin_fixture.hpp"
#include "tests/support/real_engine.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pjson::detail::Kind;

// Commands left out: they end the session the others need, or replace the program.
const std::set<std::string> kLeftOut = {"logout", "update_install"};

// Every file and folder below `root`, by its path relative to it.
std::set<std::string> tree_of(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec))
    out.insert(fs::relative(it->path(), root, ec).string());
  return out;
}

// An environment variable set for a while, the old value put back after it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class CommandStorm : public test::SignInFixture {
 protected:
  // One home folder for the suite, set before any test of it starts its threads.
  static void SetUpTestSuite() {
    home_dir = new testing_support::TempDir("pelmora-storm-home");
    const fs::path home = home_dir->path();
    variables = new std::vector<std::unique_ptr<ScopedVariable>>();
    variables->push_back(std::make_unique<ScopedVariable>("HOME", home.string()));
    variables->push_back(std::make_unique<ScopedVariable>("XDG_DATA_HOME", (home / ".local" / "share").string()));
    variables->push_back(std::make_unique<ScopedVariable>("XDG_CONFIG_HOME", (home / ".config").string()));
    variables->push_back(std::make_unique<ScopedVariable>("XDG_CACHE_HOME", (home / ".cache").string()));
    variables->push_back(std::make_unique<ScopedVariable>("XDG_STATE_HOME", (home / ".local" / "state").string()));
  }
  static void TearDownTestSuite() {
    delete variables;
    delete home_dir;
  }
  static fs::path home() { return home_dir->path(); }

  CommandStorm() {
    fs::create_directories(outside());
    register_command_state(app.state(), ws, std::make_shared<Secrets>(store));
    register_all_commands(all);
    sign_in_and_select();
#ifdef STUDIO_LUMARA_CLI
    test::use_built_engine(*ws, STUDIO_LUMARA_CLI);
#endif
  }
  ~CommandStorm() override { storm_runtime.shutdown(); }

  fs::path outside() const { return dir.path() / "outside"; }

  // A value of the type that reads: required members with their plainest values, a path of the
  // page inside the watched outside folder.
  json plain_value(const pjson::detail::TypeInfo* type, int depth = 0) const {
    if (type == nullptr || depth > 8) return nullptr;
    const auto sub = [&](pjson::detail::TypeFn f) { return plain_value(f ? f() : nullptr, depth + 1); };
    switch (type->kind) {
      case Kind::Bool: return false;
      case Kind::U8: case Kind::U16: case Kind::U32: case Kind::U64: case Kind::USize:
      case Kind::I8: case Kind::I16: case Kind::I32: case Kind::I64: return 1;
      case Kind::F32: case Kind::F32InRange: case Kind::F64: return 0.5;
      case Kind::String: return "x";
      case Kind::Path: return (outside() / "named.file").string();
      case Kind::Any: return json::object();
      case Kind::Optional: return nullptr;
      case Kind::List: case Kind::Set: return json::array();
      case Kind::Map: return json::object();
      case Kind::FixedArray: {
        json a = json::array();
        for (std::size_t i = 0; i < type->fixed_size; ++i) a.push_back(sub(type->inner));
        return a;
      }
      case Kind::Tuple: {
        json a = json::array();
        for (std::size_t i = 0; i < type->fixed_size; ++i) a.push_back(sub(type->elements[i]));
        return a;
      }
      case Kind::Record: {
        json o = json::object();
        for (std::size_t i = 0; i < type->record->count; ++i) {
          const auto& f = type->record->fields[i];
          if (f.absence == pjson::detail::Absence::Required) o[std::string(f.key)] = sub(f.type);
        }
        return o;
      }
      case Kind::Enum: return type->enumeration->count > 0 ? json(type->enumeration->spellings[0]) : json(nullptr);
      case Kind::Variant: {
        const auto* v = type->variant;
        if (v->count == 0) return nullptr;
        const auto& alt = v->alts[0];
        const json content = alt.type ? sub(alt.type) : json(nullptr);
        switch (v->tagging) {
          case pjson::detail::Tagging::External:
            return alt.type ? json::object({{std::string(alt.spelling), content}}) : json(alt.spelling);
          case pjson::detail::Tagging::Internal: {
            json o = content.is_object() ? content : json::object();
            o[std::string(v->tag)] = alt.spelling;
            return o;
          }
          case pjson::detail::Tagging::Adjacent:
            return alt.type ? json::object({{std::string(v->tag), alt.spelling}, {std::string(v->content), content}})
                            : json::object({{std::string(v->tag), alt.spelling}});
          case pjson::detail::Tagging::Untagged: return content;
        }
        return nullptr;
      }
      case Kind::Codec: {
        // The codecs of command arguments are the page's paths; the others read a map or a list.
        const std::string_view expected = type->codec->expected;
        if (expected == "an absolute path") return (outside() / "named.file").string();
        if (expected == "a relative path") return "named.file";
        if (expected == "a map") return json::object();
        if (expected == "a sequence") return json::array();
        if (expected == "a colour") return "#102030";
        return true;
      }
    }
    return nullptr;
  }

  // The values an argument of this kind gets: a wrong type first, then the edges of its own type.
  std::vector<json> values_for(const pjson::detail::TypeInfo* type) const {
    const std::string path = (outside() / "named.file").string();
    const std::string long_text(70000, 'x');
    switch (type == nullptr ? Kind::Any : type->kind) {
      case Kind::Bool: return {"yes", true};
      case Kind::U8: case Kind::U16: case Kind::U32: case Kind::U64: case Kind::USize:
        return {"1", -1, 0, 18446744073709551615ull, 1.5};
      case Kind::I8: case Kind::I16: case Kind::I32: case Kind::I64:
        return {"1", std::numeric_limits<std::int64_t>::min(), 0, std::numeric_limits<std::int64_t>::max()};
      case Kind::F32: case Kind::F32InRange: case Kind::F64: return {"1", -1e308, 0, 1e308};
      case Kind::String: return {7, "", long_text, "\u200c", "../../../outside"};
      case Kind::Path: return {7, "", "relative/path"};
      case Kind::List: case Kind::Set: case Kind::FixedArray: case Kind::Tuple:
        return {"x", json::array({nullptr}), json::array({"", long_text, 1})};
      case Kind::Map: case Kind::Record: return {"x", json::object(), json::array(), json::object({{"", nullptr}})};
      case Kind::Enum: case Kind::Variant: return {7, "", "none-of-these", json::object()};
      case Kind::Codec: case Kind::Optional: case Kind::Any:
        return {7, "", "relative", outside().string(), "/", json::object(), json::array()};
    }
    return {nullptr};
  }

  // A text argument's plain value by its name, so that calls pass the checks of ids and addresses
  // and reach the cloud: the fake cloud's address, its tenant and brand, an id of the service's form.
  std::optional<json> plain_text_for(const ArgShape& a) const {
    if (a.type == nullptr || a.type()->kind != Kind::String) return std::nullopt;
    std::string key(a.key);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key.find("url") != std::string::npos || key.find("server") != std::string::npos) return cloud.origin();
    if (key.find("tenant") != std::string::npos) return "t1";
    if (key.find("business") != std::string::npos || key.find("brand") != std::string::npos) return "b1";
    if (key.ends_with("id")) return "a1";
    return std::nullopt;
  }

  // The payloads of one command: no argument, every argument null, every argument plain, then
  // each argument in turn given each of its values with the others plain.
  std::vector<json> payloads_for(const CommandShape& shape) const {
    std::vector<json> out = {json::object()};
    json nulls = json::object();
    json plain = json::object();
    for (const ArgShape& a : shape.args) {
      nulls[std::string(a.key)] = nullptr;
      plain[std::string(a.key)] = plain_text_for(a).value_or(plain_value(a.type ? a.type() : nullptr));
    }
    out.push_back(nulls);
    out.push_back(plain);
    for (const ArgShape& a : shape.args)
      for (const json& v : values_for(a.type ? a.type() : nullptr)) {
        json p = plain;
        p[std::string(a.key)] = v;
        out.push_back(std::move(p));
      }
    return out;
  }

  core::Runtime storm_runtime{{.task_threads = 4, .blocking_threads = 4}};
  CommandTable all{app, storm_runtime};

  static inline testing_support::TempDir* home_dir = nullptr;
  static inline std::vector<std::unique_ptr<ScopedVariable>>* variables = nullptr;
};

TEST_F(CommandStorm, EveryCommandAnswersEachCallOnceAndWritesNothingOutsideTheWorkspace) {
  const auto home_before = tree_of(home());
  std::map<std::string, std::size_t> unanswered;  // command: calls without an answer
  std::vector<std::pair<std::string, std::pair<test::Answers, std::size_t>>> all_answers;
  std::size_t calls = 0;
  for (const auto* entry : all.entries()) {
    if (kLeftOut.count(entry->name)) continue;
    const auto payloads = payloads_for(entry->runner->shape());
    auto& [answers, sent] = all_answers.emplace_back(entry->name, std::pair<test::Answers, std::size_t>{}).second;
    sent = payloads.size();
    for (const json& p : payloads) {
      ASSERT_TRUE(all.dispatch(test::make_call(entry->name, p, answers))) << entry->name;
      ++calls;
    }
    if (answers.wait(payloads.size()).size() < payloads.size())
      unanswered[entry->name] = payloads.size() - answers.count();
  }
  EXPECT_EQ(unanswered, (std::map<std::string, std::size_t>{}));
  EXPECT_GT(calls, 2000u);

  // The jobs some calls started end before the folders are looked at.
  storm_runtime.shutdown();
  for (auto& [name, answered] : all_answers)
    EXPECT_LE(answered.first.count(), answered.second) << name << " answered a call twice";
  const auto home_after = tree_of(home());
  std::vector<std::string> added;
  for (const auto& p : home_after)
    if (!home_before.count(p)) added.push_back("home/" + p);
  for (const auto& p : tree_of(outside())) added.push_back("outside/" + p);
  EXPECT_EQ(added, std::vector<std::string>{});
}

}  // namespace
}  // namespace studio
