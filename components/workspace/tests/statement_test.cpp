// The typed statement helpers: binds, strict and lenient column reads, transactions and the lock.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

#include "store_fixture.hpp"
#include "workspace/settings.hpp"
#include "workspace/workspace.hpp"

namespace {

using workspace::Conn;
using workspace::Statement;
using workspace::Workspace;
using workspace::WorkspaceError;
using workspace::WsResult;

// The statement handed to check lives inside the with_conn call, so check must finish with it
// there and keep no reference to it.
class StatementTest : public wstest::WorkspaceTest {
 protected:
  // Runs `SELECT <expr>` and hands the statement, stepped to its row, to `check`.
  template <class F>
  void select(const std::string& expr, F&& check) {
    ws_->with_conn([&](Conn& c) {
      auto st = c.prepare("SELECT " + expr);
      ASSERT_TRUE(st) << st.error().debug();
      // value_or(false) folds a failed step and a missing row into one outcome, so check runs with
      // a row in place.
      ASSERT_TRUE(st->step().value_or(false));
      check(*st);
    });
  }
};

TEST_F(StatementTest, BindsRoundTripWithTheirStorageClasses) {
  ws_->with_conn([](Conn& c) {
    // The first four parameters appear as a typeof and value pair in columns 0 to 7. ?5 and ?6
    // give just their type in columns 8 and 9, and ?7 just its value in column 10.
    auto st = c.prepare("SELECT typeof(?1), ?1, typeof(?2), ?2, typeof(?3), ?3, typeof(?4), ?4, typeof(?5), typeof(?6), ?7");
    ASSERT_TRUE(st);
    // An empty optional is bound as NULL, hence "null" in column 8, while the filled one passed
    // last is bound as its text.
    const std::optional<std::string> none;
    // Arguments go to the parameters by position, the first to ?1. The bool arrives as an integer,
    // since SQLite has no boolean storage class.
    st->bind_all(std::string("t\xC3\xA9xt"), std::int64_t{-5}, true, std::uint64_t{1} << 40, none, 2.5,
                 std::optional<std::string>("opt"));
    ASSERT_TRUE(st->step().value_or(false));
    EXPECT_EQ(st->text(0).value(), "text");
    EXPECT_EQ(st->text(1).value(), "t\xC3\xA9xt");
    EXPECT_EQ(st->text(2).value(), "integer");
    EXPECT_EQ(st->i64(3).value(), -5);
    EXPECT_EQ(st->text(4).value(), "integer");
    EXPECT_TRUE(st->flag(5).value());
    // 2^40 does not fit in 32 bits, so a narrowing bind or read would change it.
    EXPECT_EQ(st->u64(7).value(), std::uint64_t{1} << 40);
    EXPECT_EQ(st->text(8).value(), "null");
    EXPECT_EQ(st->text(9).value(), "real");
    EXPECT_EQ(st->text(10).value(), "opt");
  });
}

TEST_F(StatementTest, TextWithNulAndEmbeddedQuotesIsBoundAsData) {
  ws_->with_conn([](Conn& c) {
    // The explicit length of 30 is needed: without it the string would end at the NUL and lose the
    // z behind it. The quote and the DROP would break the INSERT if the text were pasted into the
    // SQL.
    const std::string tricky("a'); DROP TABLE settings; --\0z", 30);
    ASSERT_TRUE(c.execute("INSERT INTO settings VALUES (?1, ?2, ?3)", tricky, "v", 1));
    auto st = c.prepare("SELECT key FROM settings");
    ASSERT_TRUE(st);
    auto key = st->one([](const Statement& r) { return r.text(0); });
    // Two layers are checked: key says that the query worked, *key that it returned a row.
    ASSERT_TRUE(key && *key);
    EXPECT_EQ(**key, tricky);
  });
}

TEST_F(StatementTest, AnEmptyViewWithoutDataIsBoundAsEmptyTextNotNull) {
  ws_->with_conn([](Conn& c) {
    auto st = c.prepare("SELECT typeof(?1), ?1 = ''");
    ASSERT_TRUE(st);
    // A default string_view has a null data pointer, and SQLite binds a null text pointer as NULL.
    // The bind has to step around that; otherwise typeof would say "null", and ?1 = '' would be
    // NULL, which flag refuses.
    st->bind_text(1, std::string_view{});
    ASSERT_TRUE(st->step().value_or(false));
    EXPECT_EQ(st->text(0).value(), "text");
    EXPECT_TRUE(st->flag(1).value());
  });
}

TEST_F(StatementTest, UnsignedAboveInt64IsRefusedWhenTheStatementRuns) {
  ws_->with_conn([](Conn& c) {
    // The largest std::uint64_t has no place in SQLite's signed 64-bit integers. The refusal
    // surfaces as the result of execute, names the parameter, and leaves the table empty.
    auto r = c.execute("INSERT INTO settings VALUES ('k', 'v', ?1)", std::numeric_limits<std::uint64_t>::max());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, WorkspaceError::Kind::Db);
    EXPECT_NE(r.error().detail.find("?1"), std::string::npos);
    auto n = c.prepare("SELECT count(*) FROM settings");
    ASSERT_TRUE(n && n->step().value_or(false));
    EXPECT_EQ(n->i64(0).value(), 0);
  });
}

