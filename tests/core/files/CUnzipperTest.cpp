#include "core/files/CUnzipper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/product/SettingsPackage.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipMakers.h"

namespace isp::config {
namespace {

namespace fs = std::filesystem;
using test::entryTime;
using test::makeZip;
using test::readText;
using test::TempDir;
using test::ZipEntries;
using test::ZipTool;

// Runs each test once per archive writer. A skip in SetUp keeps the test body from running, so a
// machine without one of the tools reports a skip and not a failure.
class CUnzipperByTool : public ::testing::TestWithParam<ZipTool> {
protected:
    void SetUp() override {
        if (!test::toolAvailable(GetParam())) GTEST_SKIP() << test::toolName(GetParam()) << " is not installed";
    }
    TempDir dir;
};

// What other tools write unpacks to the same files and times.
TEST_P(CUnzipperByTool, ExtractsEveryEntryWithFoldersAndTimes) {
    // The entries cover nested folders, line ends that must not be converted, a file of 3004 bytes
    // and an empty file, which still has to be created.
    const ZipEntries entries = {
        {"Settings/UISettings.ini", "[UISettings]\r\nISPTitle=x\r\n"},
        {"Settings/Image/start.bmp", std::string(3000, 'B') + "tail"},
        {"Settings/FWFiles/fw.hex", ":00000001FF\n"},
        {"Settings/empty.txt", ""},
    };
    const fs::path archive = dir / "package.zip";
    ASSERT_TRUE(makeZip(GetParam(), archive, entries));
    CUnzipper unzipper(archive);
    ASSERT_TRUE(unzipper.isOpen());
    // Four files and no entries for the folders, so Settings, Image and FWFiles have to be created
    // from the names alone.
    EXPECT_EQ(unzipper.EntryCount(), 4);
    const Status extracted = unzipper.ExtractAll(dir / "out");
    ASSERT_TRUE(extracted) << extracted.error().message;
    for (const auto& [name, content] : entries) EXPECT_EQ(readText(dir / "out" / name), content) << name;
    if (GetParam() != ZipTool::InfoZip) {  // Info-ZIP takes the files' own times
        struct stat st {};
        ASSERT_EQ(::stat((dir / "out" / "Settings/UISettings.ini").c_str(), &st), 0);
        // The file must carry the time stored in the archive, not the time of unpacking.
        EXPECT_EQ(st.st_mtime, entryTime());
    }
}

// Writers that store names exactly as given (Info-ZIP cannot store a
// backslash and strips ".." itself).
using CUnzipperByRawNameTool = CUnzipperByTool;

// "\" separators (as in the shipped packages) unpack into the same folders as "/".
TEST_P(CUnzipperByRawNameTool, BackslashNamesUnpackLikeSlashNames) {
    const fs::path archive = dir / "back.zip";
    ASSERT_TRUE(makeZip(GetParam(), archive, {{"Settings\\Image\\Exit.bmp", "exit"}, {"Settings\\a.txt", "a"}}));
    CUnzipper unzipper(archive);
    ASSERT_TRUE(unzipper.SelectFirstEntry());
    ZipEntryInfo info;
    ASSERT_TRUE(unzipper.ReadEntryInfo(info));
    // The entry information already shows the name with forward slashes, so callers need not deal
    // with both separators.
    EXPECT_EQ(info.fileName, "Settings/Image/Exit.bmp");
    const Status extracted = unzipper.ExtractAll(dir / "out");
    ASSERT_TRUE(extracted) << extracted.error().message;
    EXPECT_EQ(readText(dir / "out" / "Settings" / "Image" / "Exit.bmp"), "exit");
    EXPECT_EQ(readText(dir / "out" / "Settings" / "a.txt"), "a");
}

// A zip-slip archive fails and writes nothing outside the target folder.
TEST_P(CUnzipperByRawNameTool, RefusesNamesThatLeaveTheFolder) {
    // Covers climbing directly, climbing after a step into a folder, the same with backslashes, an
    // absolute path, and a drive letter with and without a slash.
    const std::vector<std::string> evil = {"../evil.txt", "Settings/../../evil.txt", "Settings\\..\\..\\evil.txt",
                                           "/tmp/isptool-evil-abs.txt", "C:/evil.txt", "c:evil.txt"};
    for (const std::string& name : evil) {
        const fs::path archive = dir / "slip.zip";
        // Each round starts without the archive of the round before.
        fs::remove(archive);
        // The harmless entry stands first, so the refusal has to hold even when an archive begins
        // with a good name.
        ASSERT_TRUE(makeZip(GetParam(), archive, {{"Settings/ok.txt", "ok"}, {name, "pwned"}})) << name;
        CUnzipper unzipper(archive);
        // The target lies three levels down so that an escape would still land inside the
        // temporary folder. From a/b/out, both "../evil.txt" and "Settings/../../evil.txt" lead to
        // a/b/evil.txt, which is checked below.
        const Status extracted = unzipper.ExtractAll(dir / "a" / "b" / "out");
        ASSERT_FALSE(extracted) << name;
        EXPECT_NE(extracted.error().message.find("Refused"), std::string::npos) << extracted.error().message;
        EXPECT_FALSE(fs::exists(dir / "a" / "evil.txt"));
        EXPECT_FALSE(fs::exists(dir / "a" / "b" / "evil.txt"));
        EXPECT_FALSE(fs::exists(dir / "evil.txt"));
        EXPECT_FALSE(fs::exists("/tmp/isptool-evil-abs.txt"));
        // Clears the target tree, so that the checks of the next name cannot trip over files from
        // this one.
        fs::remove_all(dir / "a");
    }
}

std::string writerName(const ::testing::TestParamInfo<ZipTool>& info) {
    std::string name = test::toolName(info.param);
    // gtest allows letters, digits and underscores in these names, so a tool name such as "a-b"
    // becomes "a_b".
    for (char& c : name) c = c == '-' ? '_' : c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Writers, CUnzipperByTool,
                         ::testing::Values(ZipTool::Minizip, ZipTool::Python, ZipTool::InfoZip), writerName);
INSTANTIATE_TEST_SUITE_P(Writers, CUnzipperByRawNameTool, ::testing::Values(ZipTool::Minizip, ZipTool::Python),
                         writerName);

TEST(CUnzipper, EntryNameRules) {
    struct Case {
        const char* name;
        bool safe;
        std::vector<std::string> parts;
    };
    // Empty and "." components are dropped, and dots within a longer name are harmless. A name
    // with nothing left after that, such as "./", is refused like an empty one.
    const std::vector<Case> cases = {
        {"a/b.txt", true, {"a", "b.txt"}},   {"a\\b.txt", true, {"a", "b.txt"}}, {"./a//b", true, {"a", "b"}},
        {"a..b/c..", true, {"a..b", "c.."}}, {"..", false, {}},                  {"a/../b", false, {}},
        {"/a", false, {}},                   {"\\a", false, {}},                 {"Z:a", false, {}},
        {"", false, {}},                     {"./", false, {}},
    };
    for (const Case& c : cases) {
        const Result<std::vector<std::string>> parts = SplitSafeEntryName(c.name);
        EXPECT_EQ(parts.has_value(), c.safe) << c.name;
        // A refused name yields an empty list through value_or, which is what its case holds, so
        // one comparison serves both kinds of case.
        EXPECT_EQ(parts.value_or(std::vector<std::string>()), c.parts) << c.name;
        if (!c.safe && !parts) {
            EXPECT_FALSE(parts.error().message.empty());
        }
    }
    std::string deep;
    // The loop runs kMaxDepth + 1 times, so the folders alone exceed the limit by one. With a
    // limit of 3 the name would be "d/d/d/d/f".
    for (int i = 0; i <= CUnzipper::kMaxDepth; ++i) deep += "d/";
    EXPECT_FALSE(SplitSafeEntryName(deep + "f"));
}

// A zero byte inside a stored name: "..\0x" is no ".." component as text, but
// the system stops reading the name at the zero and sees "..".
TEST(CUnzipper, RefusesNamesWithAZeroByte) {
    TempDir dir;
    const fs::path archive = dir / "nul.zip";
    // The archive is first written with "~" where the zero byte belongs, because a zero cannot be
    // passed in as part of an ordinary C string. The replacement has the same length, so all
    // offsets in the archive stay valid.
    ASSERT_TRUE(test::makeWithMinizip(archive, {{"Settings/ok.txt", "ok"}, {"..~x/..~x/evil.txt", "pwned"}},
                                         ZipWriter::Method::Stored));
    std::string bytes = readText(archive);
    // A ZIP stores each name twice, in the local header and in the central directory, and both
    // must change to stay consistent. Searching again from the same position is enough, since the
    // patched spot no longer matches.
    for (std::size_t at = bytes.find("..~x"); at != std::string::npos; at = bytes.find("..~x", at)) {
        bytes[at + 2] = '\0';
    }
    test::writeFile(archive, bytes);

    const fs::path target = dir / "a" / "b" / "out";
    CUnzipper unzipper(archive);
    const Status extracted = unzipper.ExtractAll(target);
    ASSERT_FALSE(extracted);
    EXPECT_NE(extracted.error().message.find("Refused"), std::string::npos) << extracted.error().message;
    EXPECT_FALSE(fs::exists(dir / "a" / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir / "a" / "b" / "evil.txt"));

    // The explicit length of 8 counts the zero byte. Without it the string would end at the zero
    // as "a/.." and be refused for the plain ".." instead.
    EXPECT_FALSE(SplitSafeEntryName(std::string("a/..\0x/b", 8)));
}

TEST(CUnzipper, LinksInTheTargetAreNeverFollowed) {
    TempDir dir;
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    // This file stands for data beyond the target. If either link below were followed, its text
    // would change from "original" to "replaced".
    test::writeFile(outside / "UISettings.ini", "original");
    const fs::path archive = dir / "p.zip";
    ASSERT_TRUE(test::makeWithMinizip(archive, {{"Settings/UISettings.ini", "replaced"}}));

    // A planted folder link, then a planted file link.
    const fs::path target1 = dir / "t1";
    fs::create_directories(target1);
    // With Settings as a link, a writer that just opened the path would create the file in the
    // outside folder.
    fs::create_directory_symlink(outside, target1 / "Settings");
    CUnzipper first(archive);
    EXPECT_FALSE(first.ExtractAll(target1));

    const fs::path target2 = dir / "t2";
    fs::create_directories(target2 / "Settings");
    // Here the folders are real and the last component is the link, so checking the folders alone
    // would not be enough.
    fs::create_symlink(outside / "UISettings.ini", target2 / "Settings" / "UISettings.ini");
    CUnzipper second(archive);
    EXPECT_FALSE(second.ExtractAll(target2));

    // Refusing is half of the rule; the content shows that nothing was written before the refusal
    // either.
    EXPECT_EQ(readText(outside / "UISettings.ini"), "original");
}

fs::path dataFile(const char* name) { return fs::path(ISPTOOL_SOURCE_DIR) / "tests/core/files/data" / name; }

std::uint32_t get32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

// A ZIP64 end record for one disk, and the locator that names where such a
// record starts.
void putZip64End(std::string& out, std::uint64_t entries, std::uint64_t directorySize,
                 std::uint64_t directoryOffset) {
    put(out, 0x06064b50, 4);
    put(out, 44, 8);  // the record's size after this field
    put(out, 45, 2);
    put(out, 45, 2);
    put(out, 0, 4);
    put(out, 0, 4);
    put(out, entries, 8);  // entries here
    put(out, entries, 8);  // entries
    put(out, directorySize, 8);
    put(out, directoryOffset, 8);
}

void putZip64Locator(std::string& out, std::uint64_t recordAt) {
    put(out, 0x07064b50, 4);
    put(out, 0, 4);
    put(out, recordAt, 8);
    put(out, 1, 4);
}

// The archive with ZIP64 end records (record, locator, then an end record
// whose fields say "see ZIP64") in place of its plain end record, which must
// be its last 22 bytes.
std::string withZip64End(const std::string& zip) {
    const std::size_t end = zip.size() - 22;
    EXPECT_EQ(get32(zip, end), 0x06054b50u);
    const auto get16 = [&](std::size_t at) { return get32(zip, at) & 0xFFFF; };
    EXPECT_EQ(get16(end + 8), get16(end + 10)) << "one disk";
    std::string out = zip.substr(0, end);
    putZip64End(out, get16(end + 10), get32(zip, end + 12), get32(zip, end + 16));
    putZip64Locator(out, end);
    put(out, 0x06054b50, 4);
    put(out, 0, 4);
    put(out, 0xFFFFFFFF, 4);
    put(out, 0xFFFFFFFF, 4);
    put(out, 0xFFFFFFFF, 4);
    put(out, 0, 2);
    return out;
}

// `zip` behind a ZIP64 end record at offset 0 that claims no entries, and a
// locator naming it. minizip takes offset 0 for "no ZIP64 record" and walks
// the directory of the plain end record.
std::string behindZip64EndAtZero(const std::string& zip) {
    std::string out;
    putZip64End(out, 0, 0, 0);
    putZip64Locator(out, 0);
    return out + zip;
}

// A directory of `entries` headers named "a" with nothing else, then one
// named "b" whose extra field runs past the end of the file, and an end
// record whose count says 0xFFFF. No entry has data: the headers are
// refused before anything reads it.
std::string countSaysFFFF(std::size_t entries) {
    std::string out;
    auto header = [&](char name, std::uint16_t extra) {
        put(out, 0x02014b50, 4);
        out.append(24, '\0');  // versions, flags, method, time, CRC, sizes
        put(out, 1, 2);        // name length
        put(out, extra, 2);
        out.append(14, '\0');  // comment length, disk, attributes, offset
        out += name;
    };
    for (std::size_t i = 0; i < entries; ++i) header('a', 0);
    header('b', 0xFFFF);
    const std::size_t size = out.size();
    put(out, 0x06054b50, 4);
    put(out, 0, 4);
    put(out, 0xFFFF, 2);
    put(out, 0xFFFF, 2);
    put(out, size, 4);
    put(out, 0, 4);
    put(out, 0, 2);
    return out;
}

// Where the `n`th (from 0) directory entry header starts.
std::size_t directoryEntry(const std::string& zip, int n) {
    std::size_t at = zip.find("PK\x01\x02");
    for (int i = 0; i < n && at != std::string::npos; ++i) at = zip.find("PK\x01\x02", at + 4);
    return at;
}

// An entry whose data is not what its header declares fails, names itself,
// and leaves no file behind. minizip compares the CRC only once every
// declared byte came out, so data that ends early passed it.
TEST(CUnzipper, DamagedEntryFailsAndLeavesNoFile) {
    TempDir dir;
    const std::string content = "0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(test::makeWithMinizip(dir / "made.zip", {{"Settings/UISettings.ini", content}},
                                      ZipWriter::Method::Stored));
    std::string flipped = readText(dir / "made.zip");
    const std::size_t at = flipped.find(content);
    ASSERT_NE(at, std::string::npos);
    flipped[at + 5] ^= 0x01;  // stored data no longer matches its CRC

