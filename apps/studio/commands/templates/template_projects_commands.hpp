/*
 * Declares handlers for the template project commands and the function that registers them. Each
 * handler takes the shared services it needs by reference, then the caller's arguments, and
 * answers with a Result whose error is a CommandError. A ProjectRenders parameter marks the
 * commands that claim the project while they work; the others run without that claim.
 */
#pragma once
// The template project commands: create, list and read projects, change them (edit, undo, redo),
// bring photos in, export pictures, check that a picture is such an export, and the one-call fill.

#include <cstdint>
#include <string>
#include <vector>

#include "context/templates/template_context.hpp"
#include "context/localai/image_engines.hpp"
#include "context/templates/template_fill.hpp"
#include "context/templates/template_projects.hpp"
#include "lib/codec.hpp"
#include "models/host.hpp"

namespace studio {

// A reference parameter is the only use here, so the full type is needed just where commands are
// registered.
class CommandTable;

core::Result<TemplateProjectView, CommandError> template_project_create(workspace::Workspace& ws, const Secrets& secrets,
                                                                        const std::string& template_id);
core::Result<TemplateProjectView, CommandError> template_project(workspace::Workspace& ws, const Secrets& secrets,
                                                                 ProjectRenders& renders, const std::string& project_id);
core::Result<TemplateProjectView, CommandError> template_project_change(workspace::Workspace& ws, ProjectRenders& renders,
                                                                        const std::string& project_id,
                                                                        std::uint64_t counter, const ProjectChange& change);
core::Result<std::string, CommandError> template_project_image(workspace::Workspace& ws, const std::string& project_id,
                                                               const AbsolutePath& folder, const RelativePath& rel_path);
// network and format are neighbouring strings of the same type, so a call that swaps them still
// compiles.
core::Result<ProjectExport, CommandError> template_project_export(workspace::Workspace& ws, ProjectRenders& renders,
                                                                  const std::string& project_id, std::uint64_t counter,
                                                                  const std::string& network, const std::string& format);
core::Result<ProjectOutput, CommandError> verify_studio_output(workspace::Workspace& ws, const AbsolutePath& path);
// Gives back the export part of the fill's result, while template_project_use_made runs the same
// fill and gives back the view.
core::Result<ProjectExport, CommandError> template_fill(workspace::Workspace& ws, const Secrets& secrets,
                                                        models::RoutingHost& host, const ImageEngines& engines,
                                                        const FillRequest& request);
// Network and format are no parameters here: they are read from the photo session.
core::Result<TemplateProjectView, CommandError> template_project_use_made(workspace::Workspace& ws,
                                                                          const Secrets& secrets,
                                                                          const std::string& template_id,
                                                                          const std::string& session_id,
                                                                          std::uint32_t attempt);

void register_template_projects_commands(CommandTable& t);

}  // namespace studio
