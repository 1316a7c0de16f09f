#include "core/product/EmbeddedItems.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>

#include "core/base/Crc32.h"
#include "core/files/TextEncoding.h"

namespace isp::config {

namespace {

using ReadAt = std::function<bool(std::uint64_t offset, std::size_t length, std::uint8_t* out)>;

// Assembles the bytes lowest first, whatever the host's byte order or the pointer's alignment: 78
// 56 34 12 gives 0x12345678.
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t get64(const std::uint8_t* p) { return get32(p) | static_cast<std::uint64_t>(get32(p + 4)) << 32; }
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

std::uint32_t crc32Of(const std::uint8_t* data, std::size_t size) { return Crc32({data, size}); }

struct Parsed {
    std::uint64_t containerSize = 0;  // 0: the file ends without a container
    std::vector<EmbeddedItems::Item> items;
};

// The one parser behind reading a file and reading bytes in memory.
// `loadData` false checks the structure only (table, not the item data).
// No container is no error here: each caller says it in its own words.
Result<Parsed> parseContainer(std::uint64_t fileSize, const ReadAt& readAt, bool loadData) {
    // Returned as it is, this says "no container", because the size is filled in only after every
    // check has passed.
    Parsed r;
    auto corrupt = [](std::string why) { return fail(ErrorCode::BadFormat, "Damaged embedded items: " + std::move(why)); };
    if (fileSize < EmbeddedItems::kTrailerBytes) return r;
    std::uint8_t trailer[EmbeddedItems::kTrailerBytes];
    if (!readAt(fileSize - sizeof trailer, sizeof trailer, trailer)) {
        return fail(ErrorCode::Io, "Cannot read the end of the program file");
    }
    if (std::memcmp(trailer, EmbeddedItems::kMagic, 8) != 0) return r;  // no container

    const std::uint32_t version = get32(trailer + 8);
    const std::uint32_t count = get32(trailer + 12);
    const std::uint64_t size = get64(trailer + 16);
    const std::uint32_t tableCrc = get32(trailer + 24);
    if (version != EmbeddedItems::kVersion) return corrupt("format version " + std::to_string(version) + " is not 1");
    // Checked before the table is allocated, so a damaged count cannot ask for a huge buffer.
    if (count > EmbeddedItems::kMaxItems) return corrupt(std::to_string(count) + " items is too many");
    const std::uint64_t tableBytes = static_cast<std::uint64_t>(count) * EmbeddedItems::kEntryBytes;
    // The lower bound keeps the subtraction for dataBytes from wrapping below zero, and the upper
    // bound does the same for start.
    if (size < EmbeddedItems::kTrailerBytes + tableBytes || size > fileSize ||
        size > EmbeddedItems::kMaxContainerBytes) {
        return corrupt("the container size " + std::to_string(size) + " does not fit the file");
    }
    // One 5-byte item makes a container of 5 + 24 + 32 = 61 bytes. In a file of 1000 bytes it
    // starts at 939, with the table at 944 and the trailer at 968.
    const std::uint64_t start = fileSize - size;
    const std::uint64_t dataBytes = size - EmbeddedItems::kTrailerBytes - tableBytes;

    std::vector<std::uint8_t> table(static_cast<std::size_t>(tableBytes));
    // An empty table has no buffer to read into.
    if (!table.empty() && !readAt(start + dataBytes, table.size(), table.data())) {
        return fail(ErrorCode::Io, "Cannot read the item table of the program file");
    }
    // The entries are used only after this check.
    if (crc32Of(table.data(), table.size()) != tableCrc) return corrupt("the item table fails its CRC");

    std::set<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = table.data() + static_cast<std::size_t>(i) * EmbeddedItems::kEntryBytes;
        EmbeddedItems::Item item;
        item.id = get32(e);
        const std::uint32_t crc = get32(e + 4);
        const std::uint64_t offset = get64(e + 8);
        const std::uint64_t length = get64(e + 16);
        const std::string name = "item " + std::to_string(item.id);
        // Ids must be unique, since find returns the first match and would hide a second one.
        if (!ids.insert(item.id).second) return corrupt(name + " appears twice");
        // Written as a subtraction because offset + length could overflow 64 bits. An empty item
        // may sit exactly at the end of the data.
        if (offset > dataBytes || length > dataBytes - offset) return corrupt(name + " lies outside the container");
        // Without loading, the item keeps its id but has empty data, and its CRC is not compared.
        if (loadData) {
            item.data.resize(static_cast<std::size_t>(length));
            if (length > 0 && !readAt(start + offset, item.data.size(), item.data.data())) {
                return fail(ErrorCode::Io, "Cannot read " + name + " of the program file");
            }
            if (crc32Of(item.data.data(), item.data.size()) != crc) return corrupt(name + " fails its CRC");
        }
        r.items.push_back(std::move(item));
    }
    r.containerSize = size;
    return r;
}

// The reader holds a view and not a copy, so the bytes must outlive it.
ReadAt memoryReader(std::span<const std::uint8_t> file) {
    return [file](std::uint64_t offset, std::size_t length, std::uint8_t* out) {
        // Compares against the space left, so a large offset plus length cannot wrap past the
        // check.
        if (offset > file.size() || length > file.size() - offset) return false;
        if (length > 0) std::memcpy(out, file.data() + offset, length);  // never from or to a null pointer
        return true;
    };
}

}  // namespace

