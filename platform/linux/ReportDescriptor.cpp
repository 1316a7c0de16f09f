/*
 * Works out from a HID report descriptor how many bytes each input, output and feature report
 * holds. run() decodes one item at a time and passes it to mainItem, globalItem or localItem.
 * Global and local items only change the parser's state; an Input, Output or Feature item adds
 * bits to the report of the current ID. After the last item the bit counts are rounded up to bytes
 * and stored in the ReportDescriptor. A parser object serves for one run, since its state is not
 * reset and its result is moved out.
 */
#include "platform/linux/ReportDescriptor.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace isp {

namespace {

// Bits 2 and 3 of a short item's prefix. The type must be known before the tag is read: tag 0x8 is
// Input in a main item but Report ID in a global one.
enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2, kReserved = 3 };

enum MainTag : std::uint8_t { kInput = 0x8, kOutput = 0x9, kCollection = 0xA, kFeature = 0xB, kEndCollection = 0xC };

enum GlobalTag : std::uint8_t {
    kUsagePage = 0x0,
    kLogicalMinimum = 0x1,
    kLogicalMaximum = 0x2,
    kPhysicalMinimum = 0x3,
    kPhysicalMaximum = 0x4,
    kUnitExponent = 0x5,
    kUnit = 0x6,
    kReportSize = 0x7,
    kReportId = 0x8,
    kReportCount = 0x9,
    kPush = 0xA,
    kPop = 0xB,
};

enum LocalTag : std::uint8_t { kUsage = 0x0, kUsageMinimum = 0x1 };

// Must be tested before the short item decoding, which would take 0xFE for a reserved item with
// two data bytes and lose its place in the descriptor.
constexpr std::uint8_t kLongItemPrefix = 0xFE;

// The kernel refuses reports longer than its buffer; so do we.
constexpr std::uint64_t kMaxReportBytes = 16383;

// The state that Push saves and Pop restores as a whole. It includes the report ID, so a Pop can
// also switch back to an earlier report.
struct GlobalState {
    std::uint32_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

std::string at(std::size_t offset, const char* what) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "byte %zu: %s", offset, what);
    return buf;
}

}  // namespace

