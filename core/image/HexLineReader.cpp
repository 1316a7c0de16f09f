#include "core/image/HexLineReader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace isp {

namespace {
constexpr std::size_t kBufferBytes = HexLineReader::kBufferBytes;

// The first LF among p[0..n). Most HEX lines are short (44 characters with
// sixteen data bytes): the first 48 characters are looked at in place, which
// for such a line costs less than the call to the C library's search.
const char* findLineFeed(const char* p, std::size_t n) {
#if defined(__SSE2__)
    if (n >= 48) {
        const __m128i lf = _mm_set1_epi8('\n');
        auto mask = [&](std::size_t at) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), lf))));
        };
        const std::uint64_t found = mask(0) | mask(16) << 16 | mask(32) << 32;
        if (found != 0) return p + std::countr_zero(found);
        return static_cast<const char*>(std::memchr(p + 48, '\n', n - 48));
    }
#endif
    return static_cast<const char*>(std::memchr(p, '\n', n));
}

}  // namespace

HexLineReader::HexLineReader(std::FILE* file)
    : file_(file), owned_(new char[kBufferBytes]), buffer_(owned_.get()) {}

HexLineReader::HexLineReader(std::FILE* file, std::span<char> buffer) : file_(file), buffer_(buffer.data()) {
    if (buffer.size() < kBufferBytes) {
        owned_.reset(new char[kBufferBytes]);
        buffer_ = owned_.get();
    }
}

HexLineReader::~HexLineReader() = default;

void HexLineReader::refill() {
    const std::size_t tail = end_ - pos_;
    if (tail > 0 && pos_ > 0) std::memmove(buffer_, buffer_ + pos_, tail);
    pos_ = 0;
    end_ = tail;
    const std::size_t got = std::fread(buffer_ + end_, 1, kBufferBytes - end_, file_);
    end_ += got;
    if (got < kBufferBytes - tail) {
        eof_ = true;
        failed_ = std::ferror(file_) != 0;
    }
}

bool HexLineReader::next(std::string_view& piece) {
    // A whole read's worth of characters plus one must be at hand, so a CR LF
    // pair straddling the 259th character is still seen as one LF.
    if (!eof_ && end_ - pos_ < kLineBufferSize) refill();
    const std::size_t avail = end_ - pos_;
    if (avail == 0) return false;

    char* p = buffer_ + pos_;
    const std::size_t window = std::min(avail, kLineBufferSize);
    if (const char* lf = findLineFeed(p, window)) {
        const std::size_t k = static_cast<std::size_t>(lf - p);
        if (k >= 1 && p[k - 1] == '\r') {
            // CR LF: the piece ends with a single LF where the CR stood.
            p[k - 1] = '\n';
            piece = std::string_view(p, k);
            pos_ += k + 1;
            return true;
        }
        if (k + 1 <= kMaxPiece) {
            piece = std::string_view(p, k + 1);
            pos_ += k + 1;
            return true;
        }
    }
    const std::size_t n = std::min(avail, kMaxPiece);
    piece = std::string_view(p, n);
    pos_ += n;
    return true;
}

}  // namespace isp