TEST_F(StatementTest, StrictReadsRefuseOtherStorageClassesAndRanges) {
  // Each case: the SQL value, and which strict readers accept it.
  struct Case {
    // An SQL literal; its storage class and value decide which readers accept it.
    const char* expr;
    bool text, i64, u64, u32, flag, opt_text, opt_i64;
  };
  // 4294967296 is 2^32, one above the 32-bit range, so u64 takes it and u32 does not. -1 passes
  // i64 and flag but neither unsigned reader. '12' stays text and is not converted, 1.5 is not
  // rounded, and NULL is accepted by the two opt_ readers alone.
  const Case cases[] = {
      {"'abc'", true, false, false, false, false, true, false},
      {"'12'", true, false, false, false, false, true, false},
      {"12", false, true, true, true, true, false, true},
      {"-1", false, true, false, false, true, false, true},
      {"4294967296", false, true, true, false, true, false, true},
      {"1.5", false, false, false, false, false, false, false},
      {"NULL", false, false, false, false, false, true, true},
      {"x'00'", false, false, false, false, false, false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.expr);
    // The alias v gives the column a known name, which the error text below must quote next to its
    // index.
    select(std::string(k.expr) + " AS v", [&](const Statement& st) {
      EXPECT_EQ(st.text(0).has_value(), k.text);
      EXPECT_EQ(st.i64(0).has_value(), k.i64);
      EXPECT_EQ(st.u64(0).has_value(), k.u64);
      EXPECT_EQ(st.u32(0).has_value(), k.u32);
      EXPECT_EQ(st.flag(0).has_value(), k.flag);
      EXPECT_EQ(st.opt_text(0).has_value(), k.opt_text);
      EXPECT_EQ(st.opt_i64(0).has_value(), k.opt_i64);
      if (!k.text) {
        auto e = st.text(0);
        EXPECT_EQ(e.error().kind, WorkspaceError::Kind::Db);
        EXPECT_NE(e.error().detail.find("column 0 (v)"), std::string::npos) << e.error().detail;
      }
    });
  }
}

TEST_F(StatementTest, LenientReadsFloorAndClamp) {
  // Floor readers turn a negative into 0, and u32_floor also caps at the top: 9000000000 becomes
  // 4294967295. i64_clamped takes both bounds, so 5 within 0 to 3 gives 3 and -7 gives 0.
  select("-7, 5, 9000000000, 'x'", [](const Statement& st) {
    EXPECT_EQ(st.u64_floor(0).value(), 0u);
    EXPECT_EQ(st.u64_floor(1).value(), 5u);
    EXPECT_EQ(st.u32_floor(0).value(), 0u);
    EXPECT_EQ(st.u32_floor(2).value(), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(st.i64_clamped(1, 0, 3).value(), 3);
    EXPECT_EQ(st.i64_clamped(0, 0, 3).value(), 0);
    EXPECT_FALSE(st.u64_floor(3));  // still only integers
  });
}

TEST_F(StatementTest, OneAndAllMapRowsAndStopAtTheFirstBadRow) {
  ws_->with_conn([](Conn& c) {
    // exec_batch takes several statements in one text, which prepare refuses.
    ASSERT_TRUE(c.exec_batch("INSERT INTO settings VALUES ('a', '1', 1); INSERT INTO settings VALUES ('b', '2', 2);"));
    auto st = c.prepare("SELECT key FROM settings ORDER BY key");
    ASSERT_TRUE(st);
    auto keys = st->all([](const Statement& r) { return r.text(0); });
    ASSERT_TRUE(keys);
    EXPECT_EQ(*keys, (std::vector<std::string>{"a", "b"}));

    auto none = c.prepare("SELECT key FROM settings WHERE key = ?1");
    ASSERT_TRUE(none);
    none->bind(1, "zzz");
    auto got = none->one([](const Statement& r) { return r.text(0); });
    // No matching row is a success with an empty optional, not an error.
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->has_value());

    // The added integer 3 sits among text values. The strict text read refuses it, and all() then
    // fails as a whole instead of returning the rows it could read.
    auto mixed = c.prepare("SELECT value FROM settings UNION ALL SELECT 3");
    ASSERT_TRUE(mixed);
    auto bad = mixed->all([](const Statement& r) { return r.text(0); });
    EXPECT_FALSE(bad);
  });
}