    const struct {
        const char* what;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"a changed byte", flipped, "(CRC mismatch)"},
        {"deflated data that ends early", readText(dataFile("zip-short-deflated-entry.zip")),
         "it holds 28 bytes, its header says 29"},
        {"stored data one byte short", readText(dataFile("zip-short-stored-entry.zip")),
         "it holds 28 bytes, its header says 29"},
    };
    for (const auto& c : cases) {
        test::writeFile(dir / "damaged.zip", c.bytes);
        fs::remove_all(dir / "out");
        CUnzipper unzipper(dir / "damaged.zip");
        ASSERT_TRUE(unzipper.isOpen()) << c.what;
        const Status extracted = unzipper.ExtractAll(dir / "out");
        ASSERT_FALSE(extracted) << c.what;
        EXPECT_EQ(extracted.error().code, ErrorCode::BadFormat) << c.what;
        EXPECT_NE(extracted.error().message.find("Entry 'Settings/UISettings.ini' is damaged"), std::string::npos)
            << extracted.error().message;
        EXPECT_NE(extracted.error().message.find(c.says), std::string::npos) << extracted.error().message;
        EXPECT_FALSE(fs::exists(dir / "out" / "Settings" / "UISettings.ini")) << c.what;
    }
}

// A directory entry whose header claims more than the file holds is refused
// before minizip reads it: minizip would read a 64 KiB extra field that is
// not there a few bytes at a time, tens of thousands of reads and seeks
// (found on zip-slow-extra-field.zip). However the directory is found.
TEST(CUnzipper, RefusesAnEntryHeaderThatRunsPastTheEndOfTheFile) {
    TempDir dir;
    const std::string slow = readText(dataFile("zip-slow-extra-field.zip"));
    ASSERT_TRUE(test::makeWithMinizip(dir / "two.zip", {{"Settings/a.txt", "a"}, {"Settings/b.txt", "b"}}));
    std::string secondComment = readText(dir / "two.zip");
    std::size_t at = directoryEntry(secondComment, 1);
    ASSERT_NE(at, std::string::npos);
    secondComment[at + 32] = secondComment[at + 33] = '\xFF';
    std::string longName = readText(dir / "two.zip");
    at = directoryEntry(longName, 0);
    longName[at + 28] = longName[at + 29] = '\xFF';

    const struct {
        const char* what;
        std::string bytes;
        const char* entry;
    } cases[] = {
        {"as found", slow, "Entry 'Settings/UISettings.ini'"},
        {"after a stub", std::string(64, 'S') + slow, "Entry 'Settings/UISettings.ini'"},
        {"with ZIP64 end records", withZip64End(slow), "Entry 'Settings/UISettings.ini'"},
        {"the second entry's comment", secondComment, "Entry 'Settings/b.txt'"},
        {"a name longer than the file", longName, "Entry 1 "},
        {"behind a ZIP64 end record at offset 0", behindZip64EndAtZero(slow), "Entry 'Settings/UISettings.ini'"},
        // minizip walks past a count of 0xFFFF while headers follow.
        {"the 65,536th entry of a count that says 0xFFFF", countSaysFFFF(0xFFFF), "Entry 'b'"},
    };
    for (const auto& c : cases) {
        test::writeFile(dir / "bad.zip", c.bytes);
        fs::remove_all(dir / "out");
        CUnzipper unzipper(dir / "bad.zip");
        EXPECT_FALSE(unzipper.isOpen()) << c.what;
        EXPECT_EQ(unzipper.EntryCount(), 0) << c.what;
        const Status extracted = unzipper.ExtractAll(dir / "out");
        ASSERT_FALSE(extracted) << c.what;
        EXPECT_EQ(extracted.error().code, ErrorCode::BadFormat) << c.what;
        EXPECT_NE(extracted.error().message.find(c.entry), std::string::npos) << extracted.error().message;
        EXPECT_NE(extracted.error().message.find("its header runs past the end of the file"), std::string::npos)
            << extracted.error().message;
        EXPECT_TRUE(!fs::exists(dir / "out") || fs::is_empty(dir / "out")) << c.what;
    }
}

