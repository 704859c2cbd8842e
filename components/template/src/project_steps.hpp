#pragma once
// The steps of a render's engine session that the text and colour files carry out for
// project_render.cpp. Every engine failure is returned as the engine variant.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lumara/layers.hpp"
#include "lumara/session.hpp"
#include "template/checks.hpp"
#include "template/project_render.hpp"

namespace tmpl::detail {

// "type.setStyle" with the substitute family on every text layer whose font has one.
ProjectResult<void> substitute_fonts(lumara::EngineSession& session, const lumara::DocumentInfo& tree,
                                     const std::vector<FontSubstitution>& subs);

// Asks the engine for every font (after substitution) of the text layers outside the removed
// layers; FontMissing for the first it has no face of.
ProjectResult<void> check_fonts(lumara::EngineSession& session, const lumara::DocumentInfo& tree,
                                const std::vector<std::uint64_t>& removed, const std::vector<FontSubstitution>& subs);

// Writes a text slot's (non-blank) text and fits it to its place: a Persian text on a Latin-only
// font switches to the fallback family; a point text is shrunk by its first ratio; a paragraph text
// shrinks by steps to 0.6 of its size and is then shortened from the end while it does not fit.
ProjectResult<void> write_text_slot(lumara::EngineSession& session, const lumara::DocumentInfo& tree,
                                    const SlotBinding& binding, const Slot& slot, const std::string& text,
                                    const std::vector<FontSubstitution>& subs, std::uint64_t canvas_width,
                                    std::uint64_t canvas_height);

// Gives each recolour layer whose palette key the recipe sets the brand colour at the design
// colour's luminance: a fill layer's colour, or a colour overlay on the selected layer.
ProjectResult<void> recolour_layers(lumara::EngineSession& session, const std::vector<RecolorTarget>& targets,
                                    const std::map<std::string, std::string>& palette, const DesignColours& colours);

inline ProjectError engine_error(lumara::EngineError e) { return ProjectError::from_engine(std::move(e)); }

}  // namespace tmpl::detail
