/*
 * Declares functions that the command table binds to the app's state and the caller's arguments.
 * The start functions return once the job is accepted, so a returned id does not mean that the
 * work succeeded. An attempt is addressed by its session id together with its number, which the
 * session view supplies.
 */
#pragma once
// The photo studio's commands: the start of a photo, a carousel and a remake job (each replies with
// the job id at once and reports through "photo-studio-progress"), the engine's status, and the
// brand's photo sessions with their attempts and the export of an attempt's picture.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context/localai/image_engines.hpp"
#include "context/photo/photo_jobs.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "records/photo.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

// Without refined the prompt step is told false. The request is taken by value because the
// detached task keeps it.
core::Result<std::string, CommandError> photo_studio_start(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                                           ImageEngines& engines, PhotoJobs& jobs,
                                                           PhotoRequest request, std::optional<bool> refined);
// The whole carousel is one job with one id, whatever the number of pictures.
core::Result<std::string, CommandError> photo_studio_start_carousel(AppHandle& app, workspace::Workspace& ws,
                                                                    Secrets& secrets, ImageEngines& engines,
                                                                    PhotoJobs& jobs, CarouselRequest request,
                                                                    std::optional<bool> refined);
// An invalid request is refused at once, before any job exists.
core::Result<std::string, CommandError> photo_remake_start(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                                           ImageEngines& engines, PhotoJobs& jobs, Remake request);
// Fails when no engine answers; a missing brand colour is no error.
core::Result<StudioStatus, CommandError> photo_studio_status(workspace::Workspace& ws, Secrets& secrets,
                                                             ImageEngines& engines);
core::Result<std::vector<PhotoSession>, CommandError> photo_sessions_list(workspace::Workspace& ws);
core::Result<PhotoSessionView, CommandError> photo_session_read(workspace::Workspace& ws,
                                                                const std::string& session_id);
// Fails with the unknown-session error also when the attempt exists but has no picture.
core::Result<void, CommandError> photo_output_save(workspace::Workspace& ws, const AbsolutePath& dest,
                                                   const std::string& session_id, std::uint32_t attempt);
// Feedback over 500 characters is refused before anything is stored. An error can also come after
// the verdict was stored, from the learning that follows.
core::Result<void, CommandError> photo_attempt_outcome(AppHandle& app, workspace::Workspace& ws,
                                                       const std::string& session_id, std::uint32_t attempt,
                                                       const std::string& outcome, const std::string& feedback);

void register_photo_studio_commands(CommandTable& t);

}  // namespace studio
