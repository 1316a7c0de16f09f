// Factory of the simulated device from a text such as "ZT32A05" or
// "ZT8A01:variant=1,fail-write=120". The keys are documented in
// docs/simulated-device.md.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace isp {
class Clock;
class HidBackend;
}

namespace isp::sim {

class SimBackend;

// Null on a malformed text; *error then says what is wrong.
std::unique_ptr<SimBackend> createFromSpec(std::string_view spec, Clock& clock, std::string* error);

}  // namespace isp::sim
