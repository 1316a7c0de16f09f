#include "core/files/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/files/TextEncoding.h"
#include "tests/support/TempDir.h"

namespace isp::config {
namespace {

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
        "count=0100\r\n"
        "Step=0001\r\n"
        "Word_Length=2\r\n"
        "\r\n"
        "[Other]\r\n"
        "Count=untouched\r\n"
        "\r\n"
        "[New]\r\n"
        "Key=v\r\n";
    IniFile ini = IniFile::fromBytes(encodeText(before, TextEncoding::Utf16Le, true));
    ini.setString("ROLLING CODE", "Count", "0100");
    ini.setString("Rolling Code", "Word_Length", "2");
    ini.setString("New", "Key", "v");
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
        ini.setString("S", "K", "1");
        EXPECT_EQ(ini.toBytes(), c.after) << c.before;
    }
}

TEST(IniFile, UndecodableBytesOfOtherLinesSurviveAWrite) {
    // 0x81 is undefined in Windows-1252: it must come back as it was.
    const std::string before = "[S]\nOdd=\x81\xFF\nK=0\n";
    IniFile ini = IniFile::fromBytes(before);
    EXPECT_EQ(ini.encoding(), TextEncoding::Ansi);
    ini.setString("S", "K", "1");
    EXPECT_EQ(ini.toBytes(), "[S]\nOdd=\x81\xFF\nK=1\n");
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
