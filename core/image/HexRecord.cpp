#include "core/image/HexRecord.h"

#include "core/base/HexDigits.h"
#include "core/image/HexCommonLine.h"


namespace isp {

namespace {

// The value of every byte as a digit, looked up once per character: the
// reader runs over megabytes of text. A byte that is no hex digit is 0.
constexpr std::array<std::uint8_t, 256> makeDigitTable() {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c) {
        const int d = hex::digitValue(static_cast<char>(c));
        table[c] = static_cast<std::uint8_t>(d < 0 ? 0 : d);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kDigit = makeDigitTable();

// The line's digits: characters after the first, at most kMaxDigits of them;
// positions past the end read as 0.
class Digits {
public:
    explicit Digits(std::string_view line)
        : text_(line.empty() ? line : line.substr(1)),
          count_(text_.size() < HexRecord::kMaxDigits ? text_.size() : HexRecord::kMaxDigits) {}

    std::size_t count() const { return count_; }

    std::uint8_t byteAt(std::size_t digitIndex) const {
        return static_cast<std::uint8_t>(digit(digitIndex) << 4 | digit(digitIndex + 1));
    }
    // The same without the end check, for a caller that has made sure
    // digitIndex + 1 < count().
    std::uint8_t byteWithin(std::size_t digitIndex) const {
        return static_cast<std::uint8_t>(value(text_[digitIndex]) << 4 | value(text_[digitIndex + 1]));
    }

private:
    static std::uint8_t value(char c) { return kDigit[static_cast<unsigned char>(c)]; }
    std::uint8_t digit(std::size_t i) const { return i < count_ ? value(text_[i]) : 0; }

    std::string_view text_;
    std::size_t count_;
};


// Decodes `pairs` digit pairs of `text` into `out` and gives the sum of the
// bytes, with the table's rule: a character that is no hex digit counts as 0.
// Thirty-two digits at a time where the processor has SSE2 (every x86-64
// has): the data digits are most of a large HEX file, and sixteen data bytes
// a line is the common layout, stored here in one piece so that the copy
// into the image that follows reads it back at once.
unsigned decodePairs(const char* text, std::size_t pairs, std::uint8_t* out) {
    unsigned sum = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    for (; i + 16 <= pairs; i += 16) {
        const __m128i packed = _mm_packus_epi16(hexline::Decode16(text + 2 * i), hexline::Decode16(text + 2 * i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(packed, zero));
    }
    for (; i + 8 <= pairs; i += 8) {
        const __m128i packed = _mm_packus_epi16(hexline::Decode16(text + 2 * i), zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), packed);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(packed, zero));
    }
    sum += static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
#endif
    for (; i < pairs; ++i) {
        const auto b = static_cast<std::uint8_t>(kDigit[static_cast<unsigned char>(text[2 * i])] << 4 |
                                                 kDigit[static_cast<unsigned char>(text[2 * i + 1])]);
        out[i] = b;
        sum += b;
    }
    return sum;
}


}  // namespace

HexRecord ParseHexRecord(std::string_view line, std::uint32_t& base) {
    HexRecord record;
    if (line.size() == hexline::kCommonLineSize) {
        switch (hexline::ReadCommonLine(line.data(), record.data.data(), record.field)) {
        case hexline::CommonLine::Data:
            record.type = 0x00;
            record.kind = HexRecordKind::Data;
            record.address = std::uint64_t{base} + record.field;
            record.count = 16;
            return record;
        case hexline::CommonLine::ChecksumFault:
            record.field = 0;
            record.status = HexParseStatus::ChecksumFault;
            return record;
        case hexline::CommonLine::Other:
            break;
        }
    }
    const Digits digits(line);
    const std::uint8_t ll = digits.byteAt(0);
    if (ll > HexRecord::kMaxDataBytes) {
        record.status = HexParseStatus::TooLong;
        return record;
    }
    // The digits the record may take: after the first character, up to the
    // first that is not a hexadecimal digit (the LF, or whatever ends the
    // line early). A space or a stray character in their place would
    // otherwise be read as a 0 digit, and a checksum byte moved into the
    // data by it could still sum right.
    const std::size_t needed = 10 + 2 * std::size_t{ll};
    std::size_t held = 0;
    while (held < needed && 1 + held < line.size() && hex::digitValue(line[1 + held]) >= 0) ++held;
    if (held < needed && line != "\n") {
        record.status = HexParseStatus::Short;
        record.digitsNeeded = needed;
        record.digitsHeld = held;
        const std::size_t next = 1 + held;
        record.notADigit = next < line.size() && line[next] != '\n';
        return record;
    }
    const std::uint8_t ah = digits.byteAt(2);
    const std::uint8_t al = digits.byteAt(4);
    const std::uint8_t tt = digits.byteAt(6);
    unsigned sum = ll + ah + al + tt;
    const std::size_t ccDigit = 8 + 2 * std::size_t{ll};
    if (ccDigit + 1 < digits.count()) {
        // The whole record is on the line: the common case, without end checks.
        sum += decodePairs(line.data() + 1 + 8, ll, record.data.data());
        sum += digits.byteWithin(ccDigit);
    } else {
        for (std::size_t i = 0; i < ll; ++i) {
            const std::uint8_t b = digits.byteAt(8 + 2 * i);
            record.data[i] = b;
            sum += b;
        }
        sum += digits.byteAt(ccDigit);
    }
    if ((sum & 0xFF) != 0) {
        record.status = HexParseStatus::ChecksumFault;
        return record;
    }

    record.type = tt;
    record.field = static_cast<std::uint16_t>(ah << 8 | al);
    switch (tt) {
    case 0x00:
        record.kind = HexRecordKind::Data;
        record.address = std::uint64_t{base} + record.field;
        record.count = ll;
        break;
    case 0x01:
        record.kind = HexRecordKind::EndOfFile;
        break;
    case 0x02: {
        // Written by objcopy for every file over 64 KiB: ignoring it would
        // fold the upper part of the image onto its start.
        record.kind = HexRecordKind::ExtendedSegmentAddress;
        const std::uint32_t segment = static_cast<std::uint32_t>(digits.byteAt(8) << 8 | digits.byteAt(10));
        base = segment << 4;
        break;
    }
    case 0x04: {
        // D0 and D1 are read where the data digits stand, whatever LL says.
        record.kind = HexRecordKind::ExtendedLinearAddress;
        const std::uint32_t upper = static_cast<std::uint32_t>(digits.byteAt(8) << 8 | digits.byteAt(10));
        base = (upper << 16) + record.field;
        break;
    }
    case 0x05:
        record.kind = HexRecordKind::StartLinearAddress;
        break;
    default:
        record.kind = HexRecordKind::Other;
        break;
    }
    return record;
}

}  // namespace isp
