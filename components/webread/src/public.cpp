/*
 * Reads the recent posts of a public channel from pages that need no login. The network name and
 * handle are checked first, then the matching page is fetched and parsed into a PublicRead.
 * Channel previews are parsed as HTML with selectors, while video feeds are cut up by plain string
 * search. A video handle needs two fetches, one to find the channel id on its page and one for the
 * feed. The parsers work on text alone and do no fetching, and the displayed text they take passes
 * through clean_text, which bounds its length.
 */
#include "webread/public.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/text.hpp"
#include "core/try.hpp"
#include "dom.hpp"

namespace webread {
namespace {

// The RE2 object is not deleted, so the references kept in function statics stay valid until the
// process ends. A pattern that does not compile aborts on first use, with its name on stderr.
const RE2& pattern(const char* name, const char* text) {
  auto* re = new RE2(text);
  if (!re->ok()) {
    std::fprintf(stderr, "%s: %s\n", name, re->error().c_str());
    std::abort();
  }
  return *re;
}

// One letter plus 3 to 31 further characters, so 4 to 32 in all.
const RE2& messenger_handle() {
  static const RE2& re = pattern("messenger handle", "^[A-Za-z][A-Za-z0-9_]{3,31}$");
  return re;
}
const RE2& video_channel_id() {
  static const RE2& re = pattern("video channel id", "^UC[A-Za-z0-9_-]{22}$");
  return re;
}
// RE2 works on UTF-8 by default, so the count of 3 to 100 is in code points and letters of any
// script pass.
const RE2& video_handle() {
  static const RE2& re = pattern("video handle", "^[\\p{L}\\p{N}._-]{3,100}$");
  return re;
}
// The group captures the id alone, from either a JSON field or a channel link in the page source.
const RE2& channel_id_on_page() {
  static const RE2& re = pattern("channel id", "(?:\"channelId\":\"|youtube\\.com/channel/)(UC[A-Za-z0-9_-]{22})");
  return re;
}

// The text nodes below an element joined with one space.
void texts_of(const GumboNode* node, std::string& out) {
  if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA) {
    if (!out.empty()) out.push_back(' ');
    out += node->v.text.text;
    return;
  }
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return;
  const GumboVector& children = node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) texts_of(static_cast<const GumboNode*>(children.data[i]), out);
}

std::string element_text(const GumboNode* n, std::size_t cap) {
  std::string raw;
  texts_of(n, raw);
  return clean_text(raw, cap);
}

// The first element below `root` (not `root` itself) that matches.
const GumboNode* first_inside(const GumboNode* root, const dom::Selector& s, bool quirks) {
  if (root->type != GUMBO_NODE_ELEMENT && root->type != GUMBO_NODE_TEMPLATE) return nullptr;
  const GumboVector& children = root->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* c = static_cast<const GumboNode*>(children.data[i]);
    if (s.matches(c, quirks)) return c;
    if (const GumboNode* deeper = first_inside(c, s, quirks)) return deeper;
  }
  return nullptr;
}

bool full_match(const RE2& re, std::string_view text) { return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), re); }

std::string feed_address(std::string_view id) {
  return std::string(kVideoOrigin) + "/feeds/videos.xml?channel_id=" + std::string(id);
}

}  // namespace

// The cap counts code points, not bytes, so a multi-byte character is kept whole or left out.
// Invalid UTF-8 is repaired first because the decoding loop below walks scalar by scalar.
std::string clean_text(std::string_view text, std::size_t cap) {
  const std::string valid = core::is_valid_utf8(text) ? std::string(text) : core::utf8_lossy(text);
  std::string joined;
  // White space is collapsed before control characters are dropped. In the other order a line
  // break between two words would vanish and join them; this way "a\n\tb" becomes "a b".
  for (auto piece : core::split_white_space(valid)) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(piece);
  }
  std::string out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < joined.size() && kept < cap;) {
    const std::size_t at = i;
    const char32_t c = core::next_scalar(joined, i);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    out.append(joined, at, i - at);
    ++kept;
  }
  return out;
}

std::string unescape_basic_entities(std::string_view text) {
  // One pattern after another, so that "&amp;lt;" ends as "<".
  std::string out = core::replace_all(text, "&amp;", "&");
  out = core::replace_all(out, "&quot;", "\"");
  out = core::replace_all(out, "&#39;", "'");
  out = core::replace_all(out, "&lt;", "<");
  out = core::replace_all(out, "&gt;", ">");
  return out;
}

