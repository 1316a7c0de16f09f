#include "core/session/LoadFile.h"

#include "core/base/MessageSink.h"
#include "core/chips/ChipTable.h"
#include "core/image/BinLoader.h"
#include "core/image/FirmwareImage.h"
#include "core/image/HexLoader.h"
#include "core/image/ImageMessages.h"
#include "core/image/ZT8Reader.h"
#include "core/production/RollingCode.h"

namespace isp::session {

namespace {

// Position 0 does not count: a name that only starts with the ending is no file of that type.
bool containsAfterFirst(std::string_view path, std::string_view ending) {
    // The text may stand anywhere from index 1 on: "a.hex" and "a.hex.bak" match, ".hex" alone
    // does not.
    return path.size() > 1 && path.find(ending, 1) != std::string_view::npos;
}

void checkRollingCode(LoadFileOutcome& outcome, const FirmwareImage& image, const std::filesystem::path& path,
                      MessageSink& messages, std::string_view caption) {
    outcome.companion = config::RollingCode::companionPath(path);
    // Set whatever the check answers, so that a false availability counts as a result and replaces
    // the window's value.
    outcome.rollingCodeChecked = true;
    outcome.rollingCodeAvailable = config::RollingCode::CheckRollingCodeSettings(outcome.companion, image, messages, caption);
}

LoadFileOutcome loadZT8(FirmwareImage& image, const std::filesystem::path& path, MessageSink& messages,
                        std::string_view caption) {
    LoadFileOutcome outcome;
    outcome.inputs = FamilyInputs::Password;
    if (path.empty()) {
        image.ready = false;
        // No check runs here; the flag makes the window take over the default false, so an earlier
        // file's availability does not linger.
        outcome.rollingCodeChecked = true;
        return outcome;
    }
    // Clears image-ready itself when the file cannot be read.
    if (!LoadZT8Interactive(image, path, messages, caption)) return outcome;
    checkRollingCode(outcome, image, path, messages, caption);
    outcome.loaded = true;
    return outcome;
}

LoadFileOutcome loadHexOrBin(FirmwareImage& image, const std::filesystem::path& path, MessageSink& messages,
                             std::string_view caption) {
    LoadFileOutcome outcome;
    if (path.empty()) return outcome;
    outcome.type = loadFileTypeOf(path.string());
    if (outcome.type == LoadFileType::None) return outcome;
    // The readers write into the image as they go: a refused file leaves
    // part of it behind, which must never be programmed as the earlier one.
    image.ready = false;
    bool read = false;
    if (outcome.type == LoadFileType::Hex) {
        const HexLoadResult r = ReadHexFile(image, path, messages, caption);
        read = static_cast<bool>(r);
        if (r.status == HexLoadResult::Status::OutsideChip) {
            messages.showMessage(outsideChipMessage(r.outside, image.chipId, image.chipName), caption);
        }
    } else {
        const BinLoadResult r = ReadBinFile(image, path);
        read = static_cast<bool>(r);
        if (r.status == BinLoadResult::Status::OutsideChip) {
            messages.showMessage(outsideChipMessage(r.outside, image.chipId, image.chipName), caption);
        }
    }
    checkRollingCode(outcome, image, path, messages, caption);
    if (!read) return outcome;
    image.checksum = image.ImageChecksum(image.chipId);
    image.ready = true;
    outcome.loaded = true;
    outcome.inputs = FamilyInputs::SecurityLevels;
    return outcome;
}

}  // namespace

LoadFileType loadFileTypeOf(std::string_view path) {
    // HEX is tried first and folder names count too, so "/x.hex/fw.bin" is Hex.
    if (containsAfterFirst(path, ".hex")) return LoadFileType::Hex;
    if (containsAfterFirst(path, ".bin")) return LoadFileType::Bin;
    return LoadFileType::None;
}

LoadFileOutcome LoadFile(FirmwareImage& image, std::string_view chipName, const std::filesystem::path& path,
                         MessageSink& messages, std::string_view caption) {
    const std::string earlierName = image.chipName;
    image.setChip(chipName);
    LoadFileOutcome outcome;
    switch (initialChipRow(image.chipId).image_kind) {
        case kImageWords16: outcome = loadZT8(image, path, messages, caption); break;
        case kImage32Bit:
        case kImageBytes: outcome = loadHexOrBin(image, path, messages, caption); break;
        default: break;
    }
    // Nothing read and still ready: the image holds the earlier firmware,
    // which stays the earlier chip's (a Start must not send it to another).
    if (!outcome.loaded && image.ready) image.setChip(earlierName);
    return outcome;
}

}  // namespace isp::session
