// The Intel HEX reader on any bytes: no crash, no write outside the image, no
// read without end, and a load that says "loaded" stored data.
#include <cstdint>
#include <memory>

#include "core/base/MessageSink.h"
#include "core/image/FirmwareImage.h"
#include "core/image/HexLoader.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace isp;
    static const auto image = std::make_unique<FirmwareImage>();
    const auto path = fuzz::writeScratch("firmware.hex", data, size);
    RecordingMessageSink messages;
    image->setChip("ZT32A05");
    const HexLoadResult result = ReadHexFile(*image, path, messages);
    fuzz::check(result.status != HexLoadResult::Status::NotAFile && result.status != HexLoadResult::Status::CannotOpen,
                "a regular file was not read");
    // A load holds data, and every byte stored came from two characters of
    // the file: a record never takes digits its line does not hold.
    if (result) fuzz::check(result.storedBytes > 0, "a load without data");
    if (result) fuzz::check(2 * result.storedBytes <= size, "more bytes stored than the file has digits for");
    const bool shown = result.status == HexLoadResult::Status::ChecksumFault ||
                       result.status == HexLoadResult::Status::DataAfterEnd ||
                       result.status == HexLoadResult::Status::CutShort ||
                       result.status == HexLoadResult::Status::ShortRecord;
    fuzz::check(messages.entries.size() == (shown ? 1u : 0u), "a message for a silent outcome, or none for a fault");
    return 0;
}
