#pragma once
// libvips behind our seam: started once with its operation cache off and untrusted loaders blocked,
// its images held by an owning pointer, its error text taken per call.

#include <vips/vips.h>

#include <memory>
#include <string>

namespace media::vips {

// Starts libvips once (thread-safe); false when it cannot start.
bool ensure_started();

struct Unref {
  void operator()(VipsImage* p) const noexcept {
    if (p) g_object_unref(p);
  }
};
using ImagePtr = std::unique_ptr<VipsImage, Unref>;

// The codec's text of the last failure on this call, cleared afterwards; `fallback` when empty.
std::string take_error(const char* fallback);

}  // namespace media::vips
