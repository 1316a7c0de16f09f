// The rolling-code settings, on any companion file: the stamp writes only
// its range of the image, and an advance either fails leaving the file as it
// was, or moves Count to another value and changes nothing else.
//
// Input: one byte choosing the chip (one of each image kind, or none), then
// the companion file's bytes.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/base/MessageSink.h"
#include "core/chips/ChipTable.h"
#include "core/files/IniFile.h"
#include "core/image/FirmwareImage.h"
#include "core/production/RollingCode.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Binary mode keeps the bytes as they are, so the result can be compared with the input. A file
// that cannot be opened reads as an empty string.
std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace isp;
    using config::RollingCode;
    // Without this, data[0] would read past the input and size - 1 would wrap to a huge length.
    if (size == 0) return 0;
    static const char* const kChips[] = {"ZT8A01", "ZT32A05", "ZT32A06", "ZT8A29", "no such chip"};
    // The divisor must match the number of names in kChips: a byte of 7 gives 7 % 5 = 2, which is
    // ZT32A06.
    const char* chip = kChips[data[0] % 5];
    const auto path = fuzz::writeScratch("firmware.INI", data + 1, size - 1);
    const std::string before(reinterpret_cast<const char*>(data + 1), size - 1);

    // Both images outlive the call and are reused by the next one, so each run sets the chip and
    // fills the image again before using it.
    static const auto image = std::make_unique<FirmwareImage>();
    static const auto copy = std::make_unique<FirmwareImage>();
    image->setChip(chip);
    // The name is tested as well as the row, so the last entry gives -1 whatever setChip left in
    // chipId.
    const int chipId = ChipTable::validRow(image->chipId) && std::string(chip) != "no such chip" ? image->chipId : -1;
    image->chipId = chipId;
    image->FillImage(chipId);
    RecordingMessageSink messages;
    (void)RollingCode::CheckRollingCodeSettings(path, *image, messages, "fuzz");

    // Taken after the settings check and just before the stamp, so any difference found later
    // comes from ApplyRollingCode.
    std::memcpy(copy->data(), image->data(), FirmwareImage::kSize);
    const auto applied = RollingCode::ApplyRollingCode(path, *image);
    // If nothing is applied both stay 0: the first comparison below covers no bytes and the second
    // the whole image, so a refused stamp must leave every byte alone.
    std::size_t from = 0, to = 0;
    if (applied) {
        from = applied->where.offset;
        to = from + applied->where.bytes;
        fuzz::check(applied->where.bytes <= RollingCode::kMaxBytes && to <= FirmwareImage::kSize, "range bounds");
        for (std::size_t i = from; i < to; ++i) {
            // With the value 0x1234 and two bytes at offset 0x10, byte 0x10 must be 0x34 and byte
            // 0x11 must be 0x12.
            fuzz::check(image->data()[i] == static_cast<std::uint8_t>(applied->value >> (8 * (i - from))),
                        "stamped bytes are not the value, least significant first");
        }
    }
    fuzz::check(std::memcmp(image->data(), copy->data(), from) == 0 &&
                    std::memcmp(image->data() + to, copy->data() + to, FirmwareImage::kSize - to) == 0,
                "the stamp wrote outside its range");
    fuzz::check(contentOf(path) == before, "the stamp changed the file");

    // Parsed from the bytes held in memory, since the advance below may rewrite the file.
    const config::IniFile ini = config::IniFile::fromBytes(before);
    const auto advanced = RollingCode::AdvanceRollingCode(path, chipId);
    const std::string after = contentOf(path);
    if (!advanced) {
        fuzz::check(after == before, "a failed advance changed the file");
        return 0;
    }
    const auto oldValue = RollingCode::parseHex(advanced->oldCount);
    const auto newValue = RollingCode::parseHex(advanced->newCount);
    // Both texts must parse before they are dereferenced. They are compared as numbers, so a Count
    // that is merely spelled differently does not pass as advanced.
    fuzz::check(oldValue && newValue && *oldValue != *newValue, "Count advanced to the value it had");
    const config::IniFile reread = config::IniFile::fromBytes(after);
    fuzz::check(reread.getString(RollingCode::kSection, "Count") == advanced->newCount, "Count does not read back");
    for (const auto& [s, k] : ini.keys()) {
        // Count is the one key allowed to differ; section and key are matched without regard to
        // case.
        if (equalsNoCase(s, RollingCode::kSection) && equalsNoCase(k, "Count")) continue;
        fuzz::check(reread.rawValue(s, k) == ini.rawValue(s, k), "the advance changed another key");
    }
    return 0;
}
