#pragma once
// Where image work runs, as far as the gate before metered work asks: the image engines
// (context/localai/image_engines.hpp) answer it for the person's routes.

#include <span>

#include "imageai/engine.hpp"

namespace studio {

class ImageWorkPlace {
 public:
  virtual ~ImageWorkPlace() = default;
  // Whether one of the listed tasks is routed to an engine off this PC (a cloud engine, or Local
  // AI or ComfyUI on another machine); such work is metered.
  virtual bool runs_off_pc(std::span<const imageai::ImageTask> tasks) const = 0;
};

}  // namespace studio
