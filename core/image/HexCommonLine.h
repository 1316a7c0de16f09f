// The line nearly every HEX file is made of, ":" LL AAAA TT, sixteen data
// bytes, CC and LF (44 characters), read in three overlapping blocks of
// sixteen digits instead of digit pair by digit pair. Shared by the record
// parser and the file loader, which takes such lines without building a
// whole record; both read them exactly as the general parser would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace isp::hexline {

inline constexpr std::size_t kCommonLineSize = 1 + 2 * (4 + 16 + 1) + 1;

#if defined(__SSE2__)
// Sixteen hex digits to eight bytes, each in the low byte of a 16-bit lane:
// a character that is no digit gives 0.
[[gnu::always_inline]] inline __m128i Decode16(const char* text) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    // Signed compares: a byte of 0x80 or more is negative, so no digit.
    const __m128i isDecimal =
        _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
    const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
    const __m128i isLetter =
        _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    const __m128i decimal = _mm_and_si128(isDecimal, _mm_sub_epi8(c, _mm_set1_epi8('0')));
    const __m128i letter = _mm_and_si128(isLetter, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10)));
    const __m128i nibbles = _mm_or_si128(decimal, letter);
    // Each 16-bit lane holds the high digit in its low byte: high << 4 | low.
    return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x00FF)), 4), _mm_srli_epi16(nibbles, 8));
}
#endif

enum class CommonLine : std::uint8_t {
    Data,           // a good data record of sixteen bytes
    ChecksumFault,  // a data record of sixteen bytes whose bytes do not sum to 0
    Other,          // anything else: for the general parser
};

// `line`: kCommonLineSize characters, the first not examined. For Data, the
// sixteen bytes go to `data` and AAAA to `field`; for the others both may be
// written with anything.
[[gnu::always_inline]] inline CommonLine ReadCommonLine(const char* line, std::uint8_t* data, std::uint16_t& field) {
#if defined(__SSE2__)
    const char* text = line + 1;
    // Blocks of the digits 0..15, 16..31 and 26..41: the last starts early so
    // as not to read past the line.
    const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16));
    const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 26));
    // Only a line of hex digits is taken here, so each block's values need no
    // masking of other characters. A digit is one when c - '0' (unsigned) is
    // below 10 or (c | 0x20) - 'a' below 6: shifted by 0x80, both ranges are
    // a signed compare.
    const auto isDigit = [](__m128i c) {
        const __m128i decimal = _mm_cmplt_epi8(_mm_add_epi8(c, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                                               _mm_set1_epi8(static_cast<char>(0x80 + 10)));
        const __m128i letter =
            _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8(static_cast<char>(0x80 - 'a'))),
                           _mm_set1_epi8(static_cast<char>(0x80 + 6)));
        return _mm_or_si128(decimal, letter);
    };
    if (_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(isDigit(c0), isDigit(c1)), isDigit(c2))) != 0xFFFF) {
        return CommonLine::Other;
    }
    // A digit's value: its low four bits, plus 9 for a letter ("A" is 0x41).
    // Each 16-bit lane then holds the high digit in its low byte.
    const auto bytesOf = [](__m128i c) {
        const __m128i nibbles = _mm_add_epi8(_mm_and_si128(c, _mm_set1_epi8(0x0F)),
                                             _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('9')), _mm_set1_epi8(9)));
        return _mm_or_si128(_mm_and_si128(_mm_slli_epi16(nibbles, 4), _mm_set1_epi16(0x00F0)), _mm_srli_epi16(nibbles, 8));
    };
    // Bytes 0..15 (LL AH AL TT D0..D11), then bytes 13..20 (D9..D15 CC).
    const __m128i zero = _mm_setzero_si128();
    const __m128i head = _mm_packus_epi16(bytesOf(c0), bytesOf(c1));
    const __m128i tail = _mm_packus_epi16(bytesOf(c2), zero);
    std::uint8_t bytes[24];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), head);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + 13), tail);
    if (bytes[0] != 16 || bytes[3] != 0x00) return CommonLine::Other;
    // Every byte once: bytes 0..15 of the first block, 16..20 (lanes 3..7) of the last.
    const __m128i sums = _mm_add_epi64(_mm_sad_epu8(head, zero), _mm_sad_epu8(_mm_srli_si128(tail, 3), zero));
    const unsigned sum =
        static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    if ((sum & 0xFF) != 0) return CommonLine::ChecksumFault;
    std::memcpy(data, bytes + 4, 16);
    field = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    return CommonLine::Data;
#else
    (void)line;
    (void)data;
    (void)field;
    return CommonLine::Other;
#endif
}

}  // namespace isp::hexline
