// Linux HID backend: enumerates hidraw nodes through udev/sysfs, reads each
// node's report descriptor to learn its feature report length and ID, and
// does feature transfers through hidapi's hidraw backend.
#pragma once

#include <memory>

#include "engine/HidBackend.h"

namespace isp {

std::unique_ptr<HidBackend> makeHidrawBackend();

}  // namespace isp