class ReportDescriptorParser {
public:
    // The bytes are not copied, so they must stay valid until run() returns.
    explicit ReportDescriptorParser(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    Result<ReportDescriptor> run() {
        if (bytes_.empty()) return refuse("empty report descriptor");
        if (bytes_.size() > ReportDescriptor::kMaxDescriptorBytes) {
            return refuse("report descriptor of " + std::to_string(bytes_.size()) + " bytes is longer than " +
                          std::to_string(ReportDescriptor::kMaxDescriptorBytes));
        }
        std::size_t pos = 0;
        while (pos < bytes_.size()) {
            const std::size_t itemStart = pos;
            const std::uint8_t prefix = bytes_[pos];
            if (prefix == kLongItemPrefix) {
                // Long items carry no report layout; skip them whole.
                if (bytes_.size() - pos < 3) return refuse(at(itemStart, "truncated long item header"));
                // The byte after the prefix gives the data length and the third byte is the long
                // item's tag. At least three bytes are known to remain, so the subtraction in the
                // next check cannot wrap.
                const std::size_t dataSize = bytes_[pos + 1];
                if (bytes_.size() - pos - 3 < dataSize) return refuse(at(itemStart, "truncated long item"));
                pos += 3 + dataSize;
                continue;
            }
            // Size code 3 means four bytes, not three.
            static constexpr std::array<std::size_t, 4> kDataSizes{0, 1, 2, 4};
            const std::size_t dataSize = kDataSizes[prefix & 0x3];
            if (bytes_.size() - pos - 1 < dataSize) return refuse(at(itemStart, "truncated item"));
            // Data bytes come lowest first: 0x00 0x04 gives 0x0400, or 1024. Without data bytes
            // the value is 0.
            std::uint32_t data = 0;
            for (std::size_t i = 0; i < dataSize; ++i)
                data |= static_cast<std::uint32_t>(bytes_[pos + 1 + i]) << (8 * i);
            pos += 1 + dataSize;

            // For prefix 0x96 the size code is 2, the type 1 (global) and the tag 9, which makes
            // it a Report Count with two data bytes.
            const auto type = static_cast<ItemType>((prefix >> 2) & 0x3);
            const std::uint8_t tag = prefix >> 4;
            std::string error;
            switch (type) {
                case kMain: error = mainItem(tag); break;
                case kGlobal: error = globalItem(tag, data); break;
                case kLocal: localItem(tag, data, dataSize); break;
                case kReserved: break;  // no meaning assigned; the kernel skips them too
            }
            // The handlers return an empty string on success. The offset is added here because
            // they do not know where their item began.
            if (!error.empty()) return refuse(at(itemStart, error.c_str()));
        }
        if (depth_ != 0) return refuse(std::to_string(depth_) + " collection(s) not closed at the end");
        // A Report ID item cannot set 0, so seen_[0] means that a data item came before the first
        // ID, or after a Pop back to that state.
        if (out_.usesReportIds_ && seen_[0])
            return refuse("main items outside any report ID in a descriptor that uses report IDs");

        // Going through the IDs in rising order leaves reports_ sorted, whatever order the
        // descriptor used.
        for (int id = 0; id < 256; ++id) {
            if (!seen_[static_cast<std::size_t>(id)]) continue;
            const auto& b = bits_[static_cast<std::size_t>(id)];
            out_.reports_.push_back(ReportSizes{id, bytesOf(b[0]), bytesOf(b[1]), bytesOf(b[2])});
        }
        return std::move(out_);
    }

private:
    // Rounds up: 8 bits give 1 byte and 9 bits give 2. The limit in addBits keeps the result
    // within an int.
    static int bytesOf(std::uint64_t bits) { return static_cast<int>((bits + 7) / 8); }

    static std::unexpected<Error> refuse(std::string why) { return fail(ErrorCode::BadFormat, std::move(why)); }

    std::string mainItem(std::uint8_t tag) {
        std::string error;
        switch (tag) {
            case kInput: error = addBits(0); break;
            case kOutput: error = addBits(1); break;
            case kFeature:
                // The first Feature item decides the ID even if it adds no bits.
                if (!sawFeature_) {
                    sawFeature_ = true;
                    out_.firstFeatureId_ = static_cast<int>(global_.reportId);
                }
                error = addBits(2);
                break;
            case kCollection:
                // A top-level collection without a usage is passed over, so a later one that has a
                // usage can still supply the pair.
                if (depth_ == 0 && !sawTopLevel_ && haveUsage_) {
                    sawTopLevel_ = true;
                    // A 4-byte usage names its page in the high half; a shorter
                    // one takes the page current at the main item.
                    out_.usagePage_ = static_cast<std::uint16_t>(usageSize_ == 4 ? usage_ >> 16 : global_.usagePage);
                    // Four-byte data 0xFF000001 gives page 0xFF00 and usage 1.
                    out_.usage_ = static_cast<std::uint16_t>(usage_ & 0xFFFF);
                }
                ++depth_;
                break;
            case kEndCollection:
                if (depth_ == 0)
                    error = "End Collection without a Collection";
                else
                    --depth_;
                break;
            default: break;  // unknown main items carry no data; the kernel ignores them as well
        }
        // Cleared after collection items too, so a usage given for a collection is not carried
        // over to the first item inside it.
        haveUsage_ = false;  // local items apply to one main item only
        return error;
    }

    std::string addBits(int kind) {
        const std::size_t id = global_.reportId;
        // Marked even when the item adds zero bits, so that its ID still gets an entry. globalItem
        // keeps IDs at 255 or below, so the index fits the arrays.
        seen_[id] = true;
        std::uint64_t& bits = bits_[id][static_cast<std::size_t>(kind)];
        // Several items of one kind add up: 8 bits x 64 and then 1 bit x 8 make 520 bits, or 65
        // bytes. Checking the limit after each addition also keeps the sum far from overflowing.
        bits += static_cast<std::uint64_t>(global_.reportSize) * global_.reportCount;
        if (bits > kMaxReportBytes * 8)
            return "report " + std::to_string(id) + " longer than " + std::to_string(kMaxReportBytes) + " bytes";
        return {};
    }

    std::string globalItem(std::uint8_t tag, std::uint32_t data) {
        switch (tag) {
            case kUsagePage: global_.usagePage = data & 0xFFFF; break;
            case kReportSize:
                if (data > ReportDescriptor::kMaxReportSizeBits)
                    return "Report Size " + std::to_string(data) + " too large";
                global_.reportSize = data;
                break;
            case kReportId:
                if (data == 0 || data > 255) return "Report ID " + std::to_string(data) + " out of range 1..255";
                global_.reportId = data;
                // Stays set even if a Pop later brings back the state without an ID.
                out_.usesReportIds_ = true;
                break;
            case kReportCount:
                if (data > ReportDescriptor::kMaxReportCount)
                    return "Report Count " + std::to_string(data) + " too large";
                global_.reportCount = data;
                break;
            case kPush:
                // Checked before the write: 16 open pushes fit and the next one is refused.
                if (stackDepth_ == ReportDescriptor::kMaxPushDepth) return "Push nested too deep";
                stack_[static_cast<std::size_t>(stackDepth_++)] = global_;
                break;
            case kPop:
                if (stackDepth_ == 0) return "Pop without Push";
                global_ = stack_[static_cast<std::size_t>(--stackDepth_)];
                break;
            case kLogicalMinimum:
            case kLogicalMaximum:
            case kPhysicalMinimum:
            case kPhysicalMaximum:
            case kUnitExponent:
            case kUnit: break;  // value ranges and units do not change report sizes
            // Unlike unknown main and local items, an unknown global item ends the parse.
            default: return "unknown global item tag " + std::to_string(tag);
        }
        return {};
    }

    void localItem(std::uint8_t tag, std::uint32_t data, std::size_t dataSize) {
        // Only the first usage before a main item matters here: it names a
        // top-level collection.
        if ((tag == kUsage || tag == kUsageMinimum) && !haveUsage_) {
            haveUsage_ = true;
            usage_ = data;
            // The size is kept because mainItem needs it to tell whether the usage carries its own
            // page.
            usageSize_ = dataSize;
        }
    }

    std::span<const std::uint8_t> bytes_;
    ReportDescriptor out_;
    GlobalState global_;
    std::array<GlobalState, ReportDescriptor::kMaxPushDepth> stack_{};
    // Counts saved global states. It is independent of depth_, which counts open collections.
    int stackDepth_ = 0;
    int depth_ = 0;
    bool sawTopLevel_ = false;
    bool sawFeature_ = false;
    bool haveUsage_ = false;
    std::uint32_t usage_ = 0;
    std::size_t usageSize_ = 0;
    std::array<bool, 256> seen_{};
    std::array<std::array<std::uint64_t, 3>, 256> bits_{};  // input, output, feature bits per report ID
};

Result<ReportDescriptor> ReportDescriptor::parse(std::span<const std::uint8_t> bytes) {
    return ReportDescriptorParser(bytes).run();
}

// The pointer leads into reports_, so it is valid only while this descriptor lives unchanged. Null
// means that no data item used the ID.
const ReportSizes* ReportDescriptor::report(int id) const {
    for (const ReportSizes& r : reports_)
        if (r.id == id) return &r;
    return nullptr;
}

int ReportDescriptor::feature_report_length() const {
    int largest = 0;
    for (const ReportSizes& r : reports_) largest = std::max(largest, r.feature_bytes);
    // Feature reports of 7 and 64 bytes give 65. Without any feature data the result is 0, not 1.
    return largest == 0 ? 0 : largest + 1;
}

}  // namespace isp
