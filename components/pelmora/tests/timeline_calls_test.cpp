// The brand's timeline request: its window as query, the answer read into days, and the day
// counts refused before anything is sent.
#include <gtest/gtest.h>

#include <chrono>

#include "call_fixture.hpp"
#include "pelmora/timeline_calls.hpp"
#include "testing/fake_timeline.hpp"

namespace {

using namespace std::chrono;
using pelmora::ClientErrorKind;

class TimelineCalls : public pelmora_test::CallTest {};

TEST_F(TimelineCalls, AsksForTheWindowAndReadsTheDays) {
  testing_support::serve_timeline(cloud, "t1", "2026-06-01T09:00:00+03:30",
                                  nlohmann::json::parse(R"([{"at":"2026-06-01T22:00:00Z","network":"instagram","content_format":"story"},
                                    {"at":"nope","network":"instagram"},{"at":"2026-06-02T10:00:00Z","network":"instagram"}])"));
  const sys_seconds now = sys_days{year(2026) / June / 1} + hours(5);
  auto timeline = pelmora::fetch_timeline(client, 30, now);
  ASSERT_TRUE(timeline);
  EXPECT_EQ(timeline->offset, 3 * 3600 + 1800);
  ASSERT_EQ(timeline->items.size(), 2u);
  EXPECT_EQ(timeline->items[0].day, year(2026) / June / 2) << "22:00 UTC is the next local day at +03:30";
  EXPECT_EQ(timeline->items[1].content_format, "post");
  const auto window = pelmora::timeline_window(now, 30);
  EXPECT_EQ(last().query, pelmora::encode_query({{"start", window.start}, {"end", window.end}}));
}

TEST_F(TimelineCalls, RefusesDayCountsOutsideOneToSixtyAndUnreadableAnswers) {
  const sys_seconds now = sys_days{year(2026) / June / 1};
  EXPECT_EQ(pelmora::fetch_timeline(client, 0, now).error(), ClientErrorKind::ContentRejected);
  EXPECT_EQ(pelmora::fetch_timeline(client, 61, now).error(), ClientErrorKind::ContentRejected);
  EXPECT_EQ(cloud.journal_size(), 0u);
  cloud.answer("GET", "/api/t/t1/workspace/v1/timeline", 200, R"({"items":[]})");
  EXPECT_EQ(pelmora::fetch_timeline(client, 60, now).error(), ClientErrorKind::InvalidResponse);
}

}  // namespace
