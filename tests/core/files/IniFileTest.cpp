#include "core/files/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/files/TextEncoding.h"
#include "tests/support/IniWriteCheck.h"
#include "tests/support/TempDir.h"

namespace isp::config {
namespace {

using test::checkIniWrite;
using test::readText;
using test::TempDir;
using test::writeFile;

const std::string kSample =
    "; product settings\r\n"
    "[UISettings]\r\n"
    "ISPTitle = \"Orvel ISP Tool\"\r\n"
    "CurVersion=0x0100\r\n"
    "Decimal=256\r\n"
    "Name=Caf\xC3\xA9\r\n"
    "\r\n"
    "[SpecialPID0]\r\n"
    "VID=5EA1\r\n"
    "CodeSecurity=-1\r\n";

struct EncodingCase {
    const char* name;
    TextEncoding encoding;
    bool bom;
};

class IniEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

// The same settings read from every encoding a product file may come in.
TEST_P(IniEncodingTest, ReadsTheSameValuesInEveryEncoding) {
    const EncodingCase& c = GetParam();
    const IniFile ini = IniFile::fromBytes(encodeText(kSample, c.encoding, c.bom));
    EXPECT_EQ(ini.encoding(), c.encoding);
    EXPECT_EQ(ini.getString("UISettings", "ISPTitle"), "Orvel ISP Tool");
    EXPECT_EQ(ini.getString("uisettings", "NAME"), "Caf\xC3\xA9");
    EXPECT_EQ(ini.getInt("UISettings", "CurVersion"), 256);
    EXPECT_EQ(ini.getInt("UISettings", "Decimal"), 256);
    EXPECT_EQ(ini.getInt("SpecialPID0", "VID"), 5);
    EXPECT_EQ(ini.getInt("SpecialPID0", "CodeSecurity"), -1);
    // Untouched files are written back byte for byte.
    EXPECT_EQ(ini.toBytes(), encodeText(kSample, c.encoding, c.bom));
}

INSTANTIATE_TEST_SUITE_P(Encodings, IniEncodingTest,
                         ::testing::Values(EncodingCase{"Utf16Le", TextEncoding::Utf16Le, true},
                                           EncodingCase{"Utf16Be", TextEncoding::Utf16Be, true},
                                           EncodingCase{"Utf8Bom", TextEncoding::Utf8Bom, true},
                                           EncodingCase{"Utf8", TextEncoding::Utf8, false},
                                           EncodingCase{"Ansi", TextEncoding::Ansi, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParseProfileInt, FollowsTheProfileIntegerRule) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const std::vector<Case> cases = {
        {"0x0100", 256}, {"256", 256},      {"0X1f", 31},       {"5EA1", 5},       {"0x5EA1", 0x5EA1},
        {"", 0},         {"abc", 0},        {"0x", 0},          {"-1", -1},        {"  42  ", 42},
        {"+7", 7},       {"12abc", 12},     {"-0x10", -16},     {"4294967295", -1}, {"0xFFFFFFFF", -1},
        {"4294967296", 0}, {"99999999999999999999", 1661992959},  // wraps modulo 2^32
    };
    for (const Case& c : cases) EXPECT_EQ(ParseProfileInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(IniFile, ProfileReadingRules) {
    const IniFile ini = IniFile::fromBytes(
        "[A]\n"
        "  Key  =  spaced value  \n"
        "Quoted='single'\n"
        "Half=\"open\n"
        "NoValue\n"
        ";Comment=1\n"
        "Empty=\n"
        "[B]\n"
        "Key=from B\n"
        "[a]\n"
        "Key=second A is never read\n"
        "Other=also never read\n");
    EXPECT_EQ(ini.getString("a", "key"), "spaced value");
    EXPECT_EQ(ini.getString("A", "Quoted"), "single");
    EXPECT_EQ(ini.getString("A", "Half"), "\"open");
    EXPECT_EQ(ini.getString("A", "NoValue"), "");
    EXPECT_EQ(ini.rawValue("A", "NoValue"), std::optional<std::string>(""));
    EXPECT_EQ(ini.rawValue("A", ";Comment"), std::nullopt);
    EXPECT_EQ(ini.getString("A", "Empty"), "");
    EXPECT_EQ(ini.getString("B", "Key"), "from B");
    EXPECT_EQ(ini.getString("A", "Other"), "");  // only the first section named A counts
    EXPECT_EQ(ini.getString("Missing", "Key"), "");
    EXPECT_EQ(ini.getInt("Missing", "Key"), 0);
    EXPECT_EQ(ini.rawValue("A", "Missing"), std::nullopt);
}

TEST(IniFile, StringsAreCutAt259Characters) {
    const std::string longValue(300, 'x');
    // A character outside the basic plane counts as two units and is not split.
    const std::string astral = std::string(258, 'y') + "\xF0\x9F\x98\x80" + "z";
    const IniFile ini = IniFile::fromBytes(encodeText("[S]\r\nLong=" + longValue + "\r\nAstral=" + astral + "\r\n",
                                                      TextEncoding::Utf16Le, true));
    EXPECT_EQ(ini.getString("S", "Long"), std::string(259, 'x'));
    EXPECT_EQ(ini.rawValue("S", "Long")->size(), 300u);
    EXPECT_EQ(ini.getString("S", "Astral"), std::string(258, 'y'));
}

TEST(IniFile, WritesChangeOnlyTheirKeyAndKeepTheEncoding) {
    const std::string before =
        "; rolling code\r\n"
        "[Rolling Code]\r\n"
        "Address=0x100\r\n"
        "  count = 00FF   ; not a comment for the profile reader\r\n"
        "Step=0001\r\n"
        "\r\n"
        "[Other]\r\n"
        "Count=untouched\r\n";
    const std::string after =
        "; rolling code\r\n"
        "[Rolling Code]\r\n"
        "Address=0x100\r\n"
        "  count = 0100\r\n"
        "Step=0001\r\n"
        "Word_Length=2\r\n"
        "\r\n"
        "[Other]\r\n"
        "Count=untouched\r\n"
        "\r\n"
        "[New]\r\n"
        "Key=v\r\n";
    IniFile ini = IniFile::fromBytes(encodeText(before, TextEncoding::Utf16Le, true));
    ASSERT_TRUE(ini.setString("ROLLING CODE", "Count", "0100"));
    ASSERT_TRUE(ini.setString("Rolling Code", "Word_Length", "2"));
    ASSERT_TRUE(ini.setString("New", "Key", "v"));
    EXPECT_EQ(ini.toBytes(), encodeText(after, TextEncoding::Utf16Le, true));
}

TEST(IniFile, WritesIntoFilesWithoutFinalLineEndOrSections) {
    struct Case {
        std::string before;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"", "[S]\nK=1\n"},
        {"[S]\nA=0", "[S]\nA=0\nK=1\n"},
        {"[S]\r\nK=0", "[S]\r\nK=1"},
        {"[T]\nA=0", "[T]\nA=0\n\n[S]\nK=1\n"},
        {"[S]\n[T]\n", "[S]\nK=1\n[T]\n"},
    };
    for (const Case& c : cases) {
        IniFile ini = IniFile::fromBytes(c.before);
        ASSERT_TRUE(ini.setString("S", "K", "1"));
        EXPECT_EQ(ini.toBytes(), c.after) << c.before;
    }
}

TEST(IniFile, UndecodableBytesOfOtherLinesSurviveAWrite) {
    // 0x81 is undefined in Windows-1252: it must come back as it was.
    const std::string before = "[S]\nOdd=\x81\xFF\nK=0\n";
    IniFile ini = IniFile::fromBytes(before);
    EXPECT_EQ(ini.encoding(), TextEncoding::Ansi);
    ASSERT_TRUE(ini.setString("S", "K", "1"));
    EXPECT_EQ(ini.toBytes(), "[S]\nOdd=\x81\xFF\nK=1\n");
}

std::string dataFile(const char* relative) {
    return readText(std::filesystem::path(ISPTOOL_SOURCE_DIR) / "tests/core" / relative);
}

// A write replaces its value's bytes and nothing else, and no other key reads
// differently afterwards: found on files whose one non-UTF-8 value made the
// whole file Windows-1252 until it was rewritten, and on rewritten lines that
// lost bytes without a character.
TEST(IniFile, AWriteChangesOnlyItsValue) {
    struct Case {
        const char* file;
        const char* section;
        const char* key;
        const char* value;
    };
    const std::vector<Case> cases = {
        {"files/data/ini-encoding-flip.ini", "S", "A", "1"},
        {"files/data/ini-encoding-flip.ini", "S", "B", "2"},
        {"files/data/ini-encoding-flip.ini", "S", "New", "\xC3\xA9"},  // Windows-1252 byte E9
        {"files/data/ini-lossy-rewrite.ini", "S", "K\xEF\xBF\xBD", "1"},  // the key name 'K' 0x81 as it reads
        {"files/data/ini-lossy-rewrite.ini", "S", "Added", "2"},
        {"production/data/rolling-lossy-rewrite.ini", "Rolling Code", "Count", "0001"},
        {"production/data/rolling-lossy-rewrite.ini", "Rolling Code", "Word_Length", "2"},
        {"production/data/rolling-lossy-rewrite.ini", "Other", "K", "v"},
    };
    for (const Case& c : cases) {
        bool written = false;
        EXPECT_EQ(checkIniWrite(dataFile(c.file), c.section, c.key, c.value, &written), "") << c.file << ' ' << c.key;
        EXPECT_TRUE(written) << c.file << ' ' << c.key;
    }

    // The bytes themselves, for the three files.
    IniFile flip = IniFile::fromBytes(dataFile("files/data/ini-encoding-flip.ini"));
    ASSERT_TRUE(flip.setString("S", "A", "1"));
    EXPECT_EQ(flip.toBytes(), "[S]\nA=1\nB=\xC3\xA9\n");
    IniFile lossy = IniFile::fromBytes(dataFile("files/data/ini-lossy-rewrite.ini"));
    ASSERT_TRUE(lossy.setString("S", "K\xEF\xBF\xBD", "w"));
    EXPECT_EQ(lossy.toBytes(), "[S]\nK\x81=w\n");
    IniFile rolling = IniFile::fromBytes(dataFile("production/data/rolling-lossy-rewrite.ini"));
    ASSERT_TRUE(rolling.setString("Rolling Code", "Count", "0001"));
    EXPECT_EQ(rolling.toBytes(), "[Rolling Code]\nWord_Length=\x8D\nCount=0001\n");
}

// A key added to a section that is already there needs only its own line to
// read back: the section's name is not written again, so a name that could
// not be written anew (a zero byte, a byte without a Windows-1252 character)
// is no reason to refuse. A new section of such a name still is refused.
TEST(IniFile, AddsKeysToAnExistingSectionWhateverItsName) {
    struct Case {
        const char* file;
        std::string section;  // the name as the reader gives it
        std::string after;
    };
    const std::vector<Case> cases = {
        {"files/data/ini-new-key-section-nul.ini", std::string("a\0b", 3), std::string("[a\0b]\nk=v\nn=1\n", 14)},
        {"files/data/ini-new-key-ansi-section.ini", "\xEF\xBF\xBD", "[\x81]\nk=v\nn=1\n"},  // 0x81 as it reads
    };
    for (const Case& c : cases) {
        const std::string before = dataFile(c.file);
        bool written = false;
        EXPECT_EQ(checkIniWrite(before, c.section, "n", "1", &written), "") << c.file;
        EXPECT_TRUE(written) << c.file;
        IniFile ini = IniFile::fromBytes(before);
        EXPECT_TRUE(ini.setString(c.section, "n", "1")) << c.file;
        EXPECT_EQ(ini.toBytes(), c.after) << c.file;

        // The same name as a new section of a Windows-1252 file cannot be
        // written so that it reads back.
        const std::string ansi = "[S]\nk=\xE9\n";
        IniFile other = IniFile::fromBytes(ansi);
        EXPECT_FALSE(other.setString(c.section, "n", "1")) << c.file;
        EXPECT_EQ(other.toBytes(), ansi);
    }
}

// No value reads differently because of bytes elsewhere in the file: names
// and values of a file without a byte-order mark are decoded one by one.
TEST(IniFile, EachValueOfAFileWithoutMarkIsDecodedOnItsOwn) {
    const IniFile ini = IniFile::fromBytes("[S]\nA=\xE9\nB=\xC3\xA9\nC=\x81\n");
    EXPECT_EQ(ini.encoding(), TextEncoding::Ansi);
    EXPECT_EQ(ini.getString("S", "A"), "\xC3\xA9");          // Windows-1252 E9
    EXPECT_EQ(ini.getString("S", "B"), "\xC3\xA9");          // valid UTF-8
    EXPECT_EQ(ini.getString("S", "C"), "\xEF\xBF\xBD");      // no character in Windows-1252
}

// What cannot be written so that it reads back is refused, and nothing changes.
TEST(IniFile, RefusesWritesThatWouldNotReadBack) {
    struct Case {
        std::string file;
        const char* section;
        std::string key;
        std::string value;
    };
    const std::string ansi = "[S]\nA=\xE9\n[a\nK=0\n";
    const std::vector<Case> cases = {
        {"[S]\nK=0\n", "S", "K", "1\n[S]\nK=2"},        // a line break would add lines
        {"[S]\nK=0\n", "S", "K", std::string("1\0", 2)},
        {"[S]\nK=0\n", "S", "K", " 1"},                 // read back trimmed
        {"[S]\nK=0\n", "S", "K", "\"1\""},             // read back without its quotes
        {"[S]\nK=0\n", "S", "K", "\xFF"},               // not UTF-8
        {ansi, "S", "A", "\xE2\x82\xAC\xE4\xB8\x80"},     // a character Windows-1252 lacks
        {ansi, "S", "A", "\xC3\x83\xC2\xA9"},           // its bytes C3 A9 would read back as UTF-8
        {ansi, "S", "[a", "x]"},                          // the key line would become a section
        {"[S]\n", "S", "=K", "1"},                       // a new key the reader would not find
        {"[S]\n", "S", ";K", "1"},
        {"[S]\n", "T\n", "K", "1"},
    };
    for (const Case& c : cases) {
        bool written = true;
        EXPECT_EQ(checkIniWrite(c.file, c.section, c.key, c.value, &written), "") << c.value;
        EXPECT_FALSE(written) << c.key << '=' << c.value;
    }
    // A UTF-16 file with an odd trailing byte is damaged: it is not written.
    IniFile odd = IniFile::fromBytes(encodeText("[S]\r\nK=0", TextEncoding::Utf16Le, true) + "x");
    const Status status = odd.setString("S", "K", "1");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, ErrorCode::BadFormat);
}

TEST(IniFile, MissingFileReadsEmptyAndWriteProfileStringCreatesIt) {
    TempDir dir;
    const auto path = dir / "DeviceVersion.ini";
    const IniFile missing = IniFile::load(path).value();
    EXPECT_FALSE(missing.exists());
    EXPECT_EQ(missing.getInt("DeviceVersion", "Version"), 0);

    ASSERT_TRUE(WriteProfileString(path, "DeviceVersion", "Version", "7"));
    EXPECT_EQ(readText(path), "[DeviceVersion]\nVersion=7\n");
    ASSERT_TRUE(WriteProfileString(path, "DeviceVersion", "Version", "12"));
    EXPECT_EQ(IniFile::load(path).value().getInt("DeviceVersion", "Version"), 12);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
              1);
}

// A present file that cannot be read is not taken for a missing one: writing
// into it would throw away what it holds.
TEST(IniFile, APresentFileThatCannotBeReadIsAnError) {
    TempDir dir;
    const auto path = dir / "Settings.ini";
    std::filesystem::create_directory(path);
    const Result<IniFile> loaded = IniFile::load(path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().code, ErrorCode::Io);
    EXPECT_NE(loaded.error().message.find(path.string()), std::string::npos) << loaded.error().message;
    const Status written = WriteProfileString(path, "S", "K", "1");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, ErrorCode::Io);
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(IniFile, SaveKeepsModeAndSymbolicLinks) {
    TempDir dir;
    const auto real = dir / "real.ini";
    const auto link = dir / "link.ini";
    writeFile(real, "[S]\nK=0\n");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    std::filesystem::create_symlink(real, link);

    ASSERT_TRUE(WriteProfileString(link, "S", "K", "1"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readText(real), "[S]\nK=1\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(IniFile, FailedWriteReportsAndLeavesNothingBehind) {
    TempDir dir;
    // A folder in the place of the file cannot be replaced.
    std::filesystem::create_directory(dir / "taken.ini");
    const Status status = WriteProfileString(dir / "taken.ini", "S", "K", "1");
    EXPECT_FALSE(status);
    EXPECT_NE(status.error().message.find("taken.ini"), std::string::npos) << status.error().message;
    // A missing folder is an error too, not a crash.
    EXPECT_FALSE(WriteProfileString(dir / "no" / "such" / "x.ini", "S", "K", "1"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
              1);
}

}  // namespace
}  // namespace isp::config
