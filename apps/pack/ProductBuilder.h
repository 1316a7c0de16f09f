// Building a product's updater: the embedded items made from a product
// description, appended to a copy of the built program file.
//
// A product is described by a folder with a "product.ini" (section
// "Product"; keys in brackets are optional):
//   Firmware      firmware file: .hex, .bin or .zt8 (letter case ignored)
//   Chip          chip model name, exactly as `isptool-cli chips` lists it
//   [VID] [PID]   default USB IDs, 1..4 hex digits ("0x" allowed); 5EA1 / 9413
//   [Password]    default ISP password, 8 decimal digits; 40719253
//   [CodeSecurity] 0..3; 0
//   [FirmwareName] name shown on the firmware label; the firmware's file name
//   [Settings]    folder zipped into the settings package (entries
//                 "Settings/..."); none when empty
// Paths are relative to the product folder.
//
// Items written: 4000 firmware (kinds 1, 2: the chip's whole image, its image
// size long, fill value where the file has no data; kind 0: the data part),
// 4007 password, 4008 VID, 4009 PID, 4010 chip, 4011 settings package,
// 4012 code security, 4013 build time, 4014 checksum text (WordChecksum for
// kind 1, ByteChecksum otherwise, over the item, "%04X"), 4016 firmware name.
//
// Refused, with a message saying why: an unknown chip model, a firmware that
// does not load or is larger than its chip, bad IDs/password/security level,
// a settings folder whose firmware lists name unknown chips or missing files,
// an input that is not a program file. Anything else worth knowing is
// returned as a note.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/Defaults.h"

#include "core/files/AtomicFile.h"
#include "core/product/EmbeddedItems.h"

namespace isp::config {

struct ProductDescription {
    std::filesystem::path firmware;
    std::string chip;
    std::string vid = "5EA1";
    std::string pid = "9413";
    std::string password{defaults::kPassword};
    int codeSecurity = 0;
    std::string firmwareName;  // empty: the firmware's file name
    std::filesystem::path settingsFolder;
    std::time_t buildTime = 0;  // 0: now, or SOURCE_DATE_EPOCH when set

    // Reads "<folder>/product.ini"; paths become relative to `folder`.
    static Status readFolder(const std::filesystem::path& folder, ProductDescription& out);
};

class ProductBuilder {
public:
    static constexpr const char* kProductFile = "product.ini";

    struct Built {
        std::vector<EmbeddedItems::Item> items;
        std::string checksumText;
        std::uint16_t vid = 0;  // the product's own USB IDs, as items 4008 and 4009 hold them
        std::uint16_t pid = 0;
    };

    // The items for `product`, or InvalidInput (or the settings package's own
    // error) saying why not. `notes` gets the hints about likely mistakes,
    // whether or not the product is refused: they often explain a refusal.
    static isp::Result<Built> buildItems(const ProductDescription& product, std::vector<std::string>& notes);

    // Copies `program` without any container it already carries, appends the
    // container of `items`, and writes `output` atomically with mode 0755.
    static Status writeProgram(const std::filesystem::path& program, const std::vector<EmbeddedItems::Item>& items,
                                   const std::filesystem::path& output);

    // The settings folder as a ZIP archive, entries "Settings/<relative path>".
    static Status zipSettingsFolder(const std::filesystem::path& folder, std::time_t entryTime,
                                        std::vector<std::uint8_t>& zip, std::vector<std::string>* notes);

    // Checks the firmware lists of a settings folder's UISettings.ini
    // against the files in it: errors refuse the product, notes inform.
    static void checkSettingsFolder(const std::filesystem::path& folder, std::vector<std::string>& errors,
                                    std::vector<std::string>& notes);
};

}  // namespace isp::config
