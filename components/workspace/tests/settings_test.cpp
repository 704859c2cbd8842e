// The typed settings store over the record engine, update_setting under contention, and the
// derived parts of settings keys.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "store_fixture.hpp"
#include "workspace/keys.hpp"
#include "workspace/outbox.hpp"
#include "workspace/settings.hpp"

namespace {

// The descriptor below lists on before note, and the stored text checked in
// ValuesRoundTripAsCompactJson follows that order.
struct Toggle {
  bool on = false;
  std::string note;
};
// Shares no field name with Toggle, so a stored Toggle cannot pass for a Stage.
// RecordOfAnotherTypeFailsAndIsOverwrittenLater depends on that.
struct Stage {
  std::string stage;
  std::uint32_t attempt = 0;
};

}  // namespace

template <>
struct pjson::Describe<Toggle> {
  static constexpr auto desc = pjson::record<Toggle>("Toggle", pjson::Unknown::Skip, pjson::fld<&Toggle::on>("on"),
                                                     pjson::fld<&Toggle::note>("note", pjson::defaulted));
};
template <>
struct pjson::Describe<Stage> {
  // Unknown members are denied here and neither field is marked defaulted, in contrast to Toggle,
  // which skips unknown members and lets note be absent.
  static constexpr auto desc = pjson::record<Stage>("Stage", pjson::Unknown::Deny, pjson::fld<&Stage::stage>("stage"),
                                                    pjson::fld<&Stage::attempt>("attempt"));
};

namespace {

using namespace workspace;
using wstest::RawDb;

class SettingsTest : public wstest::WorkspaceTest {
 protected:
  // Reads the column through a second connection, past the typed getters, so a test sees the exact
  // text that was written. The key is spliced into the SQL and must hold no single quote.
  std::string stored(const std::string& key) const {
    return RawDb(ws_->db_path()).one("SELECT value FROM settings WHERE key = '" + key + "'");
  }
  // Goes through the text layer, which does no JSON encoding, so a test can plant malformed
  // values. A failed ASSERT in here returns from this helper and not from the calling test.
  void store_raw(const std::string& key, const std::string& text) const {
    ASSERT_TRUE(set_setting_text(ws(), key, text));
  }
};

TEST_F(SettingsTest, ValuesRoundTripAsCompactJson) {
  ASSERT_TRUE(set_setting(ws(), "toasts_enabled", false));
  // The quote inside the second element exercises escaping: t"2 has to be stored as t\"2 and come
  // back unchanged.
  ASSERT_TRUE(set_setting(ws(), "local_templates:s", std::vector<std::string>{"t1", "t\"2"}));
  // Given b first on purpose: std::map orders its keys, so the stored text begins with a whatever
  // the insertion order.
  ASSERT_TRUE(set_setting(ws(), "template_uses:s", std::map<std::string, std::uint32_t>{{"b", 2}, {"a", 1}}));
  ASSERT_TRUE(set_setting(ws(), "fix_memory_sync", Toggle{true, "\xD9\x85\xD9\x87\xD8\xB1"}));
  ASSERT_TRUE(set_setting(ws(), "backdrop_seconds", 12.5));

  EXPECT_EQ(stored("toasts_enabled"), "false");
  EXPECT_EQ(stored("local_templates:s"), R"(["t1","t\"2"])");
  EXPECT_EQ(stored("template_uses:s"), R"({"a":1,"b":2})");
  EXPECT_EQ(stored("fix_memory_sync"), "{\"on\":true,\"note\":\"\xD9\x85\xD9\x87\xD8\xB1\"}");
  EXPECT_EQ(stored("backdrop_seconds"), "12.5");

