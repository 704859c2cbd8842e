/*
 * Declares the record both networks are read into, the target that says which channel is meant,
 * and the steps between them. Only the two readers take FetchOptions; the parsers work on text
 * already in hand, so they can be run without the network. Checking, reading and parsing all
 * report failure as a WebError, and the JSON descriptions at the end fix the keys under which the
 * record is written.
 */
#pragma once
// What two networks show everyone without a sign-in: a messenger channel's public preview page and
// a video channel's feed, read into one record with the channel's title, counters and recent posts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/describe.hpp"
#include "webread/fetch.hpp"

namespace webread {

// Neither origin ends in a slash, so a path joined to one has to bring its own.
inline constexpr std::string_view kMessengerOrigin = "https://t.me";
inline constexpr std::string_view kVideoOrigin = "https://www.youtube.com";

// The date and the views are text like the rest, not parsed values, and equality compares all four
// strings exactly.
struct PublicPost {
  std::string text;
  std::string url;
  std::string date;
  std::string views;
  bool operator==(const PublicPost&) const = default;
};

struct PublicRead {
  std::string network;  // "telegram" or "youtube"
  std::string title;
  std::string audience;
  std::vector<PublicPost> posts;
  std::string source;
};

// `kind` has no default, so set it whenever a target is made. A video channel has two kinds
// because an id and a handle are different names; read_video_feed takes the id.
struct PublicTarget {
  enum class Kind : std::uint8_t { MessengerChannel, VideoChannelId, VideoHandle } kind;
  std::string value;
};

std::string normalize_public_handle(std::string_view who);
core::Result<PublicTarget, WebError> check_public_target(std::string_view network, std::string_view who);
core::Result<PublicRead, WebError> read_public_page(std::string_view network, std::string_view who,
                                                    const FetchOptions& options);
core::Result<PublicRead, WebError> read_video_feed(const FetchOptions& options, std::string_view channel_id);
core::Result<PublicRead, WebError> parse_channel_preview(std::string_view html, std::string_view handle);
// Must stand any valid UTF-8, not just a feed, and return no more than 15 posts: the fuzzer aborts
// on more.
core::Result<PublicRead, WebError> parse_video_feed(std::string_view text, std::string_view channel_id);
std::optional<std::string> find_video_channel_id(std::string_view text);

// White space runs to one space, control characters dropped, at most `cap` characters kept.
std::string clean_text(std::string_view text, std::size_t cap);
std::string unescape_basic_entities(std::string_view text);
std::optional<std::string> text_between(std::string_view text, std::string_view start, std::string_view end);
std::optional<std::string> tag_attribute(std::string_view text, std::string_view tag_start, std::string_view name);

}  // namespace webread

// Stands before the description of PublicRead, whose posts use it, and outside webread, since a
// pjson template can't be specialised from inside that namespace.
template <>
struct pjson::Describe<webread::PublicPost> {
  using T = webread::PublicPost;
  static constexpr auto desc =
      pjson::record<T>("PublicPost", pjson::Unknown::Skip, pjson::fld<&T::text>("text"), pjson::fld<&T::url>("url"),
                       pjson::fld<&T::date>("date"), pjson::fld<&T::views>("views"));
};

template <>
struct pjson::Describe<webread::PublicRead> {
  using T = webread::PublicRead;
  static constexpr auto desc = pjson::record<T>(
      "PublicRead", pjson::Unknown::Skip, pjson::fld<&T::network>("network"), pjson::fld<&T::title>("title"),
      pjson::fld<&T::audience>("audience"), pjson::fld<&T::posts>("posts"), pjson::fld<&T::source>("source"));
};
