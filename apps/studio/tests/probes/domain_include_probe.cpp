// Compiled as a file of one command domain (its include root and the components its cmake file
// names), including the one component header the build gives (STUDIO_PROBE_HEADER). It compiles
// only where the domain names that component (cmake/tests/domain_probes.cmake).
#include STUDIO_PROBE_HEADER
