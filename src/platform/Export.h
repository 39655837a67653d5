#pragma once

// Marks the classes and functions that liborvexmail exports to its host.
// Everything else stays hidden (the library is built with -fvisibility=hidden).
#if defined(ORVEX_BUILDING_LIBRARY)
#define ORVEX_EXPORT __attribute__((visibility("default")))
#else
#define ORVEX_EXPORT
#endif
