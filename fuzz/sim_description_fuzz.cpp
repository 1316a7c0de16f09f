// The simulated-device description text, on any bytes: a malformed text is
// refused as a whole with a message, a good one builds the devices it names.
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/base/Clock.h"
#include "fuzz/FuzzSupport.h"
#include "sim/SimBackend.h"
#include "sim/SimDescription.h"
#include "sim/SimDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace isp;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto configs = sim::parseDescription(text);
    VirtualClock clock;
    const auto backend = sim::createFromDescription(text, clock);
    fuzz::check(configs.has_value() == backend.has_value(), "parsing and building disagree");
    if (!configs) {
        fuzz::check(configs.error().code == ErrorCode::InvalidInput && !configs.error().message.empty(),
                    "a refusal without its reason");
        return 0;
    }
    fuzz::check((*backend)->deviceCount() == configs->size(), "not one device per description part");
    return 0;
}
