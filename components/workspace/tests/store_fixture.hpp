#pragma once
// The fixture of the domain store tests: a fresh workspace in a temporary folder, plus a second,
// plain connection to its database for arranging rows (times, hand-written values) and for
// looking at what the stores wrote.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "support.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/workspace.hpp"

namespace wstest {

inline const std::string kScope = std::string(64, 'a');
inline const std::string kOtherScope = std::string(64, 'b');

// A fresh workspace in a temporary folder.
class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = workspace::Workspace::open(dir_ / "ws");
    ASSERT_TRUE(opened) << opened.error().debug();
    ws_.emplace(std::move(*opened));
  }

  const workspace::Workspace& ws() const { return *ws_; }

  testing_support::TempDir dir_;
  std::optional<workspace::Workspace> ws_;
};

// The same with a plain connection of its own, open for the whole test.
class StoreTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    if (HasFatalFailure()) return;
    raw_ = std::make_unique<RawDb>(ws_->db_path());
  }

  const RawDb& raw() const { return *raw_; }
  std::string one(const std::string& sql) const { return raw_->one(sql); }
  long long count(const std::string& sql) const { return std::stoll(raw_->one(sql)); }

  std::unique_ptr<RawDb> raw_;
};

// The value of a successful result; a failure fails the test with its diagnostic form.
template <class R>
auto ok(R&& r) {
  EXPECT_TRUE(r.has_value()) << (r.has_value() ? std::string() : r.error().debug());
  if constexpr (!std::is_void_v<typename std::remove_cvref_t<R>::value_type>) {
    return r.has_value() ? std::move(*r) : typename std::remove_cvref_t<R>::value_type{};
  }
}

}  // namespace wstest
