// Reads a HEX file the way the updater always has: as text, one line per
// read into a 260-byte buffer.
//
// - CR LF is read as LF (a CR not followed by LF is kept as a character).
// - One read returns at most 259 characters and stops after the first LF, so
//   a longer physical line comes in pieces: every piece but the last has no
//   LF. The last line of a file that does not end with LF is a piece without
//   LF too. What to do with such pieces is the caller's business.
// - Any byte value, NUL included, is an ordinary character.
//
// The file is read in large blocks; a piece stays valid until the next call.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>

namespace isp {

class HexLineReader {
public:
    static constexpr std::size_t kLineBufferSize = 260;            // bytes, terminator included
    static constexpr std::size_t kMaxPiece = kLineBufferSize - 1;  // characters per read

    // Bytes of the reader's buffer: large reads keep the per-line cost to a
    // search for the LF, and the extra room holds the unread tail of the
    // block before.
    static constexpr std::size_t kBufferBytes = 64 * 1024 + kLineBufferSize;

    // Reads from `file` (not owned, left open) from its current position.
    explicit HexLineReader(std::FILE* file);
    // The same in a buffer of the caller's, at least kBufferBytes long, that
    // outlives the reader.
    HexLineReader(std::FILE* file, std::span<char> buffer);
    ~HexLineReader();
    HexLineReader(const HexLineReader&) = delete;
    HexLineReader& operator=(const HexLineReader&) = delete;

    // The next piece, LF included when it has one. False at the end of the
    // file or after a read error (see failed()).
    bool next(std::string_view& piece);

    // True when reading stopped because of an I/O error, not the end of file.
    bool failed() const { return failed_; }

private:
    void refill();

    std::FILE* file_;
    std::unique_ptr<char[]> owned_;
    char* buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool failed_ = false;
};

}  // namespace isp
