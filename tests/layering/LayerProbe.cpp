// Compiled with the include paths of one layer of the library: it includes the one header
// named by ORVEX_PROBE_HEADER, to show whether that layer may use it.
#include ORVEX_PROBE_HEADER
