// HID report descriptor: what a device's reports look like, as far as the
// transport needs to know.
//
// The parser walks the descriptor's short and long items, keeps the global
// state (usage page, report size, report count, report ID, push/pop) and the
// local usages, and for every Input, Output and Feature main item adds
// report size x report count bits to the report of the current report ID.
// Sizes are reported in data bytes (bits rounded up to whole bytes), the
// report ID byte not included.
//
// Input: the raw descriptor bytes as the device sends them (at most
// kMaxDescriptorBytes, the kernel's limit). Nothing outside the given span is
// read. A malformed or truncated descriptor gives an error naming the byte
// offset of the offending item, never a partial result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/base/Result.h"

namespace isp {

// Data bytes of the reports with one report ID (0 = the device uses no IDs).
struct ReportSizes {
    int id = 0;
    int input_bytes = 0;
    int output_bytes = 0;
    int feature_bytes = 0;
};

class ReportDescriptor {
public:
    static constexpr std::size_t kMaxDescriptorBytes = 4096;
    // Bounds the kernel also enforces; larger values come only from broken
    // descriptors and would make report sizes meaningless.
    static constexpr std::uint32_t kMaxReportSizeBits = 256;
    static constexpr std::uint32_t kMaxReportCount = 12288;
    static constexpr int kMaxPushDepth = 16;

    // The descriptor, or BadFormat saying why not (with the byte offset).
    static isp::Result<ReportDescriptor> parse(std::span<const std::uint8_t> bytes);

    // Usage page and usage of the first top-level collection (0/0 if none).
    std::uint16_t usage_page() const { return usagePage_; }
    std::uint16_t usage() const { return usage_; }
    bool uses_report_ids() const { return usesReportIds_; }
    // One entry per report ID that carries at least one main item, by ID.
    const std::vector<ReportSizes>& reports() const { return reports_; }
    const ReportSizes* report(int id) const;

    // Largest feature report in bytes including the report ID byte (the byte
    // counts even when the device uses no IDs, because it travels in every
    // feature transfer); 0 when there is no feature report.
    int feature_report_length() const;
    // Report ID of the first Feature item; 0 when the device uses no report
    // IDs or has no Feature item.
    int feature_report_id() const { return firstFeatureId_; }

private:
    friend class ReportDescriptorParser;
    std::uint16_t usagePage_ = 0;
    std::uint16_t usage_ = 0;
    bool usesReportIds_ = false;
    std::vector<ReportSizes> reports_;
    int firstFeatureId_ = 0;
};

}  // namespace isp
