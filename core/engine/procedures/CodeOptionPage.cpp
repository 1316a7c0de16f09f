#include "core/engine/procedures/CodeOptionPage.h"

#include <algorithm>

namespace isp {

namespace {

constexpr std::uint8_t kDescriptors[] = {
    // Device: USB 2.0, class per interface, EP0 8 bytes, 5EA1:7800, release 1.00, strings 1/2/0, 1 configuration.
    0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x08, 0xA1, 0x5E, 0x00, 0x78, 0x00, 0x01, 0x01, 0x02, 0x00, 0x01,
    // Configuration: 34 bytes in all, 1 interface, bus powered, 100 mA.
    0x09, 0x02, 0x22, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32,
    // Interface 0: HID, no subclass, no protocol, 1 endpoint.
    0x09, 0x04, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00,
    // HID 1.11, one report descriptor of 0x22 bytes.
    0x09, 0x21, 0x11, 0x01, 0x00, 0x01, 0x22, 0x22, 0x00,
    // Endpoint 1 IN, interrupt, 8 bytes, 10 ms.
    0x07, 0x05, 0x81, 0x03, 0x08, 0x00, 0x0A,
};

std::array<std::uint8_t, kCodeOptionPageBytes> makePage() {
    std::array<std::uint8_t, kCodeOptionPageBytes> page{};
    page.fill(0xFF);
    std::copy(std::begin(kDescriptors), std::end(kDescriptors), page.begin());
    return page;
}

}  // namespace

const std::array<std::uint8_t, kCodeOptionPageBytes>& codeOptionPageTemplate() {
    static const std::array<std::uint8_t, kCodeOptionPageBytes> page = makePage();
    return page;
}

}  // namespace isp