// Takes the first `start` and the first `end` after it. Adjacent markers give an empty string,
// while a missing marker gives nullopt, so callers can tell the two apart.
std::optional<std::string> text_between(std::string_view text, std::string_view start, std::string_view end) {
  const auto a = text.find(start);
  if (a == std::string_view::npos) return std::nullopt;
  const auto from = a + start.size();
  const auto b = text.find(end, from);
  if (b == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(from, b - from));
}

// Looks at the first tag that begins with tag_start and finds double-quoted values only. For
// `<media:statistics views="120"/>` and the name "views", the key is `views="` and the result is
// 120.
std::optional<std::string> tag_attribute(std::string_view text, std::string_view tag_start, std::string_view name) {
  const auto a = text.find(tag_start);
  if (a == std::string_view::npos) return std::nullopt;
  const auto close = text.find('>', a);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view tag = text.substr(a, close - a);
  const std::string key = std::string(name) + "=\"";
  const auto v = tag.find(key);
  if (v == std::string_view::npos) return std::nullopt;
  const auto from = v + key.size();
  const auto end = tag.find('"', from);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(tag.substr(from, end - from));
}

// Accepts a bare name, a name with "@" or a full link. A link whose path is "/s/some_name/" loses
// its outer slashes and then everything up to the last inner one, which leaves "some_name". The
// result can be empty; the patterns in check_public_target then refuse it.
std::string normalize_public_handle(std::string_view who) {
  const std::string valid = core::is_valid_utf8(who) ? std::string(who) : core::utf8_lossy(who);
  std::string text(core::trim_white_space(valid));
  if (auto url = core::parse_url(text)) {
    std::string_view path = url->path;
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    text = std::string(path);
  }
  if (auto slash = text.rfind('/'); slash != std::string::npos) text = text.substr(slash + 1);
  std::size_t at = 0;
  while (at < text.size() && text[at] == '@') ++at;
  return text.substr(at);
}

// The network name is compared exactly, and any name other than these two gives LoginRequired,
// whatever the handle looks like.
core::Result<PublicTarget, WebError> check_public_target(std::string_view network, std::string_view who) {
  const std::string handle = normalize_public_handle(who);
  if (network == "telegram") {
    if (full_match(messenger_handle(), handle)) return PublicTarget{PublicTarget::Kind::MessengerChannel, handle};
    return core::unexpected(WebError::TargetInvalid);
  }
  if (network == "youtube") {
    // The id test has to come before the handle test: an id of "UC" plus 22 characters also fits
    // the handle pattern and would otherwise be looked up as a handle.
    if (full_match(video_channel_id(), handle)) return PublicTarget{PublicTarget::Kind::VideoChannelId, handle};
    if (full_match(video_handle(), handle)) return PublicTarget{PublicTarget::Kind::VideoHandle, handle};
    return core::unexpected(WebError::TargetInvalid);
  }
  return core::unexpected(WebError::LoginRequired);
}

core::Result<PublicRead, WebError> read_public_page(std::string_view network, std::string_view who,
                                                    const FetchOptions& options) {
  auto target = PELMORA_TRY(check_public_target(network, who));
  switch (target.kind) {
    case PublicTarget::Kind::MessengerChannel: {
      // The patterns admit no slash, question mark, hash or percent sign, so the value can go into
      // the path without escaping.
      auto page = PELMORA_TRY(fetch_page(std::string(kMessengerOrigin) + "/s/" + target.value, options));
      return parse_channel_preview(page.text, target.value);
    }
    case PublicTarget::Kind::VideoChannelId:
      return read_video_feed(options, target.value);
    case PublicTarget::Kind::VideoHandle: {
      // Both this fetch and the one for the feed start their own deadline, so this case can take
      // up to twice options.timeout.
      auto page = PELMORA_TRY(fetch_page(std::string(kVideoOrigin) + "/@" + target.value, options));
      auto id = find_video_channel_id(page.text);
      if (!id) return core::unexpected(WebError::NotFound);
      return read_video_feed(options, *id);
    }
  }
  return core::unexpected(WebError::TargetInvalid);
}

core::Result<PublicRead, WebError> read_video_feed(const FetchOptions& options, std::string_view channel_id) {
  auto page = PELMORA_TRY(fetch_page(feed_address(channel_id), options));
  return parse_video_feed(page.text, channel_id);
}

