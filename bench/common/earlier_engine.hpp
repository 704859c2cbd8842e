#pragma once
// The earlier engine the engine's benches put today's beside (LUMARA_EARLIER_COMMIT's, which the
// target lumara_cli_earlier builds): `built` where it is. Over small inputs (bench_run.hpp), where it
// was not built (ctest does not build it), today's engine `today` stands in for it, so that the
// bench's own code still runs; in a full run a missing engine is the bench's error.
//
// Header-only.
#include <filesystem>

#include "bench_run.hpp"

namespace bench {

inline std::filesystem::path earlier_engine(const std::filesystem::path& built, const std::filesystem::path& today) {
  return std::filesystem::exists(built) || !smoke() ? built : today;
}

}  // namespace bench