// The checks above turn no sound archive away: data descriptors, folder
// entries, empty files, a comment, bytes before the archive, ZIP64 end
// records all unpack as before.
TEST(CUnzipper, SoundArchivesOfEveryShapeStillUnpack) {
    TempDir dir;
    // The big file spans several of the unzipper's 64 KiB blocks; Python gets
    // its entries on its command line, which holds less.
    std::string big(200000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + i / 256);
    const ZipEntries files = {
        {"Settings/UISettings.ini", "[UISettings]\r\nISPTitle=x\r\n"},
        {"Settings/Image/start.bmp", std::string(30000, 'B') + "tail"},
        {"Settings/empty.txt", ""},
    };
    ZipEntries withBig = files;
    withBig.emplace_back("Settings/FWFiles/big.bin", big);
    ZipEntries withFolder = files;
    withFolder.insert(withFolder.begin() + 1, {"Settings/Image/", ""});
    test::PythonZipShape streamed;
    streamed.streamed = true;
    ASSERT_TRUE(test::makeWithPython(dir / "streamed.zip", withFolder, streamed));
    const std::string python = readText(dir / "streamed.zip");
    ASSERT_TRUE(test::makeWithMinizip(dir / "made.zip", withBig));
    const std::string minizip = readText(dir / "made.zip");
    // The end record's last field is the comment's length.
    const std::string comment = "made for the tests";
    std::string commented = minizip + comment;
    commented[minizip.size() - 2] = static_cast<char>(comment.size());

    const struct {
        const char* what;
        std::string bytes;
        const ZipEntries& holds;
    } cases[] = {
        {"minizip", minizip, withBig},
        {"data descriptors and a folder entry", python, files},
        {"a comment", commented, withBig},
        {"bytes before the archive", std::string(100, 'S') + minizip, withBig},
        {"ZIP64 end records", withZip64End(minizip), withBig},
        {"ZIP64 end records and data descriptors", withZip64End(python), files},
    };
    for (const auto& c : cases) {
        test::writeFile(dir / "sound.zip", c.bytes);
        fs::remove_all(dir / "out");
        CUnzipper unzipper(dir / "sound.zip");
        const Status extracted = unzipper.ExtractAll(dir / "out");
        ASSERT_TRUE(extracted) << c.what << ": " << extracted.error().message;
        for (const auto& [name, content] : c.holds) {
            EXPECT_EQ(readText(dir / "out" / name), content) << c.what << ' ' << name;
        }
    }
}

