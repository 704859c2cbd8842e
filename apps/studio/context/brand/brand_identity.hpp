#pragma once
// The brand identity: how a brand marks the pictures the studio makes for it (colours, contact
// lines, whether and where its logo is stamped), kept per brand scope in the settings, with the
// logo as "logo.png" in the workspace's identity folder. The module reads and writes the record,
// reads, decodes and stores logos, answers where the logo sits on a canvas and stamps it on
// produced pictures. Also the brand kit's colours, which fall back to the identity's.
//
// Every function takes the brand scope key as the brand's identity; none reads the selected brand.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/common/cloud_context.hpp"
#include "core/result.hpp"
#include "json/engine.hpp"
#include "lib/codec.hpp"
#include "media/canvas.hpp"
#include "media/geometry.hpp"
#include "media/image.hpp"
#include "media/logo.hpp"
#include "workspace/workspace.hpp"

namespace studio {

struct BrandContact {
  std::string phone;
  std::string address;
  std::string website;
  friend bool operator==(const BrandContact&, const BrandContact&) = default;
};

struct BrandIdentity {
  std::vector<std::string> colors;
  media::LogoPlacement placement{media::Corner::BottomRight, 18, 4};
  bool enabled = false;
  bool is_test = false;
  BrandContact contact;
  friend bool operator==(const BrandIdentity&, const BrandIdentity&) = default;
};

// The identity with the full path of its logo file, null when there is none.
struct BrandIdentityView {
  std::vector<std::string> colors;
  media::LogoPlacement placement;
  bool enabled = false;
  bool is_test = false;
  BrandContact contact;
  std::optional<std::string> logo;
};

// The brand kit kept by the template commands: the cloud's revision and its colours.
struct BrandKit {
  std::uint64_t revision = 0;
  std::vector<std::string> colors;
  friend bool operator==(const BrandKit&, const BrandKit&) = default;
};

inline constexpr std::uint64_t kMaxLogoFileBytes = 8388608;
inline constexpr std::uint32_t kLogoSide = 1024;

// The first 16 hex characters of the SHA-256 of the scope key.
std::string identity_key(std::string_view scope_key);
// "brand_identity:" + identity key.
std::string identity_setting_key(std::string_view scope_key);
std::filesystem::path identity_folder(const workspace::Workspace& ws, std::string_view scope_key);
std::filesystem::path identity_logo_path(const workspace::Workspace& ws, std::string_view scope_key);

// The stored identity; none when unset, null or unreadable.
std::optional<BrandIdentity> read_brand_identity(const workspace::Workspace& ws, std::string_view scope_key);
core::Result<void, CommandError> write_brand_identity(const workspace::Workspace& ws, std::string_view scope_key,
                                                      const BrandIdentity& identity);
// The stored identity or the default, with the logo's path when logo.png is a regular file.
BrandIdentityView brand_identity_view(const workspace::Workspace& ws, std::string_view scope_key);
std::vector<std::string> identity_colors(const workspace::Workspace& ws, std::string_view scope_key);
BrandContact identity_contact(const workspace::Workspace& ws, std::string_view scope_key);
bool identity_logo_exists(const workspace::Workspace& ws, std::string_view scope_key);

// "#" and six hexadecimal digits of either case.
bool is_hex_color(std::string_view text) noexcept;
// Phone at most 60 characters, address 300, website 200, no control character but the line feed.
bool is_valid_brand_contact(const BrandContact& contact);
// Keeps the first three candidates that, trimmed and lower-cased, are hex colours, as the
// identity's colours (creating the record): "identity.invalid" when none is.
core::Result<void, CommandError> set_identity_colors(const workspace::Workspace& ws, std::string_view scope_key,
                                                     const std::vector<std::string>& candidates);

// A logo file (png, jpg, jpeg, webp or svg by its extension, no symbolic link, at most 8 MiB)
// decoded: "identity.logo_invalid", or the media code of an SVG that is too large or does not render.
core::Result<media::Image, CommandError> load_logo_file(const std::filesystem::path& path);
// Logo bytes as RGBA at most 1024 pixels wide (an SVG drawing: 1024 on its longer side).
core::Result<media::Image, CommandError> decode_logo_image(std::string_view bytes, std::string_view extension);
// Writes the picture as the scope's logo.png through a temporary file.
core::Result<void, CommandError> save_identity_logo(const workspace::Workspace& ws, std::string_view scope_key,
                                                    const media::Image& logo);
// Stores the logo and enables the identity (one made for it is placed "auto").
core::Result<void, CommandError> set_identity_logo(const workspace::Workspace& ws, std::string_view scope_key,
                                                   const media::Image& logo);
// The sample identity with its ring logo; "identity.invalid" over a real identity.
core::Result<void, CommandError> make_test_identity(const workspace::Workspace& ws, std::string_view scope_key);

// Where the logo would sit on a width × height canvas; none without an enabled identity or a
// readable logo.
std::optional<media::PixelRect> identity_logo_rect(const workspace::Workspace& ws, std::string_view scope_key,
                                                   std::uint32_t width, std::uint32_t height);
// Stamps the logo on a produced picture: a new JPEG beside it replaces it (the input file is
// deleted). Unchanged without an enabled identity or a logo. `auto_to_bottom_right` turns the
// automatic corner into the bottom right one.
core::Result<media::Rendered, CommandError> stamp_brand_logo(const workspace::Workspace& ws, std::string_view scope_key,
                                                             const media::Rendered& picture, bool auto_to_bottom_right);

// "brand_kit:" + the brand's scope key.
std::string brand_kit_key(const CloudContext& ctx);
// The kit's colours, else the identity's, else none.
std::vector<std::string> brand_kit_colors(const workspace::Workspace& ws, const CloudContext& ctx);

}  // namespace studio