// A message without a text element, or with text that cleans to nothing, is left out. Link, date
// and views are optional and stay empty when not found.
core::Result<PublicRead, WebError> parse_channel_preview(std::string_view html, std::string_view handle) {
  static const dom::Selector title_sel(".tgme_channel_info_header_title");
  static const dom::Selector counter_sel(".tgme_channel_info_counter");
  static const dom::Selector message_sel(".tgme_widget_message");
  static const dom::Selector text_sel(".tgme_widget_message_text");
  static const dom::Selector date_sel("a.tgme_widget_message_date");
  static const dom::Selector time_sel("time");
  static const dom::Selector views_sel(".tgme_widget_message_views");
  const dom::Document doc(html);
  const bool quirks = doc.quirks();
  PublicRead read;
  read.network = "telegram";
  if (const GumboNode* t = dom::first(doc, title_sel)) read.title = element_text(t, 160);
  for (const GumboNode* c : dom::select(doc, counter_sel)) {
    std::string v = element_text(c, 60);
    if (v.empty()) continue;
    if (!read.audience.empty()) read.audience += "، ";
    read.audience += v;
  }
  const std::string origin_slash = std::string(kMessengerOrigin) + "/";
  for (const GumboNode* m : dom::select(doc, message_sel)) {
    const GumboNode* t = first_inside(m, text_sel, quirks);
    if (t == nullptr) continue;
    PublicPost post;
    post.text = element_text(t, 600);
    if (post.text.empty()) continue;
    if (const GumboNode* link = first_inside(m, date_sel, quirks)) {
      const char* href = dom::attr(link, "href");
      // The prefix includes the slash after the origin, so a longer host name that merely starts
      // with the same characters does not match. Other links leave the url empty.
      if (href != nullptr && std::string_view(href).rfind(origin_slash, 0) == 0) post.url = href;
      if (const GumboNode* time = first_inside(link, time_sel, quirks))
        if (const char* dt = dom::attr(time, "datetime")) post.date = clean_text(dt, 40);
    }
    if (const GumboNode* v = first_inside(m, views_sel, quirks)) post.views = element_text(v, 20);
    read.posts.push_back(std::move(post));
  }
  // Reversing before the cut keeps the messages that stand last on the page: of 20, the last 15
  // remain, with the very last in front.
  std::reverse(read.posts.begin(), read.posts.end());
  if (read.posts.size() > 15) read.posts.resize(15);
  // A title alone is enough for a result, so a channel without text posts is not reported as
  // Empty.
  if (read.posts.empty() && read.title.empty()) return core::unexpected(WebError::Empty);
  read.source = std::string(kMessengerOrigin) + "/s/" + std::string(handle);
  return read;
}

core::Result<PublicRead, WebError> parse_video_feed(std::string_view text, std::string_view channel_id) {
  PublicRead read;
  read.network = "youtube";
  std::vector<std::string_view> pieces;
  std::size_t at = text.find("<entry>");
  // The channel title is searched only before the first entry, because entries have titles of
  // their own. Without any entry `at` is npos and the header is the whole text.
  const std::string_view header = text.substr(0, at);
  while (at != std::string_view::npos) {
    // 7 is the length of "<entry>". A piece runs up to the next opening tag, and the last one to
    // the end of the text.
    const std::size_t from = at + 7;
    const std::size_t next = text.find("<entry>", from);
    pieces.push_back(text.substr(from, next == std::string_view::npos ? std::string_view::npos : next - from));
    at = next;
  }
  if (auto t = text_between(header, "<title>", "</title>")) read.title = clean_text(unescape_basic_entities(*t), 160);
  const std::string origin_slash = std::string(kVideoOrigin) + "/";
  // The limit counts entries, not posts, so one without a complete title still uses up a place. A
  // feed cut off inside its last title loses just that entry.
  for (std::size_t i = 0; i < pieces.size() && i < 15; ++i) {
    const auto piece = pieces[i];
    auto title = text_between(piece, "<title>", "</title>");
    if (!title) continue;
    PublicPost post;
    post.text = clean_text(unescape_basic_entities(*title), 600);
    if (auto link = tag_attribute(piece, "<link", "href"); link && link->rfind(origin_slash, 0) == 0)
      post.url = unescape_basic_entities(*link);
    if (auto d = text_between(piece, "<published>", "</published>")) post.date = clean_text(*d, 40);
    if (auto v = tag_attribute(piece, "<media:statistics", "views")) post.views = clean_text(*v, 20);
    read.posts.push_back(std::move(post));
  }
  if (read.posts.empty() && read.title.empty()) return core::unexpected(WebError::Empty);
  read.source = feed_address(channel_id);
  return read;
}

// The leftmost match wins when the page mentions several channels.
std::optional<std::string> find_video_channel_id(std::string_view text) {
  std::string id;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), channel_id_on_page(), &id)) return std::nullopt;
  return id;
}

}  // namespace webread
