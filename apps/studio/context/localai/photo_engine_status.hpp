#pragma once
// The photo engine's entry of the machine snapshot: whether the engine is on this PC with the
// version the studio is pinned to, written as {"state": "ready" | "missing" | "wrong_version", ...}.

#include "capability/probe.hpp"
#include "lumara/engine.hpp"

namespace studio {

using capability::EngineMissing;
using capability::EngineReady;
using capability::EngineWrongVersion;
using EngineStatus = capability::EngineState;

// Looks for the engine in its usual places (no configured path); never fails.
EngineStatus photo_engine_status();
// The same over the given places and limits.
EngineStatus photo_engine_status(const lumara::EngineSearch& search, const lumara::EngineLimits& limits = {});

}  // namespace studio