  EXPECT_EQ(get_setting<bool>(ws(), "toasts_enabled").value(), false);
  EXPECT_EQ(get_setting<std::vector<std::string>>(ws(), "local_templates:s").value(),
            (std::vector<std::string>{"t1", "t\"2"}));
  // The result holds an optional, so value() unwraps the result and -> reaches into the optional.
  // The extra parentheses keep the comma in the map type from splitting the macro's arguments.
  EXPECT_EQ((get_setting<std::map<std::string, std::uint32_t>>(ws(), "template_uses:s").value()->at("b")), 2u);
  EXPECT_EQ(get_setting<Toggle>(ws(), "fix_memory_sync").value()->note, "\xD9\x85\xD9\x87\xD8\xB1");
  EXPECT_EQ(get_setting<double>(ws(), "backdrop_seconds").value(), 12.5);
  // A missing key is a success that holds nullopt, which callers can tell apart from a value that
  // failed to decode.
  EXPECT_EQ(get_setting<bool>(ws(), "never_written").value(), std::nullopt);
  // Five keys were written above; the read of never_written added no sixth row.
  EXPECT_EQ(RawDb(ws_->db_path()).one("SELECT count(*) FROM settings"), "5");
}

TEST_F(SettingsTest, NotFiniteNumbersAreStoredAsNull) {
  // JSON has no notation for NaN. The write still succeeds and stores null, so the loss shows up
  // when the value is read as a plain double.
  ASSERT_TRUE(set_setting(ws(), "backdrop_seconds", std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(stored("backdrop_seconds"), "null");
  auto plain = get_setting<double>(ws(), "backdrop_seconds");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().kind, WorkspaceError::Kind::Data);
  // Two levels of optional: the outer one says whether the row exists, the inner one whether its
  // value is null. Asking for a plain double has no place for the null and gives a Data error.
  auto optional = get_setting<std::optional<double>>(ws(), "backdrop_seconds");
  ASSERT_TRUE(optional) << optional.error().debug();
  ASSERT_TRUE(optional->has_value());      // the row exists …
  EXPECT_FALSE(optional->value().has_value());  // … and holds none
}

// What follows the value, and values of another shape.
TEST_F(SettingsTest, DecodingIsStrict) {
  struct Case {
    const char* stored;
    bool reads;
  };
  // After the value, space, tab, carriage return and line feed may follow, the four whitespace
  // characters of JSON. Form feed is not among them, so it is refused like a stray letter, a comma
  // or a second value. The later rows are cut off, of the wrong shape or empty.
  const Case lists[] = {
      {"[\"a\"]", true},
      {"[\"a\"] \n", true},
      {"[\"a\"]\t\r\n ", true},
      {"[\"a\"]x", false},
      {"[\"a\"] [\"b\"]", false},
      {"[\"a\"],", false},
      {"[\"a\"]\f", false},
      {"[\"a\"", false},
      {"{\"a\":1}", false},
      {"[1]", false},
      {"null", false},
      {"", false},
  };
  for (const auto& c : lists) {
    SCOPED_TRACE(c.stored);
    store_raw("k", c.stored);
    auto r = get_setting<std::vector<std::string>>(ws(), "k");
    // The read must agree with the table in both directions, so a decoder that became too strict
    // fails here as well as one that became too lenient.
    EXPECT_EQ(r.has_value(), c.reads);
    if (!r) {
      EXPECT_EQ(r.error().kind, WorkspaceError::Kind::Data);
      // rfind with position 0 can match at the start alone, so this checks that the message begins
      // with the prefix.
      EXPECT_EQ(r.error().message().rfind("stored data could not be read: ", 0), 0u);
    }
    EXPECT_EQ(stored("k"), c.stored);  // reading never changes the row
  }
}

TEST_F(SettingsTest, RecordOfAnotherTypeFailsAndIsOverwrittenLater) {
  ASSERT_TRUE(set_setting(ws(), "k", Toggle{true, "x"}));
  auto wrong = get_setting<Stage>(ws(), "k");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, WorkspaceError::Kind::Data);
  EXPECT_NE(wrong.error().detail.find("stage"), std::string::npos) << wrong.error().detail;
  // Writing does not depend on the old value being readable as the new type: the Toggle text is
  // replaced and the key then reads as a Stage.
  ASSERT_TRUE(set_setting(ws(), "k", Stage{"receipt", 2}));
  EXPECT_EQ(get_setting<Stage>(ws(), "k").value()->stage, "receipt");
}

