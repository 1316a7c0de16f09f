// The 260-byte line reads of the HEX reader: CR LF as LF, pieces of at most
// 259 characters, and no seams at the reader's internal block boundaries.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/image/HexLineReader.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/TempDir.h"

namespace isp {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::vector<std::string> readPieces(const std::string& content, bool* failed = nullptr) {
    std::unique_ptr<std::FILE, FileCloser> f(std::tmpfile());
    std::fwrite(content.data(), 1, content.size(), f.get());
    std::rewind(f.get());
    HexLineReader reader(f.get());
    std::vector<std::string> pieces;
    std::string_view piece;
    while (reader.next(piece)) pieces.emplace_back(piece);
    if (failed) *failed = reader.failed();
    return pieces;
}

// The model: translate CR LF to LF over the whole text, then read it as
// fgets with a 260-byte buffer does.
std::vector<std::string> modelPieces(const std::string& raw) {
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t n = 0;
        while (pos + n < text.size() && n < 259) {
            if (text[pos + n++] == '\n') break;
        }
        pieces.push_back(text.substr(pos, n));
        pos += n;
    }
    return pieces;
}

TEST(HexLineReader, PiecesTable) {
    const std::string c258(258, 'c');
    const std::string c259(259, 'c');
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"empty file", "", {}},
        {"LF lines", "ab\ncd\n", {"ab\n", "cd\n"}},
        {"CR LF read as LF", "ab\r\ncd\r\n", {"ab\n", "cd\n"}},
        {"lone CR kept", "a\rb\n\r", {"a\rb\n", "\r"}},
        {"CR CR LF keeps one CR", "a\r\r\n", {"a\r\n"}},
        {"last line without LF", "ab\ncd", {"ab\n", "cd"}},
        {"empty lines", "\n\r\n\n", {"\n", "\n", "\n"}},
        {"NUL is a character", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
        {"258 characters and LF fit one read", c258 + "\n", {c258 + "\n"}},
        {"258 characters and CR LF fit one read", c258 + "\r\nx\n", {c258 + "\n", "x\n"}},
        {"259 characters and LF: the LF comes alone", c259 + "\n", {c259, "\n"}},
        {"259 characters and CR LF: the LF comes alone", c259 + "\r\n", {c259, "\n"}},
        {"long line in three pieces", c259 + c259 + "dd\n", {c259, c259, "dd\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readPieces(c.content), c.pieces);
        EXPECT_EQ(modelPieces(c.content), c.pieces);  // the model agrees with the hand-written answer
    }
}

// Random text of several reader blocks with many CRs, LFs and long lines:
// the reader must match the model piece for piece, wherever the block
// boundaries fall.
TEST(HexLineReader, MatchesTheModelAcrossBlocks) {
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        const test::Bytes noise = test::patternBytes(300 * 1024 + seed * 7, seed);
        std::string content;
        content.reserve(noise.size());
        for (std::uint8_t b : noise) {
            if (b < 6) content += '\r';
            else if (b < 12) content += '\n';
            else if (b == 12) content += std::string(300, 'L');  // lines longer than one read
            else content += static_cast<char>('0' + b % 10);
        }
        bool failed = true;
        const auto pieces = readPieces(content, &failed);
        EXPECT_FALSE(failed);
        EXPECT_EQ(pieces, modelPieces(content));
    }
}

// Lines of 258 characters + CR LF are the tightest fit of one read (the CR
// LF becomes the 259th character). 300 of them (more than one internal
// block), shifted by a first line of 0..259 bytes, start a line at every distance from
// the end of the first block.
TEST(HexLineReader, TightLinesAcrossBlocks) {
    std::string lines;
    for (int i = 0; i < 300; ++i) lines += std::string(258, static_cast<char>('A' + i % 26)) + "\r\n";
    for (std::size_t shift = 0; shift < 260; ++shift) {
        SCOPED_TRACE(shift);
        const std::string prefix = shift == 0 ? "" : std::string(shift - 1, 's') + "\n";
        const auto pieces = readPieces(prefix + lines);
        ASSERT_EQ(pieces.size(), shift == 0 ? 300u : 301u);
        for (std::size_t i = shift == 0 ? 0 : 1; i < pieces.size(); ++i) ASSERT_EQ(pieces[i].size(), 259u) << i;
    }
}

TEST(HexLineReader, ReadErrorIsToldApartFromEndOfFile) {
    // Reading a folder opened as a file fails with EISDIR.
    test::TempDir dir;
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(dir.path().c_str(), "rb"));
    ASSERT_TRUE(f);
    HexLineReader reader(f.get());
    std::string_view piece;
    EXPECT_FALSE(reader.next(piece));
    EXPECT_TRUE(reader.failed());
}

}  // namespace
}  // namespace isp