Result<EmbeddedItems> EmbeddedItems::readFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(ErrorCode::Io, "Cannot open '" + file.string() + "': " + std::strerror(errno));
    struct stat st {};
    // The parser locates everything from the file's size, which is meaningful here only for a
    // regular file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(ErrorCode::Io, "'" + file.string() + "' is not a regular file");
    }
    // pread may return fewer bytes than asked, so the loop continues until the whole range is
    // read. An interrupted call is repeated; reaching the end of the file early counts as a
    // failure.
    const ReadAt readAt = [fd](std::uint64_t offset, std::size_t length, std::uint8_t* out) {
        while (length > 0) {
            const ssize_t n = ::pread(fd, out, length, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            out += n;
            offset += static_cast<std::uint64_t>(n);
            length -= static_cast<std::size_t>(n);
        }
        return true;
    };
    // All item data is loaded here, so nothing needs the descriptor after it is closed.
    Result<Parsed> p = parseContainer(static_cast<std::uint64_t>(st.st_size), readAt, true);
    ::close(fd);
    if (!p) return std::unexpected(std::move(p.error()));
    if (p->containerSize == 0) return fail(ErrorCode::NotFound, "'" + file.string() + "' carries no items");
    return EmbeddedItems(std::move(p->items));
}

// The link leads to the running program's file even if that has been renamed since it started.
Result<EmbeddedItems> EmbeddedItems::readSelf() { return readFile("/proc/self/exe"); }

Result<EmbeddedItems> EmbeddedItems::parse(std::span<const std::uint8_t> file) {
    Result<Parsed> p = parseContainer(file.size(), memoryReader(file), true);
    if (!p) return std::unexpected(std::move(p.error()));
    if (p->containerSize == 0) return fail(ErrorCode::NotFound, "no embedded items");
    return EmbeddedItems(std::move(p->items));
}

Result<std::uint64_t> EmbeddedItems::containerSize(std::span<const std::uint8_t> file) {
    // Checks the trailer and table but not the items' data. Having no container is a success with
    // size 0 here, whereas parse reports NotFound.
    const Result<Parsed> p = parseContainer(file.size(), memoryReader(file), false);
    if (!p) return std::unexpected(p.error());
    return p->containerSize;
}

// Ids must be unique and the count within kMaxItems, or the parser will refuse the result.
std::vector<std::uint8_t> EmbeddedItems::serialize(const std::vector<Item>& items) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> table;
    for (const Item& item : items) {
        put32(table, item.id);
        put32(table, crc32Of(item.data.data(), item.data.size()));
        // The offset is taken before the data is appended: items of 5 and 3 bytes get offsets 0
        // and 5.
        put64(table, out.size());
        put64(table, item.data.size());
        out.insert(out.end(), item.data.begin(), item.data.end());
    }
    const std::uint32_t tableCrc = crc32Of(table.data(), table.size());
    out.insert(out.end(), table.begin(), table.end());
    // The size covers the whole container, including the trailer that is still to be appended.
    const std::uint64_t size = out.size() + kTrailerBytes;
    out.insert(out.end(), kMagic, kMagic + 8);
    put32(out, kVersion);
    put32(out, static_cast<std::uint32_t>(items.size()));
    put64(out, size);
    put32(out, tableCrc);
    // Fills the last four trailer bytes, which the parser does not interpret.
    put32(out, 0);
    return out;
}

// Null means there is no such item; an empty item gives a pointer to an empty vector. The pointer
// refers to data owned by this object.
const std::vector<std::uint8_t>* EmbeddedItems::find(std::uint32_t id) const {
    for (const Item& item : items_) {
        if (item.id == id) return &item.data;
    }
    return nullptr;
}

std::string EmbeddedItems::ReadEmbeddedText(std::uint32_t id) const {
    const std::vector<std::uint8_t>* data = find(id);
    if (!data) return {};
    // Like copying into a zeroed buffer of 260 wide characters: at most 259
    // of them, the text ending at the first zero character. An odd last byte
    // forms a character with a zero high byte.
    std::vector<std::uint8_t> units(data->begin(),
                                    data->begin() + static_cast<std::ptrdiff_t>(std::min(data->size(), 2 * kMaxTextUnits)));
    // The loop below reads bytes in pairs, so the count must be even: 41 00 42 becomes 41 00 42
    // 00, the text "AB".
    if (units.size() % 2) units.push_back(0);
    std::size_t end = 0;
    while (end < units.size() && (units[end] | units[end + 1]) != 0) end += 2;
    units.resize(end);
    return utf16leToUtf8(units);
}

// No terminator is added, as ReadEmbeddedText also accepts a text that runs to the end of its
// item. It cuts longer texts at kMaxTextUnits.
std::vector<std::uint8_t> EmbeddedItems::textItem(std::string_view utf8) {
    const std::string bytes = utf8ToUtf16le(utf8);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// An unknown id gives an empty string and not null, so the result can be printed without a check.
const char* embeddedItemName(std::uint32_t id) {
    switch (id) {
        case kItemFirmware:
            return "firmware";
        case kItemPassword:
            return "password";
        case kItemVid:
            return "vid";
        case kItemPid:
            return "pid";
        case kItemChipName:
            return "chip";
        case kItemSettingsPackage:
            return "settings-package";
        case kItemCodeSecurity:
            return "code-security";
        case kItemBuildTime:
            return "build-time";
        case kItemChecksumText:
            return "checksum";
        case kItemFirmwareName:
            return "firmware-name";
        default:
            return "";
    }
}

}  // namespace isp::config
