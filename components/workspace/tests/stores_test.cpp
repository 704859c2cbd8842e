// The shared stores of the workspace: selected brand with the override, allowed folders, the send
// outbox and the text layer of the settings store.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "store_fixture.hpp"
#include "workspace/outbox.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace {

using namespace workspace;
using wstest::RawDb;

class StoresTest : public wstest::WorkspaceTest {
 protected:
  // Opens a new connection per call, which closes at the end of the expression that uses it. It
  // therefore sees what the stores committed, not what their connection still holds open.
  RawDb raw() const { return RawDb(ws_->db_path()); }
  // Queues the post that an outbox row must refer to. The id is spliced into the SQL and must hold
  // no single quote.
  void add_post(const std::string& id) const {
    raw().exec("INSERT INTO post_queue (id, brand_id, account_ids, image_path, created_at) VALUES ('" + id +
               "', 'b', '[]', 'x.png', 1)");
  }
};

// ---- selected brand

TEST_F(StoresTest, SelectedBrandIsNoneThenTheLastWrite) {
  EXPECT_EQ(read_selected_brand(ws()).value(), std::nullopt);
  ASSERT_TRUE(write_selected_brand(ws(), "t1", "b1", "First"));
  const auto first_at = raw().one("SELECT selected_at FROM selected_brand");
  ASSERT_TRUE(write_selected_brand(ws(), "t2", "b2", "Second"));
  EXPECT_EQ(read_selected_brand(ws()).value(), (SelectedBrand{"t2", "b2", "Second"}));
  // The second selection replaced the first row instead of adding one, so there is a single
  // current brand.
  EXPECT_EQ(raw().one("SELECT count(*) FROM selected_brand"), "1");
  // Compares with >= because both writes may fall on the same clock value.
  EXPECT_GE(std::stoll(raw().one("SELECT selected_at FROM selected_brand")), std::stoll(first_at));
}

TEST_F(StoresTest, OverrideWinsUntilCleared) {
  ASSERT_TRUE(write_selected_brand(ws(), "t", "stored", "Stored"));
  // The override takes effect on reads alone: read_selected_brand returns it while the table keeps
  // what was written there.
  set_brand_override(ws(), SelectedBrand{"t", "tool", "Tool"});
  EXPECT_EQ(read_selected_brand(ws()).value()->brand_id, "tool");
  EXPECT_EQ(raw().one("SELECT brand_id FROM selected_brand"), "stored");  // the row is untouched
  // Selecting a brand while the override is set does not change what this process reads.
  ASSERT_TRUE(write_selected_brand(ws(), "t", "other", "Other"));
  EXPECT_EQ(read_selected_brand(ws()).value()->brand_id, "tool");
  set_brand_override(ws(), std::nullopt);
  // The write made under the override did reach the table, so clearing the override reveals
  // "other" and not the earlier "stored".
  EXPECT_EQ(read_selected_brand(ws()).value()->brand_id, "other");
}

TEST_F(StoresTest, SelectedBrandOfTheWrongTypeIsADbError) {
  // A blob in brand_id gets past SQLite's flexible column types, but the strict column read
  // refuses it. The result is an error, not an empty selection.
  raw().exec("INSERT INTO selected_brand (id, brand_id, brand_name, selected_at, tenant_id) VALUES (1, x'07', 'n', 1, 't')");
  auto r = read_selected_brand(ws());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, WorkspaceError::Kind::Db);
}

// ---- allowed folders

TEST_F(StoresTest, AllowedFoldersKeepTheFirstGrantAndCompareExactly) {
  ASSERT_TRUE(insert_allowed_folder(ws(), "/photos/shop", "Shop"));
  // A second grant of the same path reports success yet changes nothing, so the name stays "Shop".
  ASSERT_TRUE(insert_allowed_folder(ws(), "/photos/shop", "Renamed"));
  ASSERT_TRUE(insert_allowed_folder(ws(), "/photos/studio", "Studio"));
  EXPECT_EQ(list_allowed_folders(ws()).value(), (std::vector<std::string>{"/photos/shop", "/photos/studio"}));
  EXPECT_EQ(raw().one("SELECT name FROM allowed_folders WHERE path = '/photos/shop'"), "Shop");
  // Checks the shape of the generated id: 36 characters with a 4 in position 15, where a version 4
  // UUID has its version digit. Two groups of 8 and 4 digits with their dashes fill the first 14
  // positions, and substr counts from 1.
  EXPECT_EQ(raw().one("SELECT length(id) || ',' || substr(id, 15, 1) || ',' || active FROM allowed_folders LIMIT 1"),
            "36,4,1");

  // Near misses of the granted path: a trailing slash, other letter case, a shorter prefix, a LIKE
  // wildcard and the empty path. None may pass, because the comparison is exact, without
  // normalising.
  for (const char* other : {"/photos/shop/", "/Photos/shop", "/photos/sho", "/photos/shop%", ""})
    EXPECT_FALSE(is_folder_allowed(ws(), other).value()) << other;
  EXPECT_TRUE(is_folder_allowed(ws(), "/photos/shop").value());

  // The returned flag tells whether a row was removed; an unknown path is a success with false.
  EXPECT_FALSE(delete_allowed_folder(ws(), "/nowhere").value());
  EXPECT_TRUE(delete_allowed_folder(ws(), "/photos/shop").value());
  EXPECT_FALSE(is_folder_allowed(ws(), "/photos/shop").value());
  EXPECT_EQ(list_allowed_folders(ws()).value(), std::vector<std::string>{"/photos/studio"});
}

