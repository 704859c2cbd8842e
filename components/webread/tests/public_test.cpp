/*
 * Checks the reading of public channel pages, from the name a user types to the title and posts
 * that come back. A target is checked first, and only a good one leads to requests, which the web
 * fixture answers. The text helpers are tested apart from the network, since the parsers depend on
 * their exact treatment of entities, spaces and quotes. The parsers are also given pages with
 * little or nothing in them, to fix when a result counts as empty.
 */
#include "webread/public.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "webread/search.hpp"
#include "web_fixture.hpp"

namespace {

using webread::WebError;

TEST(PublicTarget, Checks) {
  // Channel names start with a letter and may have 32 characters, while 33 are refused. "cafe/"
  // fails although a full address may end in a slash. The network name is compared with case, so
  // "Telegram" is treated like a network that cannot be read without a login.
  struct Case {
    const char* network;
    const char* who;
    const char* value;  // nullptr: refused with `error`
    WebError error;
  } cases[] = {
      {"telegram", "  @@cafe_channel ", "cafe_channel", {}},
      {"telegram", "https://t.me/s/cafe_channel", "cafe_channel", {}},
      {"telegram", "https://t.me/cafe_channel/", "cafe_channel", {}},
      {"telegram", "cafe/", nullptr, WebError::TargetInvalid},
      {"telegram", "abc", nullptr, WebError::TargetInvalid},
      {"telegram", "1abcd", nullptr, WebError::TargetInvalid},
      {"telegram", "a234567890123456789012345678901b", "a234567890123456789012345678901b", {}},
      {"telegram", "a2345678901234567890123456789012b", nullptr, WebError::TargetInvalid},
      {"Telegram", "cafe_channel", nullptr, WebError::LoginRequired},
      {"instagram", "cafe", nullptr, WebError::LoginRequired},
      {"youtube", "https://www.youtube.com/channel/UCabcdefghijklmnopqrstuv", "UCabcdefghijklmnopqrstuv", {}},
      {"youtube", "https://www.youtube.com/@cafe/videos", "videos", {}},
      {"youtube", "کافه", "کافه", {}},
      {"youtube", "https://www.youtube.com/@کافه", nullptr, WebError::TargetInvalid},
  };
  for (const auto& c : cases) {
    auto t = webread::check_public_target(c.network, c.who);
    if (c.value == nullptr) {
      ASSERT_FALSE(t) << c.who;
      EXPECT_EQ(t.error(), c.error) << c.who;
    } else {
      ASSERT_TRUE(t) << c.who;
      EXPECT_EQ(t->value, c.value) << c.who;
    }
  }
  // UC followed by 22 more characters is taken as a channel id even without an address around it.
  EXPECT_EQ(webread::check_public_target("youtube", "UCabcdefghijklmnopqrstuv")->kind,
            webread::PublicTarget::Kind::VideoChannelId);
}

TEST(PublicText, Helpers) {
  // The control character is removed and the two spaces become one. The literal is split because
  // \x01b would be read as the single byte 0x1B.
  EXPECT_EQ(webread::clean_text("a\x01" "b  c", 10), "ab c");
  // The cut counts characters and comes after the trimming, so a space at the cut stays.
  EXPECT_EQ(webread::clean_text("abc def", 4), "abc ");
  EXPECT_EQ(webread::clean_text("abc", 0), "");
  // "&#039;" with the leading zero is not among the replaced forms, although "&#39;" is.
  EXPECT_EQ(webread::unescape_basic_entities("&amp;amp; &amp;lt; &#039;"), "&amp; < &#039;");
  EXPECT_EQ(webread::text_between("<a>x</a>", "<a>", "</a>").value_or("?"), "x");
  EXPECT_FALSE(webread::text_between("<a>x", "<a>", "</a>"));
  EXPECT_EQ(webread::tag_attribute("<link rel='a' href=\"u\"/><link href=\"v\">", "<link", "href").value_or("?"), "u");
  // Only values in double quotes are found. The single-quoted rel in the check above does not stop
  // the search for href in the same tag.
  EXPECT_FALSE(webread::tag_attribute("<link href='u'>", "<link", "href"));
}

// Both unescapers replace their entities one pattern after the other, so "&amp;lt;" ends as "<", and
// a text full of entities (a hostile feed title or search snippet) takes time in proportion to its
// length.
TEST(PublicText, EntityUnescapingIsSequentialAndLinear) {
  // Plain function pointers let both unescapers run through the same checks.
  struct Unescaper {
    const char* name;
    std::string (*unescape)(std::string_view);
  } const unescapers[] = {{"feed title", &webread::unescape_basic_entities},
                          {"search snippet", &webread::unescape_html_entities}};
  // An unescaper that moved the rest of the text at each replacement would shift megabytes 800'000
  // times, far beyond the two seconds allowed below.
  const std::size_t copies = 800'000;  // four megabytes of "&amp;"
  std::string hostile;
  for (std::size_t i = 0; i < copies; ++i) hostile += "&amp;";
  for (const auto& u : unescapers) {
    SCOPED_TRACE(u.name);
    // "&amp;lt;" first becomes "&lt;" and then "<", which needs the ampersand pattern to run
    // before the others.
    EXPECT_EQ(u.unescape("&amp;lt;b&amp;gt; &quot;x&quot; &#39;y&#39;"), "<b> \"x\" 'y'");
    const auto begin = std::chrono::steady_clock::now();
    const std::string out = u.unescape(hostile);
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(out, std::string(copies, '&'));
    EXPECT_LT(took, std::chrono::seconds(2));
  }
}

TEST(PublicRead, ChannelPreviewHandlePageAndFeed) {
  webread_test::WebFixture web;
  auto channel = webread::read_public_page("telegram", "@cafe_channel", web.options());
  ASSERT_TRUE(channel) << webread::web_error_code(channel.error());
  EXPECT_EQ(channel->title, "کافه نمونه");
  EXPECT_EQ(channel->audience, "1.2K subscribers");
  ASSERT_EQ(channel->posts.size(), 15u);
  // Posts are listed newest first: index 0 is message 20 and index 14 is message 6.
  EXPECT_EQ(channel->posts[0].text, "پیام 20");
  EXPECT_EQ(channel->posts[0].url, "");  // another host
  EXPECT_EQ(channel->posts[0].date, "2026-01-20");
  EXPECT_EQ(channel->posts[1], (webread::PublicPost{"پیام 19", "https://t.me/cafe_channel/19", "2026-01-19", "19K"}));
  EXPECT_EQ(channel->posts[14].text, "پیام 6");  // the third message has no text
  EXPECT_EQ(channel->source, "https://t.me/s/cafe_channel");

  auto video = webread::read_public_page("youtube", "@cafe", web.options());
  ASSERT_TRUE(video) << webread::web_error_code(video.error());
  EXPECT_EQ(video->title, "Cafe &amp; Co");  // each entity is replaced once
  // The limit of 15 applies before entries without a title are dropped, so the gap is not filled
  // from later entries.
  ASSERT_EQ(video->posts.size(), 14u);  // 15 entries looked at, the second has no title
  EXPECT_EQ(video->posts[0], (webread::PublicPost{"Video 1 <b>", "https://www.youtube.com/watch?v=1", "2026-02-01", "100"}));
  // The handle carries no channel id, so the id in this address was found on the handle's page
  // before the feed was read.
  EXPECT_EQ(video->source, "https://www.youtube.com/feeds/videos.xml?channel_id=UCabcdefghijklmnopqrstuv");

  // The reads above have filled the journal, and the check for no requests needs it empty.
  web.site.clear_journal();
  EXPECT_EQ(webread::read_public_page("instagram", "cafe", web.options()).error(), WebError::LoginRequired);
  EXPECT_EQ(webread::read_public_page("telegram", "no", web.options()).error(), WebError::TargetInvalid);
  EXPECT_TRUE(web.site.journal().empty()) << "bad targets cost no request";
  // This name is well formed and does cause a request, so it has to come after the journal check.
  EXPECT_EQ(webread::read_public_page("youtube", "nobody", web.options()).error(), WebError::NotFound);
}

TEST(PublicRead, EmptyPagesAndFeeds) {
  EXPECT_EQ(webread::parse_channel_preview("<p>nothing</p>", "x").error(), WebError::Empty);
  // A title alone is enough for a result, even with no posts. The page above has neither and is
  // reported as Empty.
  auto titled = webread::parse_channel_preview("<div class=\"tgme_channel_info_header_title\">T</div>", "x");
  ASSERT_TRUE(titled);
  EXPECT_TRUE(titled->posts.empty());
  EXPECT_EQ(webread::parse_video_feed("<feed></feed>", "UC").error(), WebError::Empty);
}

}  // namespace
