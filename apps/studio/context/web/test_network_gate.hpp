#pragma once
// The test network file's gate: only builds made for tests (PELMORA_TEST_SEAMS) read it, so that in
// any other build nobody who starts the program can send its hosts elsewhere or make it trust a root
// of their choosing. Its own file, compiled with or without the definition.

namespace studio {

// Whether this build reads the test network file at all.
bool test_network_built();

// The file PELMORA_TEST_NETWORK names when `automation` is on and the build reads it; null otherwise.
const char* test_network_file_name(bool automation);

}  // namespace studio
