/*
 * Runs photo sessions and their attempts through the store calls, then reads or alters the same
 * rows with raw SQL to see what was really stored. A session is made first, and its returned id is
 * what attempts are added under, listed by and given an outcome by. Calls made with another
 * scope's key must find nothing and change nothing. Adding an attempt also moves its session's
 * update time, which decides the order of the session list.
 */
#include "workspace/photo.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_fixture.hpp"

namespace {

using namespace workspace;
using wstest::kOtherScope;
using wstest::kScope;
using wstest::ok;

class PhotoTest : public wstest::StoreTest {
 protected:
  // The id "ignored" and both times of 7 are there to be replaced: the first test expects a
  // 36-character id and a creation time other than 7.
  std::string session(const std::string& scope = kScope) {
    return ok(create_photo_session(ws(), scope,
                                   PhotoSession{"ignored", "proj", "/photos", "a.jpg", "input.png", "instagram", "post",
                                                7, 7}));
  }
  // Seed, placement, marks and diagnosis stay unset, so the first attempt shows what their absence
  // reads back as.
  NewPhotoAttempt attempt(std::uint32_t parent = 0) {
    NewPhotoAttempt a;
    a.parent = parent;
    a.kind = "generate";
    a.cutout_rel = "cut.png";
    a.backdrop_rel = "bg.png";
    a.output_rel = "out.png";
    a.sha256 = "abc";
    return a;
  }
};

TEST_F(PhotoTest, SessionsAndAttempts) {
  const auto id = session();
  EXPECT_EQ(id.size(), 36u);
  auto s = ok(get_photo_session(ws(), kScope, id));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->project_id, "proj");
  EXPECT_EQ(s->format, "post");
  EXPECT_EQ(s->created_at, s->updated_at);
  EXPECT_NE(s->created_at, 7u);
  EXPECT_FALSE(ok(get_photo_session(ws(), kOtherScope, id)));

  // With both times set back to 1, updated_at can equal the second attempt's created_at below only
  // if adding the attempt moved it.
  raw().exec("UPDATE photo_sessions SET created_at = 1, updated_at = 1");
  EXPECT_EQ(ok(add_photo_attempt(ws(), kScope, id, attempt())), 1u);
  auto second = attempt(1);
  second.kind = "color";
  second.seed = 42;
  second.placement = nlohmann::json{{"x", 0.5}, {"y", 1}};
  second.marks = nlohmann::json::array({nlohmann::json{{"a", "b"}}});
  second.diagnosis = "fix";
  EXPECT_EQ(ok(add_photo_attempt(ws(), kScope, id, second)), 2u);
  // A wrong scope or an unknown session gives an empty result, not an error, and the count of 2
  // shows no row was added.
  EXPECT_FALSE(ok(add_photo_attempt(ws(), kOtherScope, id, attempt())));
  EXPECT_FALSE(ok(add_photo_attempt(ws(), kScope, "nope", attempt())));
  EXPECT_EQ(count("SELECT COUNT(*) FROM photo_attempts"), 2);

  const auto attempts = ok(list_photo_attempts(ws(), kScope, id));
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[0].n, 1u);
  EXPECT_EQ(attempts[0].outcome, "pending");
  EXPECT_EQ(attempts[0].feedback, "");
  EXPECT_EQ(attempts[0].seed, std::nullopt);
  EXPECT_TRUE(attempts[0].placement.is_null());
  EXPECT_EQ(attempts[0].marks, nlohmann::json::array());
  EXPECT_TRUE(attempts[0].diagnosis.is_null());
  EXPECT_EQ(attempts[1].parent, 1u);
  EXPECT_EQ(attempts[1].seed, 42);
  EXPECT_EQ(attempts[1].placement, second.placement);
  EXPECT_EQ(attempts[1].marks, second.marks);
  EXPECT_EQ(attempts[1].diagnosis, "fix");
  EXPECT_EQ(one("SELECT placement || marks FROM photo_attempts WHERE n = 2"), "{\"x\":0.5,\"y\":1}[{\"a\":\"b\"}]");
  EXPECT_EQ(ok(get_photo_session(ws(), kScope, id))->updated_at, attempts[1].created_at);
  EXPECT_TRUE(ok(list_photo_attempts(ws(), kOtherScope, id)).empty());

  EXPECT_TRUE(ok(set_photo_attempt_outcome(ws(), kScope, id, 2, "kept", "nice")));
  // The first two refused calls aim at attempt 2, so its unchanged "kept|nice" shows they wrote
  // nothing; attempt 3 does not exist.
  EXPECT_FALSE(ok(set_photo_attempt_outcome(ws(), kScope, id, 2, "Kept", "x")));
  EXPECT_FALSE(ok(set_photo_attempt_outcome(ws(), kOtherScope, id, 2, "rejected", "x")));
  EXPECT_FALSE(ok(set_photo_attempt_outcome(ws(), kScope, id, 3, "rejected", "x")));
  EXPECT_EQ(one("SELECT outcome || '|' || feedback FROM photo_attempts WHERE n = 2"), "kept|nice");

  // An unclosed array in one row fails the whole list with a Data error, though attempt 2 is still
  // readable.
  raw().exec("UPDATE photo_attempts SET marks = '[' WHERE n = 1");
  auto bad = list_photo_attempts(ws(), kScope, id);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, WorkspaceError::Kind::Data);
}

TEST_F(PhotoTest, SessionListOrder) {
  const auto a = session();
  const auto b = session();
  const auto c = session();
  session(kOtherScope);
  // Now b and c tie at 100 and a has 50: a limit of 2 gives c, the later made, then b.
  raw().exec("UPDATE photo_sessions SET updated_at = 100; UPDATE photo_sessions SET updated_at = 50 WHERE id = '" + a +
             "'");
  auto ids = [&](std::uint32_t n) {
    std::vector<std::string> out;
    for (const auto& s : ok(list_photo_sessions(ws(), kScope, n))) out.push_back(s.id);
    return out;
  };
  EXPECT_EQ(ids(2), (std::vector<std::string>{c, b}));
  // The new attempt lifts a from 50 to the present time, ahead of the tied pair.
  ok(add_photo_attempt(ws(), kScope, a, attempt()));
  EXPECT_EQ(ids(30), (std::vector<std::string>{a, c, b}));
}

}  // namespace
