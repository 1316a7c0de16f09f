// Factory of the simulated device from a text such as "ZT32A05" or
// "ZT8A01:variant=1,fail-write=120". Several devices are joined with '+'
// ("ZT8A01+ZT8A01:variant=1"). The keys are documented in
// docs/simulated-device.md.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace isp {
class Clock;
class HidBackend;
}

namespace isp::sim {

class SimBackend;
struct SimDeviceConfig;

// Null on a malformed text; *error (when not null) then says what is wrong.
std::unique_ptr<SimBackend> createFromDescription(std::string_view description, Clock& clock, std::string* error);

// The device configurations a text describes, one per '+'-separated part;
// nullopt on a malformed text, with *error saying what is wrong.
std::optional<std::vector<SimDeviceConfig>> parseDescription(std::string_view description, std::string* error);

}  // namespace isp::sim