TEST_F(StoresTest, InactiveFoldersAreNeitherListedNorAllowed) {
  // The last two values are the time of adding and the active flag, here 0.
  raw().exec("INSERT INTO allowed_folders VALUES ('x', '/old', 'Old', 1, 0)");
  raw().exec("INSERT INTO allowed_folders VALUES ('y', '/new', 'New', 2, 1)");
  EXPECT_EQ(list_allowed_folders(ws()).value(), std::vector<std::string>{"/new"});
  EXPECT_FALSE(is_folder_allowed(ws(), "/old").value());
  ASSERT_TRUE(insert_allowed_folder(ws(), "/old", "Again"));  // ignored: the row exists
  // Granting the path again does not switch the inactive row back on.
  EXPECT_FALSE(is_folder_allowed(ws(), "/old").value());
}

TEST_F(StoresTest, FolderListIsOrderedByTimeOfAdding) {
  // The rows go in with times 30, 10 and 20, so neither insertion order nor path order would give
  // the expected list.
  raw().exec("INSERT INTO allowed_folders VALUES ('a', '/late', 'L', 30, 1)");
  raw().exec("INSERT INTO allowed_folders VALUES ('b', '/early', 'E', 10, 1)");
  raw().exec("INSERT INTO allowed_folders VALUES ('c', '/middle', 'M', 20, 1)");
  EXPECT_EQ(list_allowed_folders(ws()).value(), (std::vector<std::string>{"/early", "/middle", "/late"}));
}

// ---- send outbox

// A stand-in for the outbox record: a stage word, written as {"stage":"..."}.
struct Stage {
  std::string stage;
};
// Stands in for a real body codec. Both directions report failure as a plain string, which the
// outbox functions turn into a Data error.
struct StageCodec {
  core::Result<std::string, std::string> write(const Stage& s) const {
    // The text is assembled without escaping, so a quote would yield a malformed record. Refusing
    // it also gives OutboxFailuresAreTyped a body that cannot be written.
    if (s.stage.find('"') != std::string::npos) return core::unexpected(std::string("quote in stage"));
    return "{\"stage\":\"" + s.stage + "\"}";
  }
  core::Result<Stage, std::string> read(std::string_view t) const {
    constexpr std::string_view head = "{\"stage\":\"", tail = "\"}";
    // The length is checked first because head and tail can overlap: {"stage":"} is 11 characters
    // and passes both comparisons by using one quote twice. With 10 + 2 = 12 as the minimum it is
    // refused, and the subtraction below cannot wrap around.
    if (t.size() < head.size() + tail.size() || t.substr(0, head.size()) != head || t.substr(t.size() - 2) != tail)
      return core::unexpected(std::string("not a stage record"));
    // The stage is what lies between head and tail: {"stage":"x"} has 13 characters, so one
    // character is taken from position 10.
    return Stage{std::string(t.substr(head.size(), t.size() - head.size() - tail.size()))};
  }
};

