// wendle: a copy named after a Python entry of shim.json beside it runs that entry with the
// studio's ComfyUI Python.

#include "shim/launcher.hpp"

int main(int argc, char** argv) { return shim::shim_main(argc, argv); }
