// pelmora_studio: the desktop program.
#include "shell/app_context.hpp"
#include "shell/app_run.hpp"
#include "platform/updater.hpp"

namespace studio {
const platform::PackedFileTable& packed_front_end();
}

int main(int argc, char** argv) {
  // A newer version installed by the self-update runs in place of this one.
  platform::exec_newer_installed(argc, argv, studio::kVersion);
  studio::run_studio(argc, argv, studio::packed_front_end());
}
