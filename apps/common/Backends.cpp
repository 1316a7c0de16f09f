#include "apps/common/Backends.h"

#include "platform/linux/HidrawBackend.h"
#include "sim/SimBackend.h"
#include "sim/SimDescription.h"

namespace isp::apps {

std::unique_ptr<HidBackend> openBackend(const std::string& simulate, Clock& clock, std::string& error) {
    if (simulate.empty()) return makeHidrawBackend();
    return sim::createFromDescription(simulate, clock, &error);
}

}  // namespace isp::apps
