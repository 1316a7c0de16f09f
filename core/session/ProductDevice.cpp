/*
 * Builds a DeviceSearch from the image's chip, the typed identity and the product's settings, and
 * runs it on the caller's transport.
 */
#include "core/session/ProductDevice.h"

#include "core/chips/ChipTable.h"
#include "core/image/FirmwareImage.h"
#include "core/link/HidTransport.h"
#include "core/session/EmbeddedProduct.h"
#include "core/session/Inputs.h"

namespace isp::session {

Result<TargetDevice> findProductDevice(HidTransport& transport, EmbeddedProduct& product, const FirmwareImage& image,
                                       std::string_view vidText, std::string_view pidText) {
    DeviceSearch search;
    // An unknown chip name falls back to row 0, so the report length and the search still have a
    // row to work with.
    search.chipRow = chipRowOf(image.chipName).value_or(0);
    transport.set_report_length(initialChipRow(search.chipRow).report_length);
    const Result<std::optional<UsbIdentity>> identity = parseIdentity(vidText, pidText);
    if (identity) search.identity = *identity;
    search.checkProductString = product.ui().checkProductString;
    search.productString = product.ui().productString;
    search.checkBootLoaderId = product.ui().checkBootLoaderId;
    search.product = &product.selection();
    return FindTargetDevice(transport, search);
}

}  // namespace isp::session
