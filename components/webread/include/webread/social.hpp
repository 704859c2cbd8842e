#pragma once
// The social and messaging networks whose account links the studio recognises, compiled in from
// social-networks.json: a link to an account becomes its network, handle and address.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/url.hpp"
#include "json/describe.hpp"

namespace webread {

struct Network {
  std::string id;
  std::string label_fa;
  std::vector<std::string> hosts;
  std::string handle;  // "first", "phone", "youtube" or "after"
  std::vector<std::string> after;
  std::vector<std::string> reserved;
  std::string public_read;  // "none", "feed" or "t_me_s"
  bool at = false;
};

struct SocialLink {
  std::string network;
  std::string label_fa;
  std::string handle;
  std::string url;
  std::string public_read;
  bool operator==(const SocialLink&) const = default;
};

// The directory in document order, parsed once.
const std::vector<Network>& social_networks();

// The account link an address is, or none.
std::optional<SocialLink> detect_social_link(const core::Url& url);

// The handle as shown: "@" and the name on networks that show it so, else unchanged.
std::string display_handle(std::string_view network, std::string_view handle);

}  // namespace webread

template <>
struct pjson::Describe<webread::Network> {
  using T = webread::Network;
  static constexpr auto desc = pjson::record<T>(
      "Network", pjson::Unknown::Skip, pjson::fld<&T::id>("id"), pjson::fld<&T::label_fa>("label_fa"),
      pjson::fld<&T::hosts>("hosts"), pjson::fld<&T::handle>("handle"), pjson::fld<&T::after>("after", pjson::defaulted),
      pjson::fld<&T::reserved>("reserved", pjson::defaulted), pjson::fld<&T::public_read>("public_read"),
      pjson::fld<&T::at>("at", pjson::defaulted));
};

template <>
struct pjson::Describe<webread::SocialLink> {
  using T = webread::SocialLink;
  static constexpr auto desc = pjson::record<T>(
      "SocialLink", pjson::Unknown::Skip, pjson::fld<&T::network>("network"), pjson::fld<&T::label_fa>("label_fa"),
      pjson::fld<&T::handle>("handle"), pjson::fld<&T::url>("url"), pjson::fld<&T::public_read>("public_read"));
};
