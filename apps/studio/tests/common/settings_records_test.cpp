// The settings commands, the sign-in records and the cloud kind table.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ipc/ipc_error.hpp"
#include "lib/errors/cloud.hpp"
#include "core/asset_scope.hpp"
#include "context/common/settings.hpp"
#include "tests/support/signin_fixture.hpp"
#include "workspace/selected_brand.hpp"

namespace studio {
namespace {

using nlohmann::json;
using test::SignInFixture;

// Drives the settings commands against a workspace, then reads sign-in and account records
// straight from JSON. A save goes to two places: the folders to the allowed_folders table, the
// addresses and language to the app_settings record, whose own folder list stays empty;
// get_settings joins them again. The fixture shares one asset scope with the app, so a test can
// see what a save opens. The developer switch is an environment variable, shared by the process,
// and decides whether saved addresses take effect. The later tests need no workspace and fix which
// JSON shapes are accepted, and which code each cloud error kind answers.
class SettingsTest : public SignInFixture {
 protected:
  // The variable may be set in the shell that runs the tests, and a leftover "1" would let saved
  // addresses through, so it is cleared before the test body as well as after it.
  SettingsTest() {
    ::unsetenv("PELMORA_STUDIO_DEVELOPER");
    // The app gets the same object the test holds, so what a command adds to the scope can be
    // asked of it directly.
    app.state().manage(scope);
  }
  ~SettingsTest() override { ::unsetenv("PELMORA_STUDIO_DEVELOPER"); }
  // The default addresses differ from the built-in ones on purpose: a test can then tell a kept
  // address from a saved one. The answer is returned unchecked, so refusals go through here too.
  test::Answer save(std::vector<std::string> folders, std::string server = "https://other.example",
             std::string llm = "http://127.0.0.1:9999", std::string language = "en") {
    return call("save_settings", {{"settings",
                                   {{"allowed_folders", folders},
                                    {"llm_endpoint", llm},
                                    {"language", language},
                                    {"server_url", server}}}});
  }
  // The folder is made on disk because a new entry that does not exist is refused on save.
  std::string folder(const std::string& name) {
    std::filesystem::create_directories(dir / name);
    return (dir / name).string();
  }
  // Initialised before the constructor body runs, which is what lets the body hand it to the app.
  std::shared_ptr<core::AssetScope> scope = std::make_shared<core::AssetScope>();
};

TEST_F(SettingsTest, DefaultsWhileNothingIsStored) {
  const test::Answer r = call("get_settings");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, json({{"allowed_folders", json::array()},
                           {"llm_endpoint", "http://127.0.0.1:18434"},
                           {"language", "fa"},
                           {"server_url", default_settings().server_url}}));
}

TEST_F(SettingsTest, WithoutTheDeveloperSwitchTheAddressesAreKept) {
  const std::string a = folder("a");
  const test::Answer r = save({a, a});
  ASSERT_TRUE(r.ok) << r.value;
  // The answer mixes both sources: the language just saved, but the addresses from before,
  // although the save itself reported success.
  const json got = call("get_settings").value;
  EXPECT_EQ(got["allowed_folders"], json::array({a})) << "a repeated folder is stored once";
  EXPECT_EQ(got["language"], "en");
  EXPECT_EQ(got["server_url"], default_settings().server_url);
  EXPECT_EQ(got["llm_endpoint"], "http://127.0.0.1:18434");
  // The stored record keeps an empty list; the folder seen above came from the table.
  EXPECT_EQ(json::parse(*setting("app_settings"))["allowed_folders"], json::array());
  // The save also opens the folder in the running app's scope. The picture was never created, so
  // permission depends on where the path lies and not on the file being there.
  EXPECT_TRUE(scope->allows(std::filesystem::canonical(a) / "picture.png"));

  // Near misses of "1" leave the switch off. The variable changes between calls on one app, so
  // these checks also need it to be read anew rather than once at start.
  for (const char* value : {"true", " 1", "01"}) {
    ::setenv("PELMORA_STUDIO_DEVELOPER", value, 1);
    ASSERT_TRUE(save({a}).ok);
    EXPECT_EQ(call("get_settings").value["server_url"], default_settings().server_url) << value;
    EXPECT_EQ(call("studio_mode").value, json({{"developer", false}}));
  }
  ::setenv("PELMORA_STUDIO_DEVELOPER", "1", 1);
  ASSERT_TRUE(save({a}, cloud.origin()).ok);
  EXPECT_EQ(call("get_settings").value["server_url"], cloud.origin());
  EXPECT_EQ(call("get_settings").value["llm_endpoint"], "http://127.0.0.1:9999");
  EXPECT_EQ(call("studio_mode").value, json({{"developer", true}}));
}

TEST_F(SettingsTest, NewFoldersAreCheckedAndNothingChangesOnRefusal) {
  const std::string a = folder("a");
  ASSERT_TRUE(save({a}).ok);
  // Three ways to be unfit: not absolute, not on disk, and a file where a folder is needed. They
  // share one code, and after each the earlier list must still be there.
  for (const std::string& bad : {std::string("relative/path"), (dir / "missing").string(), dir.write("f.txt", "x").string()}) {
    EXPECT_EQ(code(save({bad})), "media.invalid_grant") << bad;
    EXPECT_EQ(call("get_settings").value["allowed_folders"], json::array({a}));
  }
  // A listed folder is not checked again, even after it is gone from disk.
  std::filesystem::remove(a);
  EXPECT_TRUE(save({a}).ok);
  // The same path with a trailing "/" is a new entry; the old row goes.
  std::filesystem::create_directories(a);
  ASSERT_TRUE(save({a + "/"}).ok);
  EXPECT_EQ(call("get_settings").value["allowed_folders"], json::array({a + "/"}));
}

TEST_F(SettingsTest, FolderRowsAndTheRecordChangeTogether) {
  const std::string a = folder("a");
  const std::string b = folder("b");
  // This first save matters: the trigger fires on UPDATE only, so the app_settings row has to
  // exist before the second save.
  ASSERT_TRUE(save({a}).ok);
  // A trigger makes the settings write fail: the folder rows must not change either.
  ws->with_conn([](workspace::Conn& c) {
      return c.exec_batch(
          "CREATE TRIGGER refuse BEFORE UPDATE ON settings WHEN NEW.key = 'app_settings' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }).value();
  // Folder b exists and would pass the folder check, so the failure comes from the record write.
  // The table is then read directly and must still hold a alone, which fails if the folder rows
  // are committed apart from the record.
  EXPECT_EQ(code(save({b})), "workspace.db");
  EXPECT_EQ(workspace::list_allowed_folders(*ws).value(), std::vector<std::string>{a});
}

// The root has no last path component to use as a name, so its row is named by the whole path
// instead of being left without one.
TEST_F(SettingsTest, RootFolderIsNamedByItsPath) {
  ASSERT_TRUE(save({"/"}).ok);
  const auto name = ws->with_conn([](workspace::Conn& c) -> workspace::WsResult<std::string> {
    auto st = c.prepare("SELECT name FROM allowed_folders WHERE path = '/'");
    if (!st) return workspace::fail(std::move(st).error());
    // The outer value is the query's result and the inner one the row itself, so a missing row
    // fails the test too.
    return st->one([](const workspace::Statement& r) { return r.text(0); }).value().value();
  });
  EXPECT_EQ(name.value(), "/");
}

// The record is valid JSON but lacks the addresses and the language. Saving reads it first, so the
// save fails as well and does not replace what it could not read.
TEST_F(SettingsTest, UnreadableStoredRecordIsWorkspaceData) {
  ASSERT_TRUE(workspace::set_setting_text(*ws, "app_settings", R"({"allowed_folders":[]})").has_value());
  EXPECT_EQ(code(call("get_settings")), "workspace.data");
  EXPECT_EQ(code(save({})), "workspace.data");
  // Here the request is the incomplete part, and the answer is a plain text rather than an error
  // with a code.
  const test::Answer missing = call("save_settings", {{"settings", {{"allowed_folders", json::array()}}}});
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.value.is_string()) << "refused by the shell, naming the key";
}

// The address alone is read without the folder table; it must read as the whole settings do.
TEST_F(SettingsTest, TheServerAddressAloneReadsAsTheSettings) {
  const std::string rest = R"("allowed_folders":[],"llm_endpoint":"http://127.0.0.1:1","language":"en")";
  // The empty entry has to come first: the loop does not remove the setting between rows, so
  // "nothing stored" holds only until the first text is written.
  const std::optional<std::string> stored[] = {
      std::nullopt,
      "{" + rest + R"(,"server_url":"https://s.example"})",
      "{" + rest + R"(,"server_url":""})",
      "{" + rest + "}",  // no address: the record does not read
  };
  for (const auto& text : stored) {
    if (text) {
      ASSERT_TRUE(workspace::set_setting_text(*ws, "app_settings", *text).has_value());
    }
    const auto whole = load_settings(*ws);
    const auto server = load_server_url(*ws);
    // Both readers must agree on whether the record reads at all before their values or codes are
    // compared. This is what keeps the shorter path from accepting a record the full load refuses.
    ASSERT_EQ(whole.has_value(), server.has_value()) << text.value_or("nothing stored");
    if (whole) {
      EXPECT_EQ(*server, whole->server_url) << text.value_or("nothing stored");
    } else {
      EXPECT_EQ(ipc::ipc_error_code(server.error()), ipc::ipc_error_code(whole.error())) << *text;
    }
  }
}

// The stored folder list is replaced from the folder table on load, so what it holds cannot fail
// the load as long as it is a list of texts; the other members are read as strictly as ever.
TEST_F(SettingsTest, TheStoredFolderListIsTakenAsTexts) {
  const std::string rest = R"("llm_endpoint":"http://127.0.0.1:1","language":"en","server_url":"https://s.example")";
  struct Row {
    std::string folders;  // the stored allowed_folders value
    std::string code;     // "" when the settings load
  };
  // The element type decides, not the content: a relative path loads, while a number in the list
  // or null in its place does not.
  const Row rows[] = {
      {R"(["relative/shop","/home/mina/shop"])", ""},
      {R"([""])", ""},
      {"[]", ""},
      {"[1]", "workspace.data"},
      {"null", "workspace.data"},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(workspace::set_setting_text(*ws, "app_settings", R"({"allowed_folders":)" + row.folders + "," + rest + "}")
                    .has_value());
    const test::Answer got = call("get_settings");
    if (!row.code.empty()) {
      EXPECT_EQ(code(got), row.code) << row.folders;
      continue;
    }
    ASSERT_TRUE(got.ok) << row.folders << ": " << got.value;
    // No folder was saved in this test so far, so the table is empty and the listed texts vanish
    // from the answer.
    EXPECT_EQ(got.value, json({{"allowed_folders", json::array()},
                               {"llm_endpoint", "http://127.0.0.1:1"},
                               {"language", "en"},
                               {"server_url", "https://s.example"}}))
        << row.folders;
  }
  ASSERT_TRUE(workspace::set_setting_text(*ws, "app_settings", R"({"allowed_folders":["relative/shop"],)" + rest + "}")
                  .has_value());
  const std::string a = folder("a");
  ASSERT_TRUE(save({a}).ok);
  EXPECT_EQ(call("get_settings").value["allowed_folders"], json::array({a}));
  // Having stood in the stored record does not make a path a listed folder. Only rows of the table
  // skip the check, so this one is treated as new and refused as relative.
  EXPECT_EQ(code(save({"relative/shop"})), "media.invalid_grant") << "what the page saves is still checked";
}

TEST_F(SettingsTest, InitWorkspaceNamesTheFolders) {
  const json r = call("init_workspace").value;
  EXPECT_EQ(r["root"], ws->root().string());
  EXPECT_EQ(r["db_path"], ws->db_path().string());
  // The count pins the answer's size: a member added to it fails here even though two are checked
  // by name.
  EXPECT_EQ(r.size(), 5u);
}

TEST(SignInRecords, BrandListReading) {
  const std::string base = R"({"id":"b","tenant_id":"t","name":"n","tenant_name":"tn","role":"r","accounts":[])";
  auto read = [](const std::string& text) { return pjson::from_text<std::vector<Brand>>("[" + text + "]"); };
  // The base text has no policy and no accounts_error, so both may be left out.
  ASSERT_TRUE(read(base + "}"));
  EXPECT_FALSE(read(base + "}")->front().accounts_error.has_value());
  EXPECT_FALSE(read(base + R"(,"accounts_error":null})")->front().accounts_error.has_value());
  // A bare text in place of the error reads as AccountsUnavailable, whatever it says here
  // ("gone"), so the brand still loads.
  EXPECT_EQ(read(base + R"(,"accounts_error":"gone"})")->front().accounts_error->error,
            ipc::IpcError(ipc::IpcError::AccountsUnavailable));
  // The members are found by name, so params may come before code.
  EXPECT_EQ(read(base + R"(,"accounts_error":{"params":{},"code":"server.failed"}})")->front().accounts_error->error,
            ipc::IpcError(ipc::IpcError::ServerFailed));
  // The array form holds the variant's number and its params: number 0 is the first variant,
  // ServerInvalidOrigin. Reordering the variants would change what such stored text means.
  EXPECT_EQ(read(base + R"(,"accounts_error":[0,{}]})")->front().accounts_error->error,
            ipc::IpcError(ipc::IpcError::ServerInvalidOrigin));
  EXPECT_EQ(read(base + R"(,"accounts_error":{"code":"batch.too_large","params":{"rows":1,"columns":2,"chars":3}}})")
                ->front().accounts_error->error,
            ipc::IpcError::batch_too_large(1, 2, 3));
  // The last bad one: the first variant number past the table.
  for (const std::string& bad : std::vector<std::string>{R"(42)", R"({"code":"server.failed"})",
                                                        R"({"code":"server.failed","params":{"x":1}})",
                                                        R"({"code":"server.failed","params":{},"extra":1})",
                                                        R"({"code":"no.such","params":{}})",
                                                        "[" + std::to_string(ipc::kIpcErrorCount) + ",{}]"})
    EXPECT_FALSE(read(base + R"(,"accounts_error":)" + bad + "}")) << bad;
  // The same members as the base text without accounts: an empty list has to be written out, it is
  // not assumed.
  EXPECT_FALSE(read(R"({"id":"b","tenant_id":"t","name":"n","tenant_name":"tn","role":"r"})"));

  // An absent policy is written as null rather than left out, and reading that text back must give
  // an equal brand.
  Brand brand{"b", "t", "n", "tn", "r", std::nullopt, {}, CachedError{ipc::IpcError::ServerFailed}};
  EXPECT_EQ(pjson::to_text(brand),
            R"({"id":"b","tenant_id":"t","name":"n","tenant_name":"tn","role":"r","policy":null,"accounts":[],)"
            R"("accounts_error":{"code":"server.failed","params":{}}})");
  EXPECT_EQ(pjson::from_text<Brand>(pjson::to_text(brand)).value(), brand);
}

TEST(SignInRecords, RequestsRepliesAndAnswers) {
  // The request reads by position as well as by name. Two elements leave otp absent, which stays
  // distinct from an otp sent as an empty text.
  const auto login = pjson::from_value<LoginRequest>(json::array({"u", "p"}));
  ASSERT_TRUE(login);
  EXPECT_FALSE(login->otp.has_value());
  EXPECT_EQ(pjson::from_value<LoginRequest>(json{{"username", "u"}, {"password", "p"}, {"otp", ""}})->otp, "");
  // Contact may be left out and then becomes an empty text, but an explicit null is refused.
  EXPECT_FALSE(pjson::from_value<SignupIn>(json{{"username", "u"}, {"password", "p"}, {"business_name", "b"},
                                                {"contact", nullptr}}));
  EXPECT_EQ(pjson::from_value<SignupIn>(json{{"username", "u"}, {"password", "p"}, {"business_name", "b"}})->contact, "");

  // The state member tells the two apart; a pending poll carries no result at all.
  EXPECT_EQ(pjson::to_text(TolvekPoll(pjson::Unit<TolvekPendingTag>{})), R"({"state":"pending"})");
  EXPECT_EQ(pjson::to_text(TolvekPoll(TolvekDone{})), R"({"state":"done","result":{"brands":[]}})");
  EXPECT_EQ(pjson::to_text(SignedInAccount{"mina", true}), R"({"username":"mina","admin":true})");
  EXPECT_EQ(pjson::from_text<SignedInAccount>("{}").value(), SignedInAccount{});

  // Tenant.active as a boolean or an integer.
  const auto me = pjson::from_text<ApiMe>(
      R"({"tenants":[{"id":"a","name":"A","active":true},{"id":"b","name":"B","active":0},{"id":"c","name":"C","active":7},)"
      R"({"id":"d","name":"D"}]})");
  ASSERT_TRUE(me);
  EXPECT_EQ(me->tenants.size(), 4u);
  // Zero is false and any other number tried here, such as 7, is true. The fourth tenant leaves
  // the member out and counts as active.
  EXPECT_TRUE(me->tenants[0].active.value);
  EXPECT_FALSE(me->tenants[1].active.value);
  EXPECT_TRUE(me->tenants[2].active.value);
  EXPECT_TRUE(me->tenants[3].active.value);
  // 1.0 is refused although 1 reads, and null is not the same as leaving the member out.
  for (const char* bad : {R"("1")", "1.0", "null"})
    EXPECT_FALSE(pjson::from_text<ApiMe>(std::string(R"({"tenants":[{"id":"a","name":"A","active":)") + bad + "}]}"))
        << bad;
  EXPECT_TRUE(pjson::from_text<ApiMe>("{}")->tenants.empty());
}

TEST(CloudKindTable, EveryKindHasItsCode) {
  // The position in this list is the kind's number in the enum, so a kind inserted in the middle
  // shifts all that follow. Several kinds share server.failed, which is why the comparison runs by
  // position and not by code.
  const std::vector<std::string_view> expected = {
      "server.invalid_origin", "auth.expired", "server.forbidden", "server.rate_limited", "server.failed",
      "server.failed", "server.failed", "server.failed", "server.unreachable", "server.error",
      "server.invalid_response", "template.changed", "template.unavailable", "server.failed", "server.failed",
      "team.conflict", "usage.quota_full", "work.blocked", "credits.exhausted", "subscription.required",
      "brand.required", "model.unavailable", "brand.limit", "wallet.insufficient", "order.quote_expired",
      "order.gateway_disabled", "receipt.ticket_exists", "order.gateway_unreachable", "plan.members_full",
      "plan.accounts_full", "plan.daily_full", "order.rate_moved", "order.rate_unavailable", "addon.unavailable",
      "addon.on_trial", "addon.period_over", "addon.with_plan_change", "order.tolvek_link_required",
      "order.over_payment_cap", "access.second_step_required", "collab.locked", "team.not_found"};
  // Stops before the loop if the sizes differ, so the cast below stays within the enum's count.
  ASSERT_EQ(expected.size(), pelmora::kClientErrorKindCount);
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const auto kind = static_cast<pelmora::ClientErrorKind>(k);
    EXPECT_EQ(ipc::ipc_error_code(cloud_error_to_ipc(kind)), expected[k]) << k;
    // Collaboration answers differ at two positions: kinds 7 and 13, both server.failed in the
    // general table, become collab.refused and collab.changed.
    const std::string_view collab = k == 7 ? "collab.refused" : k == 13 ? "collab.changed" : expected[k];
    EXPECT_EQ(ipc::ipc_error_code(collab_error_to_ipc(kind)), collab) << k;
  }
}

// ---- the cached account view

TEST(AccountViewReader, RequiredMembersArraysAndTheSignedTime) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // The array form needs all nine elements, so optional ones are spelled out as null; the
  // eight-element row below is refused for its length.
  const std::string usage_plan_nulls = R"(["b","owner",null,null,[],false,null,null,null])";
  // Four members are required: brand, role, limits and storage_near_full. The others may be
  // missing or null. A time may be negative but not fractional, while a limit may not be negative.
  // A limit row written by name may omit its third member, but the array form may not.
  const std::vector<Case> cases = {
      {R"({"brand":"b","role":"owner","limits":[],"storage_near_full":false})", ""},
      {R"({"brand":"b","role":"owner","storage_near_full":false})", "missing field `limits`"},
      {R"({"role":"owner","storage_near_full":false})", "missing field `brand`"},
      {R"({"brand":"b","limits":[],"storage_near_full":false})", "missing field `role`"},
      {R"({"brand":"b","role":"owner","limits":[]})", "missing field `storage_near_full`"},
      {R"({"brand":"b","role":"o","limits":[],"storage_near_full":null})", "invalid type: null, expected a boolean"},
      {R"({"brand":"b","role":"o","limits":[],"storage_near_full":false,"usage":null,"plan":null,"at":null,"error":null,"own_keys_allowed":null})", ""},
      {R"(["b","owner",null,null,[],false,null,null])", "invalid length 8, expected struct AccountView with 9 elements"},
      {usage_plan_nulls, ""},
      {R"({"brand":"b","role":"o","limits":[],"storage_near_full":false,"at":-5})", ""},
      {R"({"brand":"b","role":"o","limits":[],"storage_near_full":false,"at":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"brand":"b","role":"o","limits":[{"name":"accounts","limit":3}],"storage_near_full":false})", ""},
      {R"({"brand":"b","role":"o","limits":[["accounts",3]],"storage_near_full":false})",
       "invalid length 2, expected struct LimitRow with 3 elements"},
      {R"({"brand":"b","role":"o","limits":[{"name":"accounts","limit":-1}],"storage_near_full":false})",
       "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = pjson::from_text<AccountView>(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error().text();
    } else {
      ASSERT_FALSE(read.has_value());
      // The texts are compared exactly, so a change of wording in the JSON reader shows up here.
      EXPECT_EQ(read.error().message(), c.error);
    }
  }
  const auto view = pjson::from_text<AccountView>(R"({"brand":"b","role":"o","limits":[{"name":"x","limit":3}],"storage_near_full":false,"at":-5})").value();
  EXPECT_EQ(view.at, -5);
  EXPECT_FALSE(view.usage.has_value());
  // A count left out stays absent and does not turn into zero.
  EXPECT_FALSE(view.limits[0].used.has_value());
  EXPECT_FALSE(pjson::from_text<AccountView>(usage_plan_nulls).value().plan.has_value());
}

}  // namespace
}  // namespace studio
