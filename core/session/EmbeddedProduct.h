// A product's updater running the product embedded in its own program file
// (built by isptool-pack): the firmware, chip, code security, default
// password and IDs, and the settings package with its UI settings and
// firmware lists, read once and kept while the program runs.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/base/Result.h"
#include "core/product/DeviceVersionStore.h"
#include "core/product/EmbeddedPackage.h"

namespace isp {
class FirmwareImage;
class MessageSink;
}  // namespace isp

namespace isp::config {
class EmbeddedItems;
}

namespace isp::session {

class EmbeddedProduct {
public:
    // Reads this program's own items into `image` and unpacks and reads the
    // settings package. NotFound when the program carries no product, and
    // when its firmware is too large for its chip: that switches embedded
    // mode off, and the program works as a plain one, as without a product
    // (the message says so, with the firmware's size and the chip's limit;
    // nothing is copied into `image` and nothing unpacked). BadFormat or Io
    // when its items are damaged or unreadable; InvalidInput for a product
    // that cannot work (no firmware at all, a code security level outside
    // 0..3, an unknown chip without a special-PID list to choose one). A
    // settings package that cannot be unpacked is no failure: the product
    // goes on with the built-in settings, and `messages` gets a note saying
    // so (EmbeddedPackage).
    static Result<std::unique_ptr<EmbeddedProduct>> openSelf(FirmwareImage& image, MessageSink& messages);
    // The same from items read elsewhere, with the device-version store and
    // the folder the package is unpacked in given. With `unpackedBy`, a
    // product opened from the same items that outlives this one, its
    // unpacked settings are read rather than unpacked again.
    static Result<std::unique_ptr<EmbeddedProduct>> open(const config::EmbeddedItems& items, FirmwareImage& image,
                                                         MessageSink& messages, config::DeviceVersionStore store,
                                                         std::filesystem::path tempRoot = {},
                                                         const EmbeddedProduct* unpackedBy = nullptr);

    EmbeddedProduct(const EmbeddedProduct&) = delete;
    EmbeddedProduct& operator=(const EmbeddedProduct&) = delete;

    config::EmbeddedPackage& package() { return *package_; }
    const config::EmbeddedPackage& package() const { return *package_; }
    const config::UiSettings& ui() const { return package_->ui(); }
    config::FirmwareSelection& selection() { return package_->selection(); }
    bool hasSpecialPid() const { return !package_->selection().specialPidList().empty(); }
    bool hasVersionList() const { return !package_->selection().versionList().empty(); }
    // Where the device version of a device running its firmware is kept.
    const config::DeviceVersionStore& deviceVersionStore() const { return store_; }

    // What a run uses unless the user gives its own.
    const std::string& password() const { return package_->password(); }
    int codeSecurity() const { return codeSecurity_; }  // as embedded, before any firmware list chose
    // "CheckDeviceCmd" when it is a boot command, else empty (the built-in one).
    std::string bootCommand() const;
    const std::string& vidText() const { return package_->vidText(); }
    const std::string& pidText() const { return package_->pidText(); }

private:
    EmbeddedProduct(FirmwareImage& image, MessageSink& messages, config::DeviceVersionStore store,
                    std::filesystem::path tempRoot);

    config::DeviceVersionStore store_;
    std::unique_ptr<config::EmbeddedPackage> package_;  // refers to store_
    int codeSecurity_ = 0;
};

}  // namespace isp::session