// Both threads add to the shared "all" entry of one row. If reading and writing were separate
// steps, two threads could read the same count and one increment would vanish, leaving "all" below
// 500.
TEST_F(SettingsTest, UpdateSettingLosesNothingUnderTwoThreads) {
  constexpr int kPerThread = 250;
  auto work = [&](const std::string& id) {
    for (int i = 0; i < kPerThread; ++i) {
      auto r = update_setting<std::map<std::string, std::uint32_t>>(
          ws(), "template_uses:s", [&](std::optional<std::map<std::string, std::uint32_t>> uses) {
            // The first update finds no row and gets nullopt, so counting starts from an empty
            // map, where ++ creates an entry at 0 and raises it to 1.
            auto m = uses.value_or(std::map<std::string, std::uint32_t>{});
            ++m[id];
            ++m["all"];
            return m;
          });
      // ASSERT returns from the lambda, which ends this thread's loop; the shortfall then also
      // shows in the totals after the joins.
      ASSERT_TRUE(r) << r.error().debug();
    }
  };
  std::thread a(work, "a"), b(work, "b");
  a.join();
  b.join();
  const auto uses = get_setting<std::map<std::string, std::uint32_t>>(ws(), "template_uses:s").value().value();
  EXPECT_EQ(uses.at("a"), static_cast<std::uint32_t>(kPerThread));
  EXPECT_EQ(uses.at("b"), static_cast<std::uint32_t>(kPerThread));
  EXPECT_EQ(uses.at("all"), static_cast<std::uint32_t>(2 * kPerThread));
}

