/*
 * Turns a device change into its log word, "unknown" for a value outside the enumeration.
 */
#include "core/link/DeviceMonitor.h"

namespace isp {

const char* deviceChangeName(DeviceChange change) {
    switch (change) {
        case DeviceChange::Arrival: return "arrival";
        case DeviceChange::Removal: return "removal";
    }
    return "unknown";
}

}  // namespace isp
