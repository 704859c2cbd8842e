#pragma once
// The photo work of the studio, all blocking: the first attempt of a photo session (cut-out,
// backdrop, composition, logo), the slides of a carousel on one backdrop, and a remake of an
// attempt that changes one thing. Files go to the session's project folder under the workspace;
// nothing written is removed after a failure, and rows are written only once every file exists.

#include <cstdint>
#include <string_view>

#include "context/localai/image_engines.hpp"
#include "context/photo/photo_steps.hpp"
#include "core/result.hpp"
#include "imageai/engine.hpp"
#include "lib/codec.hpp"
#include "media/grant.hpp"
#include "records/photo.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// What every photo work is given: the workspace, the brand, the job's engine, the engine choice
// (the model a backdrop is drawn with) and where progress goes (none: no events).
struct PhotoWork {
  const workspace::Workspace& ws;
  std::string_view scope_key;
  imageai::ImageEngine& engine;
  const ImageEngines& engines;
  const ProgressSink* progress = nullptr;
};

// The allowed folder the photos are read from: an active allowed folder that exists.
core::Result<media::GrantedFolder, CommandError> granted_photo_folder(const workspace::Workspace& ws,
                                                                      std::string_view folder);

// The first attempt of a new session; the logo is stamped when `stamp_logo`.
core::Result<PhotoOutcome, CommandError> make_photo_attempt(const PhotoWork& work, const PhotoRequest& request,
                                                            bool stamp_logo);
// With progress and the logo: the photo studio's job.
core::Result<PhotoOutcome, CommandError> run_photo_attempt(const workspace::Workspace& ws, std::string_view scope_key,
                                                           imageai::ImageEngine& engine, const ImageEngines& engines,
                                                           const PhotoRequest& request, const ProgressSink& progress);
// Without progress, with the logo.
core::Result<PhotoOutcome, CommandError> make_backdrop_attempt(const workspace::Workspace& ws,
                                                               std::string_view scope_key,
                                                               imageai::ImageEngine& engine,
                                                               const ImageEngines& engines,
                                                               const PhotoRequest& request);
// Without progress, the logo by the caller's choice.
core::Result<PhotoOutcome, CommandError> make_backdrop_picture(const workspace::Workspace& ws,
                                                               std::string_view scope_key,
                                                               imageai::ImageEngine& engine,
                                                               const ImageEngines& engines,
                                                               const PhotoRequest& request, bool stamp_logo);

// The slides of a carousel, each stamped with the logo.
core::Result<CarouselOutcome, CommandError> make_carousel_photos(const PhotoWork& work,
                                                                 const CarouselRequest& request);
core::Result<CarouselOutcome, CommandError> run_carousel_attempt(const workspace::Workspace& ws,
                                                                 std::string_view scope_key,
                                                                 imageai::ImageEngine& engine,
                                                                 const ImageEngines& engines,
                                                                 const CarouselRequest& request,
                                                                 const ProgressSink& progress);
core::Result<CarouselOutcome, CommandError> make_carousel_attempt(const workspace::Workspace& ws,
                                                                  std::string_view scope_key,
                                                                  imageai::ImageEngine& engine,
                                                                  const ImageEngines& engines,
                                                                  const CarouselRequest& request);

inline constexpr std::size_t kMaxRemakeMarks = 12;
inline constexpr std::size_t kMaxRemakePromptChars = 1200;
// Whether the request may be remade (marks, placement, lengths, strength, the kind's members).
bool validate_remake(const Remake& remake);
// A new attempt of the session from attempt `from`.
core::Result<PhotoOutcome, CommandError> remake_photo_attempt(const PhotoWork& work, const Remake& remake);
inline core::Result<PhotoOutcome, CommandError> run_remake_attempt(const PhotoWork& work, const Remake& remake) {
  return remake_photo_attempt(work, remake);
}

}  // namespace studio
