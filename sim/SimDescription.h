// Factory of the simulated device from a text such as "ZT32A05" or
// "ZT8A01:variant=1,fail-write=120". Several devices are joined with '+'
// ("ZT8A01+ZT8A01:variant=1"). The keys are documented in
// docs/simulated-device.md.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Result.h"

namespace isp {
class Clock;
class HidBackend;
}

namespace isp::sim {

class SimBackend;
struct SimDeviceConfig;

// InvalidInput, saying what is wrong, on a malformed text.
Result<std::unique_ptr<SimBackend>> createFromDescription(std::string_view description, Clock& clock);

// The device configurations a text describes, one per '+'-separated part;
// InvalidInput, saying what is wrong, on a malformed text.
Result<std::vector<SimDeviceConfig>> parseDescription(std::string_view description);

}  // namespace isp::sim