TEST(CUnzipper, NotAnArchiveOrEmptyFails) {
    TempDir dir;
    test::writeFile(dir / "junk.zip", "this is not a zip file");
    CUnzipper junk(dir / "junk.zip");
    // The constructor does not report failure itself. A file that is no archive leaves the object
    // closed, with no entries, and extraction then fails.
    EXPECT_FALSE(junk.isOpen());
    EXPECT_EQ(junk.EntryCount(), 0);
    EXPECT_FALSE(junk.ExtractAll(dir / "out"));
    CUnzipper missing(dir / "missing.zip");
    EXPECT_FALSE(missing.ExtractAll({}));
    ASSERT_TRUE(test::makeWithMinizip(dir / "empty.zip", {}));
    CUnzipper empty(dir / "empty.zip");
    // An archive without entries counts as a failure, so a caller cannot mistake an empty folder
    // for an unpacked package.
    EXPECT_FALSE(empty.ExtractAll(dir / "out"));
    // The default folder is the archive's path without its extension.
    EXPECT_EQ(empty.defaultFolder(), dir / "empty");
}

TEST(MakeFolderPath, CreatesParentsAndRefusesFiles) {
    TempDir dir;
    EXPECT_FALSE(MakeFolderPath(""));
    EXPECT_TRUE(MakeFolderPath(dir / "a" / "b" / "c"));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    // A folder that already exists counts as success, so the call can be repeated.
    EXPECT_TRUE(MakeFolderPath(dir / "a"));
    test::writeFile(dir / "file", "x");
    EXPECT_FALSE(MakeFolderPath(dir / "file"));
    // A file in the middle of the path fails like one at its end, because no folder can be made
    // below it.
    EXPECT_FALSE(MakeFolderPath(dir / "file" / "sub"));
}