TEST_F(StatementTest, PrepareRefusesASecondStatementAndBadSql) {
  ws_->with_conn([](Conn& c) {
    // A second statement is refused rather than silently left out, while a trailing comment is
    // accepted. Blank text is refused too, as it holds no statement.
    EXPECT_FALSE(c.prepare("SELECT 1; DELETE FROM settings"));
    EXPECT_TRUE(c.prepare("SELECT 1; -- trailing note\n"));
    auto bad = c.prepare("SELEC 1");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "local database error: near \"SELEC\": syntax error");
    EXPECT_FALSE(c.prepare("   "));
  });
}

TEST_F(StatementTest, TransactionRollsBackOnErrorAndOnEarlyExit) {
  ws_->with_conn([](Conn& c) {
    // The body fails after one write: nothing stays.
    auto r = c.immediate([&]() -> WsResult<int> {
      if (auto w = c.execute("INSERT INTO settings VALUES ('a', '1', 1)"); !w) return workspace::fail(w.error());
      // Repeats the key of the row just written, so the unique key makes this insert fail while
      // the first one is still uncommitted.
      auto dup = c.execute("INSERT INTO settings VALUES ('a', '2', 1)");
      if (!dup) return workspace::fail(dup.error());
      return 1;
    });
    ASSERT_FALSE(r);
    // The error of the body comes back to the caller; the rollback does not replace it.
    EXPECT_NE(r.error().detail.find("UNIQUE constraint failed"), std::string::npos);
    EXPECT_FALSE(c.in_transaction());

    {  // A guard left without commit rolls back.
      // The guard goes out of scope without a commit, and its destructor undoes the insert of b.
      auto tx = workspace::Transaction::begin(c);
      ASSERT_TRUE(tx);
      ASSERT_TRUE(c.execute("INSERT INTO settings VALUES ('b', '1', 1)"));
    }
    EXPECT_FALSE(c.in_transaction());

    // A body that returns success is committed by immediate itself, with no commit call in the
    // body.
    auto ok = c.immediate([&]() -> WsResult<void> {
      auto w = c.execute("INSERT INTO settings VALUES ('c', '1', 1)");
      if (!w) return workspace::fail(w.error());
      return {};
    });
    ASSERT_TRUE(ok);
    // One string shows all keys at once: a was undone with the failed body, b with the abandoned
    // guard, and c was committed.
    auto st = c.prepare("SELECT group_concat(key) FROM settings");
    ASSERT_TRUE(st && st->step().value_or(false));
    EXPECT_EQ(st->text(0).value(), "c");
  });
}

