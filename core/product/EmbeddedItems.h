// The data items a product's updater carries in its own program file
// (firmware, chip model, default IDs and password, display texts, code
// security, settings package), numbered 4000..4016.
//
// A Linux program file has no resource section for them, so they are
// appended to the end of the ELF file in a small container that the loader
// ignores (docs/embedded-items.md has the full format):
//
//   [item data ...][table: count x 24 bytes][trailer: 32 bytes]  <- end of file
//   table entry:  u32 id | u32 CRC-32 of the data | u64 offset | u64 size
//   trailer:      "ISPITEMS" | u32 version (1) | u32 count |
//                 u64 container size | u32 CRC-32 of the table | u32 0
//
// All numbers little-endian; offsets count from the container's first byte,
// which is (file size - container size). The program finds its own file
// through /proc/self/exe. Stripping the program after packing removes the
// items: pack the stripped file.
//
// Reading checks everything before trusting it (magic, version, sizes within
// the file, table and item CRCs, unique ids); a damaged container is reported
// as such, never half used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/base/Result.h"

namespace isp::config {

enum EmbeddedItemId : std::uint32_t {
    kItemFirmware = 4000,         // raw image, copied to image offset 0
    kItemPassword = 4007,         // text: 8 decimal digits
    kItemVid = 4008,              // text: 4 hex digits
    kItemPid = 4009,              // text: 4 hex digits
    kItemChipName = 4010,         // text: model name
    kItemSettingsPackage = 4011,  // ZIP archive
    kItemCodeSecurity = 4012,     // one byte, 0..3
    kItemBuildTime = 4013,        // text, not read by the updater
    kItemChecksumText = 4014,     // text: 4 hex digits shown on the checksum label
    kItemFirmwareName = 4016,     // text: firmware file name shown on the label
};

class EmbeddedItems {
public:
    static constexpr char kMagic[9] = "ISPITEMS";
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::size_t kTrailerBytes = 32;
    static constexpr std::size_t kEntryBytes = 24;
    static constexpr std::uint32_t kMaxItems = 1024;
    static constexpr std::uint64_t kMaxContainerBytes = 256ull * 1024 * 1024;
    // Text items hold at most this many UTF-16 units (the reader's buffer of
    // 260 wide characters less its terminator).
    static constexpr std::size_t kMaxTextUnits = 259;

    struct Item {
        std::uint32_t id = 0;
        std::vector<std::uint8_t> data;
    };

    EmbeddedItems() = default;
    explicit EmbeddedItems(std::vector<Item> items) : items_(std::move(items)) {}

    // Reads the container at the end of `file`. The error codes tell the
    // cases a caller must keep apart:
    //   NotFound   the file ends without a container: it carries no items
    //              ("'<file>' carries no items")
    //   BadFormat  a container is there but damaged ("Damaged embedded items: ...")
    //   Io         the file could not be opened or read
    static Result<EmbeddedItems> readFile(const std::filesystem::path& file);
    // readFile of this program's own file.
    static Result<EmbeddedItems> readSelf();

    // Parses a whole file held in memory, as readFile does (NotFound says
    // "no embedded items").
    static Result<EmbeddedItems> parse(std::span<const std::uint8_t> file);
    // Size of the container at the end of `file`, 0 when there is none;
    // BadFormat when one is there but damaged. Lets the packer strip an
    // earlier container.
    static Result<std::uint64_t> containerSize(std::span<const std::uint8_t> file);

    // The container bytes for `items` (ids must be unique).
    static std::vector<std::uint8_t> serialize(const std::vector<Item>& items);

    const std::vector<Item>& items() const { return items_; }
    bool empty() const { return items_.empty(); }
    // Null when the item is missing.
    const std::vector<std::uint8_t>* find(std::uint32_t id) const;
    bool has(std::uint32_t id) const { return find(id) != nullptr; }

    // The text of a text item (UTF-16LE, no terminator) as UTF-8: at most
    // kMaxTextUnits units, up to the first zero character; empty when the
    // item is missing.
    std::string ReadEmbeddedText(std::uint32_t id) const;
    // The UTF-16LE bytes of a text item as the packer stores it.
    static std::vector<std::uint8_t> textItem(std::string_view utf8);

private:
    std::vector<Item> items_;
};

const char* embeddedItemName(std::uint32_t id);  // "firmware", "password", ...; "" when unknown

}  // namespace isp::config