// Removing an unpacked tree must never reach through a link into what it
// points to, and a tree that cannot be removed says so with the reason.
TEST(RemoveTreeNoFollow, RemovesLinksNotTheirTargetsAndReportsWhatStays) {
    TempDir dir;
    test::writeFile(dir / "outside" / "keep.txt", "keep");
    test::writeFile(dir / "tree" / "sub" / "f.txt", "x");
    // The link points to a folder, so a removal that descended into it would delete keep.txt.
    fs::create_directory_symlink(dir / "outside", dir / "tree" / "sub" / "link");
    ASSERT_TRUE(RemoveTreeNoFollow(dir / "tree"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(readText(dir / "outside" / "keep.txt"), "keep");
    EXPECT_TRUE(RemoveTreeNoFollow(dir / "tree")) << "nothing there is nothing left";

    // Root ignores permission bits, so the failing removal below could not be provoked. The checks
    // above have already run by then.
    if (::geteuid() == 0) GTEST_SKIP() << "root may remove from a read-only folder";
    test::writeFile(dir / "locked" / "inner" / "f.txt", "x");
    ::chmod((dir / "locked" / "inner").c_str(), 0555);
    // Deleting a file needs write permission on its folder, which inner now lacks. The permission
    // is restored directly after this call and before the assertions, since a failed ASSERT would
    // leave the test with a folder that cannot be cleaned up.
    const Status removed = RemoveTreeNoFollow(dir / "locked");
    ::chmod((dir / "locked" / "inner").c_str(), 0755);
    ASSERT_FALSE(removed);
    EXPECT_NE(removed.error().message.find((dir / "locked").string()), std::string::npos) << removed.error().message;
}

// Packages unpack below tmp, while archives and outside files live in scratch. Keeping them apart
// lets a test demand that tmp is empty once a package has been removed.
class SettingsPackageTest : public ::testing::Test {
protected:
    std::vector<std::uint8_t> zipOf(const ZipEntries& entries) {
        return test::zipBytesWithMinizip(scratch / "made.zip", entries);
    }
    TempDir tmp;
    TempDir scratch;
};

TEST_F(SettingsPackageTest, UnpacksIntoAPrivateFolderAndRemovesOnlyIt) {
    const fs::path outside = scratch / "keep";
    test::writeFile(outside / "precious.txt", "keep me");
    fs::path privateFolder;
    {
        SettingsPackage package(tmp.path());
        ASSERT_TRUE(package.UnpackSettingsPackage(zipOf({{"settings\\UISettings.ini", "x"}})));
        // Copied out because the package is destroyed at the end of this block and its folder is
        // checked afterwards.
        privateFolder = package.privateFolder();
        EXPECT_EQ(privateFolder.parent_path(), tmp.path());
        // rfind with position 0 tries just the start of the name, which makes this a prefix test.
        EXPECT_EQ(privateFolder.filename().string().rfind("isptool-", 0), 0u);
        // The mask leaves the nine read, write and execute bits; they have to equal 0700, so other
        // users have no access to the folder.
        EXPECT_EQ(fs::status(privateFolder).permissions() & fs::perms::all, fs::perms::owner_all);
        // The folder is found although the archive spells it in lower case, and the path keeps the
        // archive's spelling.
        EXPECT_EQ(package.settingsFolder(), package.unpackedFolder() / "settings");
        EXPECT_EQ(readText(package.settingsFolder() / "UISettings.ini"), "x");
        EXPECT_TRUE(fs::exists(package.archivePath()));
        // Links inside lead nowhere when the folder goes.
        fs::create_directory_symlink(outside, package.unpackedFolder() / "link");
        // Planted next to the unpacked folder, so the clean-up has to treat links properly in the
        // whole private folder and not just in its unpacked part.
        fs::create_symlink(outside / "precious.txt", privateFolder / "file-link");
    }
    EXPECT_FALSE(fs::exists(privateFolder));
    EXPECT_EQ(readText(outside / "precious.txt"), "keep me");
    // Two packages never share a folder.
    SettingsPackage a(tmp.path()), b(tmp.path());
    ASSERT_TRUE(a.UnpackSettingsPackage(zipOf({{"Settings/x", "1"}})));
    ASSERT_TRUE(b.UnpackSettingsPackage(zipOf({{"Settings/x", "2"}})));
    // Both packages are alive with the same base folder, so equal names would let one overwrite or
    // remove the other's files.
    EXPECT_NE(a.privateFolder(), b.privateFolder());
}

TEST_F(SettingsPackageTest, LeftoverFilesOfAnEarlierUnpackAreGone) {
    SettingsPackage package(tmp.path());
    ASSERT_TRUE(package.UnpackSettingsPackage(zipOf({{"Settings/UISettings.ini", "1"}})));
    // One stale file lies inside the settings folder and one beside it, so the second unpack has
    // to clear the whole unpacked folder and not merely overwrite files of the same name.
    test::writeFile(package.unpackedFolder() / "Settings" / "FWFiles" / "stale.hex", "old");
    test::writeFile(package.unpackedFolder() / "extra.txt", "old");
    ASSERT_TRUE(package.UnpackSettingsPackage(zipOf({{"Settings/UISettings.ini", "2"}})));
    EXPECT_EQ(readText(package.settingsFolder() / "UISettings.ini"), "2");
    EXPECT_FALSE(fs::exists(package.unpackedFolder() / "Settings" / "FWFiles"));
    EXPECT_FALSE(fs::exists(package.unpackedFolder() / "extra.txt"));
    package.RemoveUnpackedSettings();
    package.RemoveUnpackedSettings();  // twice is fine
    // The private folder itself is gone too, not just its contents.
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST_F(SettingsPackageTest, BadArchiveFails) {
    SettingsPackage package(tmp.path());
    // Starts with the letters that ZIP signatures begin with, so looking at the first two bytes
    // would not be enough to reject it.
    const std::string junk = "PK not really";
    EXPECT_FALSE(package.UnpackSettingsPackage(std::vector<std::uint8_t>(junk.begin(), junk.end())));
    // One bad name fails the whole package, even though the entry before it is good.
    EXPECT_FALSE(package.UnpackSettingsPackage(zipOf({{"Settings/a", "a"}, {"../b", "b"}})));
    EXPECT_FALSE(fs::exists(package.privateFolder() / "b"));
    // A base folder that does not exist makes unpacking fail, even with a good archive.
    SettingsPackage nowhere(tmp / "missing-folder");
    EXPECT_FALSE(nowhere.UnpackSettingsPackage(zipOf({{"Settings/a", "a"}})));
}

}  // namespace
}  // namespace isp::config