// A body that throws (an allocation failure, a throwing callback of update_setting_text) must not
// leave the transaction open: the next BEGIN IMMEDIATE would fail for good, and the file's write
// lock would shut out every other program.
TEST_F(StatementTest, ImmediateRollsBackWhenTheBodyThrows) {
  // The exception has to pass through immediate and with_conn and still reach the caller with its
  // type, after the open transaction was ended on the way.
  EXPECT_THROW(ws_->with_conn([](Conn& c) {
    return c.immediate([&]() -> WsResult<void> {
      if (auto w = c.execute("INSERT INTO settings VALUES ('x', '1', 1)"); !w) return workspace::fail(w.error());
      throw std::runtime_error("body failed");
    });
  }),
               std::runtime_error);
  // The same through update_setting_text, whose callback runs inside its transaction.
  EXPECT_THROW(workspace::update_setting_text(*ws_, "k",
                                              [](std::optional<std::string_view>) -> WsResult<std::string> {
                                                throw std::runtime_error("change failed");
                                              }),
               std::runtime_error);
  ws_->with_conn([](Conn& c) { EXPECT_FALSE(c.in_transaction()); });
  // Needs a transaction of its own, so it would fail if either throw above had left one open.
  auto next = workspace::update_setting_text(*ws_, "k", [](std::optional<std::string_view>) -> WsResult<std::string> {
    return std::string("1");
  });
  ASSERT_TRUE(next) << next.error().debug();
  auto rows = ws_->with_conn([](Conn& c) {
    auto st = c.prepare("SELECT group_concat(key) FROM settings");
    return st->one([](const Statement& r) { return r.text(0); });
  });
  // x is absent, which shows that the insert made before the throw was undone and not committed by
  // the later update.
  EXPECT_EQ(rows.value().value_or(""), "k");
}

TEST_F(StatementTest, TheLockIsReleasedAfterAFailureAndSerialisesThreads) {
  auto failed = ws_->with_conn([](Conn& c) { return c.execute("INSERT INTO nowhere VALUES (1)"); });
  ASSERT_FALSE(failed);
  // Another thread gets the connection afterwards.
  std::thread other([&] {
    // If the failed call above had kept the lock, this thread would wait for it and the join below
    // would not return.
    auto ok = ws_->with_conn([](Conn& c) { return c.execute("INSERT INTO settings VALUES ('t', '1', 1)"); });
    EXPECT_TRUE(ok);
  });
  other.join();
  // execute returns the number of changed rows: the one deleted row is the other thread's t.
  // value_or(0) makes an error fail the comparison as well.
  EXPECT_EQ(ws_->with_conn([](Conn& c) { return c.execute("DELETE FROM settings"); }).value_or(0), 1u);
}

}  // namespace

namespace {

// A statement that ended is handed to the next prepare of its text: rewound, without the binds of
// its last use, and holding no read snapshot that would hide a later write.
TEST_F(StatementTest, AKeptStatementStartsAfreshEachTime) {
  // Both uses need the identical text for the kept statement to be handed out again. ?1 would
  // reveal a leftover bind, and the subquery a stale snapshot.
  constexpr std::string_view kRead = "SELECT ?1, (SELECT count(*) FROM settings)";
  auto read = [&](bool bind) {
    return ws_->with_conn([&](Conn& c) -> WsResult<std::pair<bool, std::int64_t>> {
      auto st = c.prepare(kRead);
      if (!st) return workspace::fail(std::move(st).error());
      if (bind) st->bind(1, std::int64_t{7});
      // Stepped once and not run to its end, so the statement is still active when st goes out of
      // scope. Ending it must rewind it, or its read snapshot would stay open.
      auto row = st->step();
      if (!row) return workspace::fail(std::move(row).error());
      return std::pair{st->is_null(0), st->i64(1).value()};
    });
  };
  auto first = read(true).value();
  EXPECT_FALSE(first.first);
  // Written through another connection, so the second read can count this row only if the first
  // read's snapshot has ended.
  wstest::RawDb(ws_->db_path()).exec("INSERT INTO settings (key, value, updated_at) VALUES ('kept_statement_probe', '1', 1)");
  auto second = read(false).value();
  EXPECT_TRUE(second.first) << "the bind of the last use is gone";
  EXPECT_EQ(second.second, first.second + 1) << "the write made after the first read is seen";

  // Two uses of one text at once each get a statement of their own.
  ws_->with_conn([&](Conn& c) {
    // a is still in use when b is prepared, so b must not get the same handle: its bind of 2 would
    // replace a's 1.
    auto a = c.prepare(kRead);
    auto b = c.prepare(kRead);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->raw(), b->raw());
    a->bind(1, std::int64_t{1});
    b->bind(1, std::int64_t{2});
    ASSERT_TRUE(a->step().value() && b->step().value());
    EXPECT_EQ(a->i64(0).value(), 1);
    EXPECT_EQ(b->i64(0).value(), 2);
  });
}

}  // namespace