TEST_F(StoresTest, OutboxIsCreatedOnceAndAdvancedOnlyFromTheCurrentRevision) {
  const StageCodec codec;
  add_post("p1");
  EXPECT_EQ(read_send_outbox<Stage>(ws(), "p1", codec).value(), std::nullopt);
  EXPECT_TRUE(create_send_outbox(ws(), "p1", Stage{"upload_ready"}, codec).value());
  // Creating again is not an error: it returns false and leaves the first body in place.
  EXPECT_FALSE(create_send_outbox(ws(), "p1", Stage{"receipt"}, codec).value());

  auto row = read_send_outbox<Stage>(ws(), "p1", codec).value();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->body.stage, "upload_ready");
  EXPECT_EQ(row->revision, 1u);
  EXPECT_FALSE(row->finished);

  // Two updaters that read revision 1: the first wins, the second is told false.
  EXPECT_TRUE(update_send_outbox(ws(), "p1", 1, Stage{"upload_unknown"}, false, codec).value());
  EXPECT_FALSE(update_send_outbox(ws(), "p1", 1, Stage{"more_ready"}, false, codec).value());
  // The update that won moved the row to revision 2, so this one has to name 2. It leaves revision
  // 3 with finished set, as read below.
  EXPECT_TRUE(update_send_outbox(ws(), "p1", 2, Stage{"checked"}, true, codec).value());
  // This value is above the signed 64-bit range and cannot equal a stored revision. The answer is
  // false, not a bind error.
  EXPECT_FALSE(update_send_outbox(ws(), "p1", ~std::uint64_t{0}, Stage{"x"}, true, codec).value());
  // An unknown post also gives false, so false alone does not tell a stale revision from a missing
  // row.
  EXPECT_FALSE(update_send_outbox(ws(), "nope", 1, Stage{"x"}, true, codec).value());

  row = read_send_outbox<Stage>(ws(), "p1", codec).value();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->body.stage, "checked");
  EXPECT_EQ(row->revision, 3u);
  EXPECT_TRUE(row->finished);

  // A revision at the top of the signed range has no next one: SQLite would store the sum as a
  // floating-point value that no later read accepts, so the update is refused and the row stays.
  raw().exec("UPDATE send_outbox SET revision = 9223372036854775807");
  EXPECT_FALSE(update_send_outbox(ws(), "p1", 9223372036854775807u, Stage{"x"}, true, codec).value());
  row = read_send_outbox<Stage>(ws(), "p1", codec).value();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->revision, 9223372036854775807u);
  EXPECT_EQ(row->body.stage, "checked");
}

// An ordered update is a commit like any other (guarded by the revision, seen by another
// connection at once) and leaves the connection's synchronous mode as it found it, for the
// workspace's other writes.
TEST_F(StoresTest, OutboxOrderedUpdateCommitsAndKeepsTheSyncMode) {
  const StageCodec codec;
  add_post("p1");
  ASSERT_TRUE(create_send_outbox(ws(), "p1", Stage{"upload_ready"}, codec).value());
  // Asks the workspace's own connection, because the synchronous setting belongs to one
  // connection; raw() would report that of another.
  auto mode = [&] {
    return ws()
        .with_conn([](Conn& c) -> WsResult<std::optional<std::int64_t>> {
          auto st = c.prepare("PRAGMA synchronous");
          if (!st) return fail(std::move(st).error());
          return st->one([](const Statement& r) { return r.i64(0); });
        })
        .value();
  };
  const auto before = mode();
  ASSERT_TRUE(before);
  EXPECT_TRUE(update_send_outbox(ws(), "p1", 1, Stage{"upload_unknown"}, false, codec, OutboxWrite::Ordered).value());
  // The refused update is tried before the mode is compared, so the setting has to be put back on
  // the path without a change too.
  EXPECT_FALSE(update_send_outbox(ws(), "p1", 1, Stage{"more_ready"}, false, codec, OutboxWrite::Ordered).value());
  EXPECT_EQ(mode(), before);
  // Read through another connection, so the change is already committed: revision 2 with the first
  // updater's body.
  EXPECT_EQ(raw().one("SELECT revision || ' ' || body FROM send_outbox WHERE post_id = 'p1'"),
            "2 {\"stage\":\"upload_unknown\"}");
}

