// The device search of a product's updater window, outside a run: after a
// device arrival or removal and for the device info. The same search as the
// Start sequence's: the product's firmware lists, its VID/PID inputs, the
// chip's boot-loader identity.
#pragma once

#include <string_view>

#include "core/base/Result.h"
#include "core/session/FindTargetDevice.h"

namespace isp {
class FirmwareImage;
class HidTransport;
}  // namespace isp

namespace isp::session {

class EmbeddedProduct;

// Sets the report length of the image's chip and runs FindTargetDevice with
// the product's settings; `vidText` and `pidText` are the VID/PID inputs
// (hex digits; when they do not read as an identity, only the boot-loader
// identity is searched).
Result<TargetDevice> findProductDevice(HidTransport& transport, EmbeddedProduct& product, const FirmwareImage& image,
                                       std::string_view vidText, std::string_view pidText);

}  // namespace isp::session
