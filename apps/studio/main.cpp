// pelmora_studio: the desktop program.
#include "lib/app_run.hpp"

namespace studio {
const platform::PackedFileTable& packed_front_end();
}

int main(int argc, char** argv) { return studio::run_studio(argc, argv, studio::packed_front_end()); }
