// How a session reaches the devices: the first time it needs them, so that
// a user's input is checked before any device work. The program builds its
// backend and transport there (hidraw, or the simulated device, and a
// transfer trace); its error stops the session at Step::Devices.
#pragma once

#include <functional>

#include "core/base/Result.h"

namespace isp {
class HidTransport;
}

namespace isp::session {

using OpenDevices = std::function<Result<HidTransport*>()>;

}  // namespace isp::session
