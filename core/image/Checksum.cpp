#include "core/image/Checksum.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace isp {
namespace {

// Both sums run over the image on every load and verify, so they take sixteen
// bytes at a time with SSE2 (every x86-64 has it), and elsewhere eight: the
// bytes (or words) of each 64-bit load are added in separate lanes of a 64-bit
// accumulator, which is folded into the result before any lane could
// overflow. Only the sum modulo 65536 is kept.

std::uint64_t loadLittleEndian(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
constexpr std::uint64_t kEvenWords = 0x0000FFFF0000FFFFull;
// Each load adds at most 2 * 0xFF to a 16-bit lane, 2 * 0xFFFF to a 32-bit one.
constexpr std::size_t kByteLoadsPerFold = 0xFFFF / (2 * 0xFF);
constexpr std::size_t kWordLoadsPerFold = 0xFFFFFFFFull / (2 * 0xFFFF);

}  // namespace

std::uint16_t ByteChecksum(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: psadbw adds eight bytes into a 64-bit lane.
    __m128i lanes = _mm_setzero_si128();
    for (; length - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        lanes = _mm_add_epi64(lanes, _mm_sad_epu8(v, _mm_setzero_si128()));
    }
    sum += static_cast<std::uint32_t>(_mm_cvtsi128_si32(lanes) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(lanes, lanes)));
#endif
    while (length - i >= 8) {
        const std::size_t loads = std::min((length - i) / 8, kByteLoadsPerFold);
        std::uint64_t lanes = 0;  // four 16-bit lanes
        for (std::size_t k = 0; k < loads; ++k, i += 8) {
            const std::uint64_t w = loadLittleEndian(data + i);
            lanes += (w & kEvenBytes) + ((w >> 8) & kEvenBytes);
        }
        sum += static_cast<std::uint32_t>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) +
                                          (lanes >> 48));
    }
    for (; i < length; ++i) sum += data[i];
    return static_cast<std::uint16_t>(sum);
}

std::uint16_t WordChecksum(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: the low bytes of the words and the high bytes
    // summed apart (psadbw, into 64-bit lanes), the high ones weighing 256.
    __m128i low = _mm_setzero_si128();
    __m128i high = _mm_setzero_si128();
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    for (; length - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        low = _mm_add_epi64(low, _mm_sad_epu8(_mm_and_si128(v, lowBytes), _mm_setzero_si128()));
        high = _mm_add_epi64(high, _mm_sad_epu8(_mm_srli_epi16(v, 8), _mm_setzero_si128()));
    }
    const auto fold = [](__m128i lanes) {
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(lanes) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(lanes, lanes)));
    };
    sum += fold(low) + (fold(high) << 8);
#endif
    while (length - i >= 8) {
        const std::size_t loads = std::min((length - i) / 8, kWordLoadsPerFold);
        std::uint64_t lanes = 0;  // two 32-bit lanes
        for (std::size_t k = 0; k < loads; ++k, i += 8) {
            const std::uint64_t w = loadLittleEndian(data + i);
            lanes += (w & kEvenWords) + ((w >> 16) & kEvenWords);
        }
        sum += static_cast<std::uint32_t>(lanes) + static_cast<std::uint32_t>(lanes >> 32);
    }
    for (; i + 1 < length; i += 2) sum += static_cast<std::uint32_t>(data[i] | (data[i + 1] << 8));
    return static_cast<std::uint16_t>(sum);
}

}  // namespace isp
