// What the device-monitor tests share: readable gtest output for events and a
// look at a monitor's descriptor that never waits (header-only; the tests
// link core_link anyway).
#pragma once

#include <poll.h>

#include <ostream>

#include "core/link/DeviceMonitor.h"

namespace isp {

inline void PrintTo(const DeviceEvent& e, std::ostream* os) {
    *os << deviceChangeName(e.change) << " " << e.device;
}

}  // namespace isp

namespace isp::test {

// True when `fd` is readable right now (a zero-timeout poll).
inline bool readableNow(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

}  // namespace isp::test