TEST_F(StoresTest, OutboxReadOfSeveralPostsMatchesReadingEachAlone) {
  const StageCodec codec;
  add_post("p1");
  add_post("p2");
  add_post("p3");
  add_post("p\"4\\ی");  // quote, backslash and a Persian letter in the id
  ASSERT_TRUE(create_send_outbox(ws(), "p1", Stage{"upload_ready"}, codec).value());
  ASSERT_TRUE(create_send_outbox(ws(), "p3", Stage{"checked"}, codec).value());
  ASSERT_TRUE(create_send_outbox(ws(), "p\"4\\ی", Stage{"work_ready"}, codec).value());
  ASSERT_TRUE(update_send_outbox(ws(), "p3", 1, Stage{"checked"}, true, codec).value());

  // Given order kept, a post without a row and an unknown id read as none, a repeated id twice.
  const std::vector<std::string> ids = {"p3", "p2", "ghost", "p1", "p3", "p\"4\\ی"};
  // The results line up with ids by index, so a caller can pair them without an id in the row.
  auto rows = read_send_outboxes<Stage>(ws(), ids, codec).value();
  ASSERT_EQ(rows.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // The single read serves as the reference. Posts without a row must be empty in both, and the
    // loop then skips them before looking inside.
    auto alone = read_send_outbox<Stage>(ws(), ids[i], codec).value();
    ASSERT_EQ(rows[i].has_value(), alone.has_value()) << ids[i];
    if (!alone) continue;
    EXPECT_EQ(rows[i]->body.stage, alone->body.stage) << ids[i];
    EXPECT_EQ(rows[i]->revision, alone->revision) << ids[i];
    EXPECT_EQ(rows[i]->finished, alone->finished) << ids[i];
  }
  EXPECT_EQ(rows[0]->revision, 2u);
  EXPECT_EQ(rows[5]->body.stage, "work_ready");
  // An empty id list gives an empty list, not an error.
  EXPECT_TRUE(read_send_outboxes_text(ws(), {}).value().empty());

  // One body that does not decode fails the whole read.
  raw().exec("UPDATE send_outbox SET body = 'junk' WHERE post_id = 'p1'");
  auto broken = read_send_outboxes<Stage>(ws(), ids, codec);
  ASSERT_FALSE(broken);
  // Just p1 holds junk, yet no rows are returned, and the codec's own text follows the common
  // prefix.
  EXPECT_EQ(broken.error().message(), "stored data could not be read: not a stage record");
}

TEST_F(StoresTest, OutboxFailuresAreTyped) {
  const StageCodec codec;
  // Not in the queue: the foreign key holds despite OR IGNORE.
  auto orphan = create_send_outbox(ws(), "ghost", Stage{"upload_ready"}, codec);
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().kind, WorkspaceError::Kind::Db);

  add_post("p");
  auto unwritable = create_send_outbox(ws(), "p", Stage{"bad\"stage"}, codec);
  ASSERT_FALSE(unwritable);
  // The codec's message comes back as a Data error, and the count below shows that no row was
  // written.
  EXPECT_EQ(unwritable.error(), WorkspaceError::data("quote in stage"));
  EXPECT_EQ(raw().one("SELECT count(*) FROM send_outbox"), "0");

  // Written by hand because the codec would not produce such a body; column types are valid, so
  // the failure must come from decoding.
  raw().exec("INSERT INTO send_outbox (post_id, revision, body, finished, updated_at) VALUES ('p', 1, 'junk', 0, 1)");
  auto unreadable = read_send_outbox<Stage>(ws(), "p", codec);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message(), "stored data could not be read: not a stage record");

  // The body is repaired in the same step, so the negative revision is the one thing left to
  // refuse. The column read rejects it with kind Db, where a bad body gives Data.
  raw().exec("UPDATE send_outbox SET body = '{\"stage\":\"x\"}', revision = -1");
  auto negative = read_send_outbox<Stage>(ws(), "p", codec);
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().kind, WorkspaceError::Kind::Db);

  // Any nonzero integer reads as finished, so 7 counts as true.
  raw().exec("UPDATE send_outbox SET revision = 4, finished = 7");
  EXPECT_TRUE(read_send_outbox<Stage>(ws(), "p", codec).value()->finished);
  // Deleting the post takes its outbox row along, and the read then finds none.
  raw().exec("DELETE FROM post_queue");
  EXPECT_EQ(read_send_outbox<Stage>(ws(), "p", codec).value(), std::nullopt);
}

// ---- settings, text layer

TEST_F(StoresTest, SettingTextRoundTripAndReplace) {
  EXPECT_EQ(get_setting_text(ws(), "absent").value(), std::nullopt);
  // The read of a missing key did not create a row.
  EXPECT_EQ(raw().one("SELECT count(*) FROM settings"), "0");
  ASSERT_TRUE(set_setting_text(ws(), "k", "[1]"));
  ASSERT_TRUE(set_setting_text(ws(), "k", "[2]"));
  EXPECT_EQ(get_setting_text(ws(), "k").value(), "[2]");
  // One row after two writes shows that the second replaced the first. typeof confirms that the
  // value is kept as text and the time as an integer.
  EXPECT_EQ(raw().one("SELECT count(*) || ',' || typeof(value) || ',' || typeof(updated_at) FROM settings"),
            "1,text,integer");
  const std::string persian_key = "\xD8\xA8\xD8\xB1\xD9\x86\xD8\xAF:1";  // "برند:1"
  ASSERT_TRUE(set_setting_text(ws(), persian_key, "true"));
  EXPECT_EQ(get_setting_text(ws(), persian_key).value(), "true");

  // A blob stays a blob in a text column, so the strict text read refuses it with a Db error.
  raw().exec("INSERT INTO settings VALUES ('number', x'35', 1)");
  auto wrong = get_setting_text(ws(), "number");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, WorkspaceError::Kind::Db);
}

