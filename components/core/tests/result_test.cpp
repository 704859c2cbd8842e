/*
 * Checks core::Result, which holds either a value or an error, and the PELMORA_TRY macro, which
 * unwraps a result or returns its error from the enclosing function. The first tests read, chain
 * and move results with int, void and move-only payloads. Tracked then counts live payload objects
 * while results switch between value and error. The macro tests wrap it in small functions and
 * lambdas and read what those return. Tracked::live is shared by two tests, and both expect it to
 * end at zero.
 */
#include "core/result.hpp"
#include "core/try.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

enum class Err { Bad, Worse };
using R = core::Result<int, Err>;

// Refuses odd numbers, so a chain of halvings can fail at a chosen step: 8 gives 4 and then 2,
// while 6 gives 3 and then Err::Bad.
R half(int x) {
  if (x % 2) return core::unexpected(Err::Bad);
  return x / 2;
}

TEST(Result, ValueAndErrorPaths) {
  R ok = 4;
  R bad = core::unexpected(Err::Worse);
  EXPECT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 4);
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error(), Err::Worse);
  EXPECT_EQ(bad.value_or(7), 7);
  // An error has no value to give, so value() throws where value_or fell back to 7.
  EXPECT_THROW((void)bad.value(), core::BadResultAccess);
  EXPECT_EQ(ok, 4);
  EXPECT_EQ(bad, core::unexpected(Err::Worse));
}

TEST(Result, Combinators) {
  EXPECT_EQ(R(8).and_then(half).and_then(half), 2);
  EXPECT_EQ(R(6).and_then(half).and_then(half).error(), Err::Bad);
  EXPECT_EQ(R(3).transform([](int x) { return std::to_string(x); }).value(), "3");
  // The handler returns a whole Result, so it can turn the failure into a success, here with the
  // value 0.
  auto recovered = R(core::unexpected(Err::Bad)).or_else([](Err) -> R { return 0; });
  EXPECT_EQ(recovered, 0);
  // The error's type changes along with its content: Err::Bad becomes the int 1.
  auto mapped = R(core::unexpected(Err::Bad)).transform_error([](Err e) { return e == Err::Bad ? 1 : 2; });
  EXPECT_EQ(mapped.error(), 1);
}

TEST(Result, MoveOnlyValuesAndVoid) {
  core::Result<std::unique_ptr<int>, std::string> p = std::make_unique<int>(5);
  // Called on an rvalue, value() lets the pointer be moved out; a unique_ptr cannot be copied.
  auto taken = std::move(p).value();
  EXPECT_EQ(*taken, 5);

  core::Result<void, std::string> done;
  core::Result<void, std::string> failed = core::unexpected(std::string("no"));
  EXPECT_TRUE(done);
  EXPECT_EQ(failed.error(), "no");
  int calls = 0;
  auto chained = done.and_then([&]() -> core::Result<void, std::string> { ++calls; return {}; });
  EXPECT_TRUE(chained);
  (void)failed.and_then([&]() -> core::Result<void, std::string> { ++calls; return {}; });
  // Still 1: done ran its callable once, and the one given to the failed result was skipped.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(done.transform([] { return 3; }).value(), 3);
}

}  // namespace

namespace {

// Counts live objects, so that a state change that forgets to destroy or double-destroys shows.
struct Tracked {
  // Raised by every constructor and lowered by the destructor. Assignment leaves it alone, since
  // no object starts or ends there, and a moved-from object still counts until it is destroyed.
  static inline int live = 0;
  std::string text;
  explicit Tracked(std::string t) : text(std::move(t)) { ++live; }
  Tracked(const Tracked& o) : text(o.text) { ++live; }
  Tracked(Tracked&& o) noexcept : text(std::move(o.text)) { ++live; }
  Tracked& operator=(const Tracked&) = default;
  Tracked& operator=(Tracked&&) = default;
  ~Tracked() { --live; }
  bool operator==(const Tracked& o) const { return text == o.text; }
};

TEST(Result, AssignmentAcrossStatesKeepsObjectsBalanced) {
  using TR = core::Result<Tracked, Tracked>;
  {
    TR a = Tracked("value");
    TR b = core::unexpected(Tracked("error"));
    TR c = a;  // copy of a value
    EXPECT_EQ(Tracked::live, 3);
    // Switching state has to end the old Tracked and start a new one, which leaves the count
    // level.
    c = b;  // value -> error
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().text, "error");
    c = a;  // error -> value
    ASSERT_TRUE(c);
    EXPECT_EQ(c->text, "value");
    b = std::move(c);  // error -> value, by move
    ASSERT_TRUE(b);
    EXPECT_EQ(b->text, "value");
    TR d = std::move(b);
    EXPECT_EQ(d->text, "value");
    // Source and target are one object here, so an assignment that destroyed its payload before
    // reading the source would lose the text.
    auto& self = d;
    d = self;  // self-assignment changes nothing
    EXPECT_EQ(d->text, "value");
    EXPECT_EQ(Tracked::live, 4);  // a, b (moved-from), c (moved-from), d
  }
  // A payload never destroyed would leave this above zero, and one destroyed twice would push it
  // below.
  EXPECT_EQ(Tracked::live, 0);
}