template <>
struct pjson::DescribeEnum<media::Corner> {
  static constexpr auto desc =
      pjson::enumeration<media::Corner>("Corner", "top_left", "top_right", "bottom_left", "bottom_right", "auto");
};

template <>
struct pjson::Describe<media::LogoPlacement> {
  using R = media::LogoPlacement;
  static constexpr auto desc =
      pjson::record<R>("LogoPlacement", pjson::Unknown::Skip, pjson::fld<&R::corner>("corner"),
                       pjson::fld<&R::width_pct>("width_pct"), pjson::fld<&R::margin_pct>("margin_pct"));
};

template <>
struct pjson::Describe<studio::BrandContact> {
  using R = studio::BrandContact;
  static constexpr auto desc = pjson::record<R>(
      "BrandContact", pjson::Unknown::Skip, pjson::fld<&R::phone>("phone", pjson::defaulted),
      pjson::fld<&R::address>("address", pjson::defaulted), pjson::fld<&R::website>("website", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::BrandIdentity> {
  using R = studio::BrandIdentity;
  static constexpr auto desc = pjson::record<R>(
      "BrandIdentity", pjson::Unknown::Skip, pjson::fld<&R::colors>("colors"), pjson::fld<&R::placement>("placement"),
      pjson::fld<&R::enabled>("enabled"), pjson::fld<&R::is_test>("is_test"),
      pjson::fld<&R::contact>("contact", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::BrandIdentityView> {
  using R = studio::BrandIdentityView;
  static constexpr auto desc = pjson::record<R>(
      "BrandIdentityView", pjson::Unknown::Skip, pjson::fld<&R::colors>("colors"),
      pjson::fld<&R::placement>("placement"), pjson::fld<&R::enabled>("enabled"), pjson::fld<&R::is_test>("is_test"),
      pjson::fld<&R::contact>("contact"), pjson::fld<&R::logo>("logo", pjson::optional));
};

template <>
struct pjson::Describe<studio::BrandKit> {
  using R = studio::BrandKit;
  static constexpr auto desc = pjson::record<R>("BrandKit", pjson::Unknown::Skip, pjson::fld<&R::revision>("revision"),
                                                pjson::fld<&R::colors>("colors"));
};
