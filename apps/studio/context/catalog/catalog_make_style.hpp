#pragma once
// The picture of a post or story in the run's backdrop style: the product's first photo set on a
// backdrop that an image engine draws from the style's description, with the style's seed for the
// product. A story's backdrop is grown from the post backdrop of the same style and seed when that
// one was drawn before.

#include <cstdint>
#include <string_view>

#include "context/catalog/catalog_make_plan.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "records/photo.hpp"
#include "workspace/catalog.hpp"

namespace studio {

struct StylePicture {
  std::string_view kind;         // the base kind: "post" or "story"
  std::string_view first_photo;  // the product's first photo, relative to the folder it lies in
  std::uint64_t position = 0;    // the product's place in the run
  const workspace::Product& product;
  const MakeBackdrop& style;
  bool with_logo = false;  // false before a template fill, true for a finished picture
};

// The stored photo attempt. "catalog.stopped" when the job is canceled (nothing is touched then),
// "auth.brand_unavailable" for a brand scope that cannot be built, the engine's and the photo
// work's errors unchanged, "app.unknown" when the picture work ends without a result.
core::Result<PhotoOutcome, CommandError> make_style_picture(AppHandle& app, const MakeJob& job, const StylePicture& in);

}  // namespace studio
