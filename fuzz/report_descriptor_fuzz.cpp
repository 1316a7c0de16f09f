// The HID report-descriptor parser, on any bytes: an error or a whole
// result whose sizes are within what a descriptor can describe.
#include <cstdint>
#include <span>

#include "fuzz/FuzzSupport.h"
#include "platform/linux/ReportDescriptor.h"

// A refused input must carry BadFormat and a message, and ends the run there; the size and ID
// checks below apply only to a parsed result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace isp;
    const Result<ReportDescriptor> parsed = ReportDescriptor::parse(std::span<const std::uint8_t>(data, size));
    if (!parsed) {
        fuzz::check(parsed.error().code == ErrorCode::BadFormat && !parsed.error().message.empty(),
                    "a refusal without its reason");
        return 0;
    }
    fuzz::check(size <= ReportDescriptor::kMaxDescriptorBytes, "a descriptor over the limit was accepted");
    // Starting at -1 lets ID 0 pass the strict comparison on the first round; after that a
    // repeated ID fails just as a falling one does.
    int previous = -1;
    // The bits of one field at its largest size and count, rounded up to bytes (9 bits give (9 +
    // 7) / 8 = 2), times the descriptor's byte limit. The cast comes first so that the product is
    // computed in long.
    constexpr long kMaxBytes = (static_cast<long>(ReportDescriptor::kMaxReportSizeBits) *
                                    ReportDescriptor::kMaxReportCount + 7) / 8 * ReportDescriptor::kMaxDescriptorBytes;
    for (const ReportSizes& r : parsed->reports()) {
        fuzz::check(r.id > previous && r.id <= 255, "report IDs out of order or range");
        previous = r.id;
        fuzz::check(r.input_bytes >= 0 && r.output_bytes >= 0 && r.feature_bytes >= 0, "a negative size");
        fuzz::check(r.input_bytes <= kMaxBytes && r.output_bytes <= kMaxBytes && r.feature_bytes <= kMaxBytes,
                    "a size no descriptor can describe");
        // Compares addresses, so an equal copy or another entry with the same ID would not pass.
        fuzz::check(parsed->report(r.id) == &r, "report(id) does not find its report");
    }
    fuzz::check(parsed->feature_report_length() >= 0, "a negative feature report length");
    fuzz::check(parsed->uses_report_ids() || parsed->feature_report_id() == 0, "a report ID without report IDs");
    return 0;
}
