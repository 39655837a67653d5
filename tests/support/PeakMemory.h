#pragma once

#include <QtGlobal>

#if defined(__SANITIZE_ADDRESS__)
#define ORVEX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVEX_ADDRESS_SANITIZER 1
#endif
#endif

// The resident memory of the test process, for tests of how much memory a flow needs:
// restart the peak, run the flow, then compare the peak with what was resident before.
namespace peakmemory {

// A "Vm...:" figure of /proc/self/status in bytes ("VmRSS" now, "VmHWM" the peak); -1 when
// there is none.
qint64 statusBytes(const char* name);
// Starts a new peak of the resident memory from what the process holds now; false when
// the system does not allow it.
bool restart();

} // namespace peakmemory