TEST_F(StoresTest, PrefixDeletionIsLiteralAndCaseSensitive) {
  // Chosen to expose pattern matching: with LIKE, a_c would also take abc:1 and axc:1, a%c would
  // reach still further, and Access:abc would match access: because LIKE ignores ASCII case.
  const std::vector<std::string> keys = {
      "access:",  "access:abc", "Access:abc", "xaccess:abc", "access_x",  "a_c:1",
      "abc:1",    "a%c:1",      "axc:1",      "\xD8\xA8\xD8\xB1:1",       "\xD8\xA8\xD8\xB1\xD9\x86:2",
      "\xD8\xA8\xD8\xB3:3",
  };
  for (const auto& k : keys) ASSERT_TRUE(set_setting_text(ws(), k, "1"));
  // SQLite orders text by its bytes by default, which puts Access:abc before the lowercase keys in
  // the expected list.
  auto remaining = [&] { return raw().rows("SELECT key FROM settings ORDER BY key"); };

  // The two rows are access: itself and access:abc. xaccess:abc holds the text but does not start
  // with it, and access_x lacks the colon.
  EXPECT_EQ(delete_settings_with_prefix(ws(), "access:").value(), 2u);
  EXPECT_EQ(delete_settings_with_prefix(ws(), "a_c").value(), 1u);  // not "abc:1"
  EXPECT_EQ(delete_settings_with_prefix(ws(), "a%c").value(), 1u);  // not "axc:1"
  EXPECT_EQ(delete_settings_with_prefix(ws(), "\xD8\xA8\xD8\xB1").value(), 2u);  // two Persian letters
  // Of 12 keys, 2 + 1 + 1 + 2 are gone and 6 remain. The last one shares the first three bytes of
  // the Persian prefix and differs in the fourth, so it must stay.
  EXPECT_EQ(remaining(), (std::vector<std::string>{"Access:abc", "abc:1", "access_x", "axc:1", "xaccess:abc",
                                                   "\xD8\xA8\xD8\xB3:3"}));
  // The empty prefix matches every key and empties the table.
  EXPECT_EQ(delete_settings_with_prefix(ws(), "").value(), 6u);
  EXPECT_TRUE(remaining().empty());
}

TEST_F(StoresTest, UpdateSettingTextLosesNothingUnderTwoThreads) {
  constexpr int kPerThread = 300;
  // Both threads run this on one key, each callback getting the current text and returning the
  // next. An overlap between read and write would lose counts and end below 2 × 300 = 600.
  auto bump = [&] {
    for (int i = 0; i < kPerThread; ++i) {
      auto r = update_setting_text(ws(), "counter", [](std::optional<std::string_view> cur) -> WsResult<std::string> {
        // The first call finds no row and counts from 0. The view is copied into a string because
        // std::stol takes no string_view.
        const long n = cur ? std::stol(std::string(*cur)) : 0;
        return std::to_string(n + 1);
      });
      ASSERT_TRUE(r) << r.error().debug();
    }
  };
  std::thread a(bump), b(bump);
  a.join();
  b.join();
  EXPECT_EQ(get_setting_text(ws(), "counter").value(), std::to_string(2 * kPerThread));
}

TEST_F(StoresTest, UpdateSettingTextWritesNothingWhenTheChangeFails) {
  ASSERT_TRUE(set_setting_text(ws(), "k", "old"));
  // The callback's error comes back as the result of the update, and the row keeps "old".
  auto r = update_setting_text(ws(), "k", [](std::optional<std::string_view>) -> WsResult<std::string> {
    return fail(WorkspaceError::data("cannot"));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(get_setting_text(ws(), "k").value(), "old");
  // The connection is usable and outside any transaction afterwards.
  EXPECT_FALSE(ws().lock_connection().in_transaction());
  // The lock taken for the check above was a temporary and is released by now, so this write can
  // take the connection.
  EXPECT_TRUE(set_setting_text(ws(), "k", "new"));
}

}  // namespace
