#pragma once
// libvips behind our seam: started once with its operation cache off and untrusted loaders blocked,
// its images held by an owning pointer, its error text taken per call.

#include <vips/vips.h>

#include <memory>
#include <string>

#include "media/error.hpp"

namespace media::vips {

// Starts libvips once (thread-safe), loaded first with every function media calls of it (and its
// tree with it); Decode where it cannot be loaded (media/libraries.hpp) or cannot start.
MediaResult<void> ensure_started();

struct Unref {
  void operator()(VipsImage* p) const noexcept {
    if (p) g_object_unref(p);
  }
};
using ImagePtr = std::unique_ptr<VipsImage, Unref>;

// The codec's text of the last failure on this call, cleared afterwards; `fallback` when empty.
std::string take_error(const char* fallback);

}  // namespace media::vips
