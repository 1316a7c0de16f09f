// The container of items appended to a program file, on any bytes: a damaged
// one is refused, never half used; an accepted one is written again to the
// same items.
//
// The CRCs would stop almost every mutation at the door, so for an input whose
// first byte is odd the table's and the items' CRCs are made right first, and
// the offsets, sizes and ids behind them get fuzzed too.
#include <zlib.h>

#include <cstdint>
#include <span>
#include <vector>

#include "core/product/EmbeddedItems.h"
#include "fuzz/FuzzSupport.h"

namespace {

std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t get64(const std::uint8_t* p) { return get32(p) | static_cast<std::uint64_t>(get32(p + 4)) << 32; }
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t crc(const std::uint8_t* p, std::size_t n) {
    return static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), p, static_cast<uInt>(n)));
}

// Writes the CRCs the container's own numbers call for, where they fit the file.
void fixCrcs(std::vector<std::uint8_t>& f) {
    if (f.size() < 32) return;
    std::uint8_t* trailer = f.data() + f.size() - 32;
    const std::uint64_t count = get32(trailer + 12), size = get64(trailer + 16);
    if (count > 1024 || size > f.size() || size < 32 + 24 * count) return;
    std::uint8_t* start = f.data() + (f.size() - size);
    const std::uint64_t dataBytes = size - 32 - 24 * count;
    std::uint8_t* table = start + dataBytes;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t* e = table + 24 * i;
        const std::uint64_t offset = get64(e + 8), length = get64(e + 16);
        if (offset <= dataBytes && length <= dataBytes - offset) put32(e + 4, crc(start + offset, length));
    }
    put32(trailer + 24, crc(table, 24 * count));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace isp;
    using config::EmbeddedItems;
    std::vector<std::uint8_t> bytes(data, data + size);
    if (size > 0 && (data[0] & 1)) fixCrcs(bytes);
    const std::span<const std::uint8_t> file(bytes.data(), bytes.size());
    const Result<EmbeddedItems> parsed = EmbeddedItems::parse(file);
    const Result<std::uint64_t> container = EmbeddedItems::containerSize(file);
    if (!parsed) {
        fuzz::check(parsed.error().code == ErrorCode::NotFound || parsed.error().code == ErrorCode::BadFormat,
                    "an error that is neither 'no items' nor 'damaged'");
        fuzz::check(parsed.error().code != ErrorCode::NotFound || (container && *container == 0),
                    "no items, yet a container size");
        return 0;
    }
    fuzz::check(container && *container > 0 && *container <= bytes.size(), "items without a container size");
    for (const EmbeddedItems::Item& item : parsed->items()) {
        fuzz::check(parsed->find(item.id) == &item.data, "the first item of an id is not the one found");
        (void)parsed->ReadEmbeddedText(item.id);
    }
    const auto again = EmbeddedItems::serialize(parsed->items());
    const Result<EmbeddedItems> reparsed = EmbeddedItems::parse(again);
    fuzz::check(reparsed && reparsed->items().size() == parsed->items().size(), "written items do not read back");
    for (std::size_t i = 0; i < parsed->items().size(); ++i) {
        fuzz::check(reparsed->items()[i].id == parsed->items()[i].id &&
                        reparsed->items()[i].data == parsed->items()[i].data,
                    "an item changed on its way through the writer");
    }
    return 0;
}