// Both checks are made at compile time, so breaking them stops the build instead of failing a run.
TEST(Result, TrivialPayloadsStayTriviallyDestructible) {
  static_assert(std::is_trivially_destructible_v<core::Result<int, Err>>);
  static_assert(!std::is_trivially_destructible_v<core::Result<std::string, Err>>);
}

}  // namespace

namespace {

// PELMORA_TRY: each case runs a small function through the macro and reads what it returned.
struct Wide {
  Err from;
  // Explicit, so an Err does not become a Wide by implicit conversion; the macro's error path has
  // to construct one.
  explicit Wide(Err e) : from(e) {}
  bool operator==(const Wide&) const = default;
};

core::Result<std::string, Err> text_of(R r) {
  // On an error this line leaves text_of at once, and to_string is not reached.
  int v = PELMORA_TRY(r);
  return std::to_string(v);
}

core::Result<void, Err> check(bool ok) {
  if (!ok) return core::unexpected(Err::Worse);
  return {};
}

core::Result<int, Err> after_check(bool ok, int& reached) {
  // A void result yields nothing to store, so the macro stands as a statement of its own.
  PELMORA_TRY(check(ok));
  ++reached;
  return 1;
}

TEST(Try, YieldsTheValueOrReturnsTheError) {
  EXPECT_EQ(text_of(R(12)), std::string("12"));
  EXPECT_EQ(text_of(R(core::unexpected(Err::Bad))).error(), Err::Bad);

  int reached = 0;
  EXPECT_EQ(after_check(true, reached), 1);
  EXPECT_EQ(after_check(false, reached).error(), Err::Worse);
  EXPECT_EQ(reached, 1);  // the failed check returned before the rest of the body
}

TEST(Try, TheErrorReachesAWiderErrorTypeAndAVoidCaller) {
  auto wide = [](R r) -> core::Result<int, Wide> { return PELMORA_TRY(r) + 1; };
  EXPECT_EQ(wide(R(1)), 2);
  EXPECT_EQ(wide(R(core::unexpected(Err::Bad))).error(), Wide(Err::Bad));

  auto discard = [](R r) -> core::Result<void, Err> {
    PELMORA_TRY(std::move(r));  // a value no one reads
    return {};
  };
  EXPECT_TRUE(discard(R(3)));
  EXPECT_EQ(discard(R(core::unexpected(Err::Worse))).error(), Err::Worse);

  // Nested uses each keep their own result.
  auto nested = [](R a) -> core::Result<int, Err> { return PELMORA_TRY(half(PELMORA_TRY(half(PELMORA_TRY(a))))); };
  // From the inside out, 8 is unwrapped and halved to 4, then unwrapped and halved to 2. With 6
  // the second halving meets 3, and the outermost use returns Err::Bad.
  EXPECT_EQ(nested(R(8)), 2);
  EXPECT_EQ(nested(R(6)).error(), Err::Bad);
}

TEST(Try, MoveOnlyValuesAndErrorsAreMovedOut) {
  using P = core::Result<std::unique_ptr<int>, std::unique_ptr<std::string>>;
  auto unwrap = [](P p) -> core::Result<int, std::unique_ptr<std::string>> {
    // The move is needed because the macro copies out of a named result, and a unique_ptr cannot
    // be copied.
    std::unique_ptr<int> v = PELMORA_TRY(std::move(p));
    return *v * 2;
  };
  EXPECT_EQ(unwrap(P(std::make_unique<int>(21))), 42);
  auto failed = unwrap(P(core::unexpected(std::make_unique<std::string>("gone"))));
  ASSERT_FALSE(failed);
  EXPECT_EQ(*failed.error(), "gone");
}

TEST(Try, EvaluatesItsExpressionOnceAndLeavesAReferencedResultWhole) {
  int calls = 0;
  auto counted = [&](int v) -> R {
    ++calls;
    return v;
  };
  auto once = [&]() -> R { return PELMORA_TRY(counted(4)) + PELMORA_TRY(counted(5)); };
  EXPECT_EQ(once(), 9);
  // One call for each use; a macro that evaluated its operand again to fetch the value would raise
  // this.
  EXPECT_EQ(calls, 2);

  // A result reached through a reference is copied, as `auto x = held` would: the value stays.
  core::Result<std::string, Err> held = std::string("kept");
  auto read = [&]() -> core::Result<std::size_t, Err> { return PELMORA_TRY(held).size(); };
  EXPECT_EQ(read(), 4u);
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, "kept");

  // Each value is built once into the result and moved from there, never copied.
  Tracked::live = 0;
  {
    auto make = []() -> core::Result<Tracked, Err> { return Tracked("one"); };
    auto take = [&]() -> core::Result<std::string, Err> {
      Tracked t = PELMORA_TRY(make());
      return t.text;
    };
    EXPECT_EQ(take(), std::string("one"));
  }
  // take hands back the text alone, so each Tracked made on the way must be gone by now.
  EXPECT_EQ(Tracked::live, 0);
}

}  // namespace
