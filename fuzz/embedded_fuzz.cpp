// The container of items appended to a program file, on any bytes: a damaged
// one is refused, never half used; an accepted one is written again to the
// same items.
#include <cstdint>
#include <span>

#include "core/product/EmbeddedItems.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace isp;
    using config::EmbeddedItems;
    const std::span<const std::uint8_t> file(data, size);
    const Result<EmbeddedItems> parsed = EmbeddedItems::parse(file);
    const Result<std::uint64_t> container = EmbeddedItems::containerSize(file);
    if (!parsed) {
        fuzz::check(parsed.error().code == ErrorCode::NotFound || parsed.error().code == ErrorCode::BadFormat,
                    "an error that is neither 'no items' nor 'damaged'");
        fuzz::check(parsed.error().code != ErrorCode::NotFound || (container && *container == 0),
                    "no items, yet a container size");
        return 0;
    }
    fuzz::check(container && *container > 0 && *container <= size, "items without a container size");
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
