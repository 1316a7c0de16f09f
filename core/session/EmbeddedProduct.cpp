#include "core/session/EmbeddedProduct.h"

#include "core/base/MessageSink.h"
#include "core/chips/ChipTable.h"
#include "core/image/FirmwareImage.h"
#include "core/product/EmbeddedItems.h"
#include "core/session/Inputs.h"

namespace isp::session {

// The package is given the member store_, not the parameter, which has been moved from by then.
// store_ is declared first, so it exists before the package and is destroyed after it.
EmbeddedProduct::EmbeddedProduct(FirmwareImage& image, MessageSink& messages, config::DeviceVersionStore store,
                                 std::filesystem::path tempRoot)
    : store_(std::move(store)),
      package_(std::make_unique<config::EmbeddedPackage>(image, messages, store_, std::move(tempRoot))) {}

Result<std::unique_ptr<EmbeddedProduct>> EmbeddedProduct::openSelf(FirmwareImage& image, MessageSink& messages) {
    const Result<config::EmbeddedItems> items = config::EmbeddedItems::readSelf();
    if (!items) {
        // Only NotFound is reworded for the user; other errors pass on with their own code and
        // message.
        if (items.error().code == ErrorCode::NotFound) return fail(ErrorCode::NotFound, "this program carries no product");
        return std::unexpected(items.error());
    }
    return open(*items, image, messages, config::DeviceVersionStore::forThisProgram());
}

Result<std::unique_ptr<EmbeddedProduct>> EmbeddedProduct::open(const config::EmbeddedItems& items,
                                                               FirmwareImage& image, MessageSink& messages,
                                                               config::DeviceVersionStore store,
                                                               std::filesystem::path tempRoot,
                                                               const EmbeddedProduct* unpackedBy) {
    std::unique_ptr<EmbeddedProduct> product(new EmbeddedProduct(image, messages, std::move(store), std::move(tempRoot)));
    config::EmbeddedPackage& package = *product->package_;
    const config::EmbeddedPackage* shared = unpackedBy ? unpackedBy->package_.get() : nullptr;
    if (Status read = package.ReadEmbeddedPackage(items, shared); !read) {
        // Embedded mode is off: the caller works as a plain program, so this
        // reads as "no product", with the reason for whoever shows it.
        return fail(ErrorCode::NotFound,
                    "the product embedded in this program is not used (" + read.error().message + ")");
    }
    const config::FirmwareSelection& selection = package.selection();
    const bool lists = !selection.specialPidList().empty() || !selection.versionList().empty();
    if (!package.hasFirmware() && !lists) return fail(ErrorCode::InvalidInput, "the product carries no firmware");
    if (image.codeSecurity < 0 || image.codeSecurity > 3) {
        return fail(ErrorCode::InvalidInput,
                    "the product's code security level " + std::to_string(image.codeSecurity) + " is not 0, 1, 2 or 3");
    }
    if (selection.specialPidList().empty() && !findChipByName(image.chipName)) {
        return fail(ErrorCode::InvalidInput, "the product names an unknown chip model \"" + image.chipName + "\"");
    }
    product->codeSecurity_ = image.codeSecurity;
    return product;
}

std::string EmbeddedProduct::bootCommand() const {
    return isBootCommand(ui().checkDeviceCmd) ? ui().checkDeviceCmd : std::string();
}

}  // namespace isp::session
