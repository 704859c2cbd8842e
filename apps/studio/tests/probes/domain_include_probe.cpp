// Compiled as a file of one domain (its include root and the components its cmake file names),
// including the one header the build gives (STUDIO_PROBE_HEADER): a component's header for a command
// domain, a context/ header for a context domain. It compiles only where the domain names that
// component or that lower domain (cmake/tests/domain_probes.cmake).
#include STUDIO_PROBE_HEADER