// Two programs on one workspace, each with its own connection: the IMMEDIATE transaction makes the
// second wait for the first instead of failing or overwriting it.
TEST_F(SettingsTest, UpdateSettingLosesNothingAcrossProcesses) {
  constexpr int kProcesses = 3, kEach = 60;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit on each path, so it does not run the destructors of the
    // inherited fixture or go on with the remaining tests. Codes 1 and 2 separate a failed open
    // from a failed update.
    if (pid == 0) {
      // The child opens the workspace anew because a SQLite connection must not be carried across
      // a fork.
      auto own = Workspace::open(ws_->root());
      if (!own) _exit(1);
      for (int i = 0; i < kEach; ++i) {
        auto r = update_setting<std::uint64_t>(*own, "counter", [](std::optional<std::uint64_t> n) { return n.value_or(0) + 1; });
        if (!r) {
          std::fprintf(stderr, "%s\n", r.error().message().c_str());
          _exit(2);
        }
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    // The parent waits for the children before it reads the counter; an earlier read could see a
    // partial count. The expected total is 3 × 60 = 180.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  EXPECT_EQ(get_setting<std::uint64_t>(ws(), "counter").value(), std::uint64_t{kProcesses * kEach});
}

TEST_F(SettingsTest, UpdateSettingKeepsTheRowWhenTheStoredValueOrTheChangeFails) {
  // The running estimate of one backdrop step: 0.6 × old + 0.4 × new, the first stored as it is.
  auto blend = [](double x) {
    // Without an old value x is returned as it is: 10 gives 10. The next call with 20 gives 0.6 ×
    // 10 + 0.4 × 20 = 14.
    return [x](std::optional<double> s) { return s ? 0.6 * *s + 0.4 * x : x; };
  };
  EXPECT_EQ(update_setting<double>(ws(), "backdrop_seconds", blend(10)).value(), 10.0);
  EXPECT_DOUBLE_EQ(update_setting<double>(ws(), "backdrop_seconds", blend(20)).value(), 14.0);

  // Text that is not JSON makes decoding fail before the callback is reached, so called stays
  // false and the broken text stays in the row.
  store_raw("local_templates:s", "{broken");
  bool called = false;
  auto bad = update_setting<std::vector<std::string>>(ws(), "local_templates:s", [&](auto) {
    called = true;
    return std::vector<std::string>{};
  });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, WorkspaceError::Kind::Data);
  EXPECT_FALSE(called);
  EXPECT_EQ(stored("local_templates:s"), "{broken");

  // A callback may return a WsResult in place of a plain value. Its error reaches the caller and
  // the estimate stays at 14.
  auto refused = update_setting<double>(ws(), "backdrop_seconds", [](std::optional<double>) -> WsResult<double> {
    return fail(WorkspaceError::data("refused"));
  });
  ASSERT_FALSE(refused);
  EXPECT_DOUBLE_EQ(get_setting<double>(ws(), "backdrop_seconds").value().value(), 14.0);
}

TEST_F(SettingsTest, OutboxWithTheJsonCodec) {
  // The outbox row refers to a queued post, so the post has to exist before create_send_outbox is
  // called.
  RawDb(ws_->db_path()).exec("INSERT INTO post_queue (id, brand_id, account_ids, image_path, created_at) "
                             "VALUES ('p', 'b', '[]', 'x', 1)");
  const JsonBodyCodec<Stage> codec;
  ASSERT_TRUE(create_send_outbox(ws(), "p", Stage{"upload_ready", 1}, codec).value());
  EXPECT_EQ(RawDb(ws_->db_path()).one("SELECT body FROM send_outbox"), R"({"stage":"upload_ready","attempt":1})");
  EXPECT_EQ(read_send_outbox<Stage>(ws(), "p", codec).value()->body.attempt, 1u);

  for (const char* body : {R"({"stage":"x","attempt":1} )", R"({"stage":"x","attempt":1}{})",
                           R"({"stage":"x","attempt":1}.)"}) {
    RawDb(ws_->db_path()).exec(std::string("UPDATE send_outbox SET body = '") + body + "'");
    // Derives the expected outcome from the body itself: the first of the three ends in a space
    // and must read, the others end in a second value and a stray dot and must not.
    const bool trailing_space_only = std::string(body).back() == ' ';
    auto r = read_send_outbox<Stage>(ws(), "p", codec);
    EXPECT_EQ(r.has_value(), trailing_space_only) << body;
    if (!r) {
      EXPECT_EQ(r.error().kind, WorkspaceError::Kind::Data);
    }
  }
}

// ---- derived key parts, against digests computed independently

TEST(SettingsKeys, DerivedPartsMatchFixedDigests) {
  // The digests are pinned as literals because they become parts of stored keys: a change in the
  // derivation would leave existing rows under keys that are no longer looked up.
  const std::string scope = brand_scope_key("https://studio.example.com", "t-1", "b-1");
  EXPECT_EQ(scope, "d226c1a7e9f3afad5520ccce9996a8c6039f3661cd362ac9e8a64037432d6433");
  EXPECT_EQ(personal_scope_key(scope, "sara"), "0794af05487ae6d761aacdcd9c3d035b1c10255a97735d7af575a8fa6beac53c");
  EXPECT_EQ(personal_scope_key(scope, " \tsara\xE2\x80\x83"), personal_scope_key(scope, "sara"));  // trimmed
  // An empty or blank name adds nothing, and the result is the scope itself. access_key differs:
  // with an empty name it still yields a digest of its own, as pinned below.
  EXPECT_EQ(personal_scope_key(scope, ""), scope);
  EXPECT_EQ(personal_scope_key(scope, " \n"), scope);
  EXPECT_EQ(access_key("https://studio.example.com", "t-1", "sara"),
            "1805c0646cc6dc0a52958dd2e6560822cb02325c6207c8a87525d89b379cdd4a");
  EXPECT_EQ(access_key("https://studio.example.com", "t-1", ""),
            "0259e838ff6c339c5e209ae96d8d174dd2c76ec7d35257e52e266bcce40dc546");
  // Quotes and backslashes are escaped, Persian letters written as they are.
  EXPECT_EQ(brand_scope_key("o\"q", "t\\1", "\xD9\x85\xD9\x87\xD8\xB1"),
            "f8cbc57b06fbdf4166014db32c38baf7abcedfa1bb9c2de644eb46d273b50e33");
  // This key is 16 hex digits long, while the scope, access and folder values have 64.
  EXPECT_EQ(brand_identity_key("b-1"), "3e499e752620c6a9");
  EXPECT_EQ(folder_digest("/home/sara/Pictures/shop"), "72453d89ebacccf793de47b4ef594db1c6c9d030a6875f5c32e922c1669b74eb");
  // Two brands of one tenant get different scopes.
  EXPECT_NE(brand_scope_key("https://studio.example.com", "t-1", "b-2"), scope);
}

}  // namespace
