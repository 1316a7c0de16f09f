// docs/protocol.md against the code: every table marked "checked" must say
// what the constants say, row for row, and list all of them. A glossary that
// has drifted from the code is worse than none.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/chips/ChipTable.h"
#include "core/engine/EngineListener.h"
#include "core/engine/Failure.h"
#include "core/engine/ISP_Engine.h"
#include "core/engine/procedures/Failures.h"
#include "core/engine/procedures/Procedures.h"
#include "core/protocol/CommandResult.h"

namespace isp::test {
namespace {

using Row = std::vector<std::string>;

// Strips spaces alone, so a tab or a carriage return stays part of the cell and shows up in
// comparisons. "  `a b` " becomes "`a b`", with the inner space kept.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    const auto e = s.find_last_not_of(' ');
    // A cell of nothing but spaces gives npos for both positions, and substr from npos would
    // throw, so that case is answered first. For " ab " b is 1 and e is 2, which makes the length
    // 2.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The text inside "..." or `...`; anything else as it is.
std::string unquote(const std::string& cell) {
    // The size test keeps a lone quote character from counting as its own closing partner. One
    // layer comes off and nothing inside is trimmed, so `" x "` yields " x " and `""` yields an
    // empty text.
    if (cell.size() >= 2 && (cell.front() == '"' || cell.front() == '`') && cell.back() == cell.front())
        return cell.substr(1, cell.size() - 2);
    return cell;
}

// The body rows of the table that follows "<!-- checked: `name` -->". Cells
// are trimmed of the table's padding only, so quoted texts keep their spaces.
std::vector<Row> checkedTable(const std::string& name) {
    // EXPECT macros are used throughout this function because the ASSERT ones return without a
    // value, which a function that returns rows cannot do. After a failed check it therefore goes
    // on and may hand back an empty vector.
    std::ifstream in(std::string(ISPTOOL_SOURCE_DIR) + "/docs/protocol.md");
    EXPECT_TRUE(in.is_open()) << "docs/protocol.md";
    const std::string marker = "<!-- checked: " + name + " -->";
    std::string line;
    // The comparison is exact: a trailing space on the marker line is enough to miss it. The loop
    // ends either with line equal to the marker or at the end of the file, and the check after it
    // tells the two apart.
    while (std::getline(in, line) && line != marker) {
    }
    EXPECT_EQ(line, marker) << "no table marked " << name;
    std::vector<Row> rows;
    int lineInTable = 0;
    // The table has to start directly below its marker, since a blank line ends this loop at once.
    // It ends in the same way at the first line that does not begin with a bar, so text below the
    // table is left alone.
    while (std::getline(in, line) && !line.empty() && line[0] == '|') {
        if (lineInTable++ < 2) continue;  // header and separator
        Row row;
        // Dropping the first character keeps an empty cell from appearing in front and shifting
        // every column. "| 0 | `X` |" becomes " 0 | `X` " and splits into "0" and "`X`". A bar
        // inside a cell would split it as well, so cell texts must not contain one.
        std::stringstream cells(line.substr(1, line.size() - 2));
        std::string cell;
        while (std::getline(cells, cell, '|')) row.push_back(trim(cell));
        rows.push_back(row);
    }
    // A marker with no body rows below it fails here, so the tests that merely loop over the rows
    // cannot pass by having nothing to compare.
    EXPECT_FALSE(rows.empty()) << name;
    return rows;
}

// Base 0 lets the document write decimal or hexadecimal: "16" and "0x10" both give 16, while a
// leading zero means octal, so "010" gives 8. Text after the digits is ignored. A cell without a
// leading number throws, which gtest reports as a failed test.
int number(const std::string& cell) { return std::stoi(cell, nullptr, 0); }

// "0, 3,7" gives {0, 3, 7}. Repeated numbers merge and an empty cell gives an empty set, but a
// blank item between two commas throws in number().
std::set<int> numberList(const std::string& cell) {
    std::set<int> out;
    std::stringstream items(cell);
    std::string item;
    while (std::getline(items, item, ',')) out.insert(number(trim(item)));
    return out;
}

TEST(ProtocolDoc, CommandResultsAndTheirPrefixes) {
    // C++ offers no way from an enumerator to its name, so the pairs are spelled out here. A
    // result added to the enum needs an entry here as well as a row in the document.
    const std::map<std::string, CommandResult> names = {
        {"RETURN_OUT_FAILED", RETURN_OUT_FAILED}, {"RETURN_IN_FAILED", RETURN_IN_FAILED},
        {"RETURN_HEADER_FAILED", RETURN_HEADER_FAILED}, {"RETURN_SEQUENCE_FAILED", RETURN_SEQUENCE_FAILED},
        {"RETURN_ACK_FAILED", RETURN_ACK_FAILED}, {"RETURN_OK", RETURN_OK},
    };
    const auto rows = checkedTable("command results");
    // A differing count stops the test here, before single rows are compared.
    ASSERT_EQ(rows.size(), names.size());
    for (const Row& r : rows) {
        SCOPED_TRACE(r[1]);
        const auto result = static_cast<CommandResult>(number(r[0]));
        // The name is looked up first and the test stops if it is unknown, because at() on the
        // next line would throw without saying which row was wrong.
        ASSERT_EQ(names.count(unquote(r[1])), 1u);
        EXPECT_EQ(names.at(unquote(r[1])), result);
        // The prefix is quoted in the document so that spaces at its ends survive the trimming and
        // are compared too. Column 2 is not compared.
        EXPECT_EQ(unquote(r[3]), commandResultPrefix(result));
    }
}

TEST(ProtocolDoc, CommandNamesAndTheirTexts) {
    const auto rows = checkedTable("command names");
    ASSERT_EQ(static_cast<int>(rows.size()), kCommandNameCount);
    for (const Row& r : rows) {
        SCOPED_TRACE(r[1]);
        // The number in column 0 picks the text in the code and column 2 must equal it. The name
        // in column 1 serves just to label a failure.
        EXPECT_EQ(unquote(r[2]), commandName(static_cast<CommandName>(number(r[0]))));
    }
}

// The table is checked in both directions: what it lists must be in the code, and what the code
// has must be listed.
TEST(ProtocolDoc, ProcedureKindsNameTheRowsOfTheChipTable) {
    const auto rows = checkedTable("procedure kinds");
    std::set<int> kinds;
    for (const Row& r : rows) {
        const int kind = number(r[0]);
        SCOPED_TRACE("kind " + r[0]);
        kinds.insert(kind);
        EXPECT_NE(procedureForKind(kind), nullptr);
        const std::set<int> listed = numberList(r[2]);
        for (int row = 0; row < kChipRowCount; ++row) {
            const ISP_ChipInfo& info = initialChipRow(row);
            // Compares two yes-or-no answers, so it fails for a chip row listed under the wrong
            // kind and equally for one left out. If chip row 4 has this kind but the cell omits
            // it, the left side is false and the right side true.
            EXPECT_EQ(listed.count(row) == 1, info.procedure_kind == kind) << "row " << row;
            if (listed.count(row)) {
                // The report length is stated once per kind, so all chip rows listed for that kind
                // have to share it.
                EXPECT_EQ(info.report_length, number(r[1])) << "row " << row;
            }
        }
    }
    // Covers the kinds the table does not mention: a number from 0 to 15 that has a procedure but
    // no row fails here. Numbers from 16 up are not probed.
    for (int kind = 0; kind < 16; ++kind) EXPECT_EQ(kinds.count(kind) == 1, procedureForKind(kind) != nullptr) << kind;
}

TEST(ProtocolDoc, ReportModes) {
    const std::map<std::string, ReportMode> names = {
        {"MessageBox", ReportMode::MessageBox}, {"Print", ReportMode::Print}, {"Notification", ReportMode::Notification}};
    const auto rows = checkedTable("report modes");
    ASSERT_EQ(rows.size(), names.size());
    for (const Row& r : rows) {
        // Stops before at() can throw on a mode name that is not in the map.
        ASSERT_EQ(names.count(unquote(r[1])), 1u) << r[1];
        EXPECT_EQ(static_cast<int>(names.at(unquote(r[1]))), number(r[0])) << r[1];
    }
}

TEST(ProtocolDoc, ReportsAreEveryReportWithItsText) {
    std::map<int, std::string> inCode;
    for (const Report& report : reports::kAll) {
        // emplace leaves the map alone when the number is already there and returns false in
        // second. Without this check a reused number would silently hide the later report.
        EXPECT_TRUE(inCode.emplace(report.number, std::string(report.text)).second) << "number used twice";
    }
    std::map<int, std::string> inDoc;
    for (const Row& r : checkedTable("reports")) inDoc.emplace(number(r[0]), unquote(r[1]));
    // Comparing whole maps catches a missing report, an extra one and a changed text in one step.
    // The order of rows in the document does not matter.
    EXPECT_EQ(inDoc, inCode);
}

// The map is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::map<std::string, FailureState>& stateNames() {
    using S = FailureState;
    static const std::map<std::string, FailureState> names = {
        {"None", S::None},
        {"BootCommand", S::BootCommand},
        {"GetVersion", S::GetVersion},
        {"VersionNotForThisChip", S::VersionNotForThisChip},
        {"StampMismatch", S::StampMismatch},
        {"VariantUnsupported", S::VariantUnsupported},
        {"Password", S::Password},
        {"Encryption", S::Encryption},
        {"EraseCommand", S::EraseCommand},
        {"EraseResult", S::EraseResult},
        {"BlankCheck", S::BlankCheck},
        {"ProgramCommand", S::ProgramCommand},
        {"DataFrame", S::DataFrame},
        {"CodeOption", S::CodeOption},
        {"CodeOptionReadBackDiffers", S::CodeOptionReadBackDiffers},
        {"CodeOptionLocked", S::CodeOptionLocked},
        {"VerifyRead", S::VerifyRead},
        {"VerifyMismatch", S::VerifyMismatch},
        {"CodeOptionErase", S::CodeOptionErase},
        {"ChipErase", S::ChipErase},
        {"BlankCheck64", S::BlankCheck64},
        {"SecurityWord", S::SecurityWord},
        {"RefusedInEntry", S::RefusedInEntry},
        {"CodeOptionRead", S::CodeOptionRead},
        {"CodeOptionAreaErase", S::CodeOptionAreaErase},
        {"CodeOptionAreaChecksum", S::CodeOptionAreaChecksum},
        {"CodeOptionAreaProgram", S::CodeOptionAreaProgram},
        {"SecurityLevelChanged", S::SecurityLevelChanged},
        {"CodeOptionVerify", S::CodeOptionVerify},
    };
    return names;
}

TEST(ProtocolDoc, FailureStatesAndTheirValues) {
    const auto rows = checkedTable("failure states");
    // A state that has an entry in the map but no row in the document, or the reverse, changes one
    // of the two counts.
    ASSERT_EQ(rows.size(), stateNames().size());
    std::set<int> documented;
    for (const Row& r : rows) {
        SCOPED_TRACE(r[1]);
        ASSERT_EQ(stateNames().count(unquote(r[1])), 1u);
        EXPECT_EQ(static_cast<int>(stateNames().at(unquote(r[1]))), number(r[0]));
        documented.insert(number(r[0]));
    }
    // Ties the table to the states that failures really carry. A new state left out of both the
    // map and the document would pass the count above, but is caught here as soon as a failure
    // uses it.
    for (const Failure* f : failures::kAll) EXPECT_EQ(documented.count(static_cast<int>(f->state)), 1u) << f->text;
}

TEST(ProtocolDoc, FailuresAreEveryFailureWithItsReportCaptionAndState) {
    namespace f = failures;
    // Maps each name to the address of its constant, so the comparison with kAll below goes by
    // identity and two failures with equal contents still count as two.
    const std::map<std::string, const Failure*> names = {
        {"kBootCommandNotSent", &f::kBootCommandNotSent},
        {"kBootCommandNotSentKind9", &f::kBootCommandNotSentKind9},
        {"kForeignDeviceKind6", &f::kForeignDeviceKind6},
        {"kEnterIspModeFailed", &f::kEnterIspModeFailed},
        {"kGetVersionFailed", &f::kGetVersionFailed},
        {"kVersionNotForThisChip", &f::kVersionNotForThisChip},
        {"kVariantUnsupported", &f::kVariantUnsupported},
        {"kStampMismatch", &f::kStampMismatch},
        {"kCheckDataCommandFailed", &f::kCheckDataCommandFailed},
        {"kDeviceAtCs3", &f::kDeviceAtCs3},
        {"kSecurityLevelChanged", &f::kSecurityLevelChanged},
        {"kMarkingInEntryFailed", &f::kMarkingInEntryFailed},
        {"kPasswordRefused", &f::kPasswordRefused},
        {"kFirstCodeOptionReadFailed", &f::kFirstCodeOptionReadFailed},
        {"kEncryptionFailed", &f::kEncryptionFailed},
        {"kEraseCommandFailed", &f::kEraseCommandFailed},
        {"kEraseNotAcknowledged", &f::kEraseNotAcknowledged},
        {"kNotBlank", &f::kNotBlank},
        {"kProgramCommandFailed", &f::kProgramCommandFailed},
        {"kDataFrameNotWritten", &f::kDataFrameNotWritten},
        {"kDataFrameNotAcknowledged", &f::kDataFrameNotAcknowledged},
        {"kCodeOptionUpdateFailed", &f::kCodeOptionUpdateFailed},
        {"kVerifyChecksumReadFailed", &f::kVerifyChecksumReadFailed},
        {"kVerifyMismatch", &f::kVerifyMismatch},
        {"kReturnUserModeFailed", &f::kReturnUserModeFailed},
        {"kSecurityLevelNotSettable", &f::kSecurityLevelNotSettable},
        {"kCodeOptionEraseFailed", &f::kCodeOptionEraseFailed},
        {"kMarkingBeforeEraseFailed", &f::kMarkingBeforeEraseFailed},
        {"kChipEraseCommandFailed", &f::kChipEraseCommandFailed},
        {"kNotBlankKind9", &f::kNotBlankKind9},
        {"kMarkingAfterVerifyFailed", &f::kMarkingAfterVerifyFailed},
        {"kPageBlankReadFailed", &f::kPageBlankReadFailed},
        {"kPageNotBlank", &f::kPageNotBlank},
        {"kPageLastFrameProgramFailed", &f::kPageLastFrameProgramFailed},
        {"kPageRestProgramFailed", &f::kPageRestProgramFailed},
        {"kPageVerifyReadFailed", &f::kPageVerifyReadFailed},
        {"kPageVerifyMismatch", &f::kPageVerifyMismatch},
        {"kCodeOptionReadFailed", &f::kCodeOptionReadFailed},
        {"kAreaEraseCommandFailed", &f::kAreaEraseCommandFailed},
        {"kAreaChecksumReadFailed", &f::kAreaChecksumReadFailed},
        {"kAreaNotBlank", &f::kAreaNotBlank},
        {"kAreaProgramCommandFailed", &f::kAreaProgramCommandFailed},
        {"kCodeOptionVerifyMismatch", &f::kCodeOptionVerifyMismatch},
        {"kCodeOption32WriteFailed", &f::kCodeOption32WriteFailed},
    };
    // kAll lists every failure once; the doc lists them all.
    std::set<const Failure*> all(std::begin(f::kAll), std::end(f::kAll));
    // A set drops repeated pointers, so equal sizes mean that kAll holds no failure twice.
    EXPECT_EQ(all.size(), std::size(f::kAll));
    std::set<const Failure*> named;
    for (const auto& [name, failure] : names) named.insert(failure);
    // Fails for a failure in kAll that has no name in the map, and for a named one that kAll
    // lacks. Once this holds, comparing the document with names amounts to comparing it with kAll.
    EXPECT_EQ(named, all);

    const auto rows = checkedTable("failures");
    ASSERT_EQ(rows.size(), names.size());
    for (const Row& r : rows) {
        SCOPED_TRACE(r[0]);
        ASSERT_EQ(names.count(unquote(r[0])), 1u);
        const Failure& failure = *names.at(unquote(r[0]));
        EXPECT_EQ(failure.number, number(r[1]));
        // The caption is compared without unquote, so the document has to give it bare; quotes or
        // backticks around it would count as a difference.
        EXPECT_EQ(failure.caption, r[2]);
        // This column may say "None" in place of 0. The word has to be handled before number(),
        // which would throw on it.
        const int state = r[3] == "None" ? 0 : number(r[3]);
        EXPECT_EQ(static_cast<int>(failure.state), state);
    }
}

TEST(ProtocolDoc, NotificationKinds) {
    const std::map<std::string, IspMessage> names = {
        {"WM_ISP_DONE", WM_ISP_DONE}, {"WM_ISP_LOG", WM_ISP_LOG}, {"WM_ISP_STAGE", WM_ISP_STAGE},
        {"WM_ISP_PROGRESS", WM_ISP_PROGRESS}, {"WM_ISP_ERROR", WM_ISP_ERROR}};
    const auto rows = checkedTable("notifications");
    ASSERT_EQ(rows.size(), names.size());
    for (const Row& r : rows) {
        ASSERT_EQ(names.count(unquote(r[0])), 1u) << r[0];
        // The document gives the message values as numbers, in decimal or hexadecimal, so the
        // enumerator is cast to int for the comparison.
        EXPECT_EQ(static_cast<int>(names.at(unquote(r[0]))), number(r[1])) << r[0];
    }
}

}  // namespace
}  // namespace isp::test
