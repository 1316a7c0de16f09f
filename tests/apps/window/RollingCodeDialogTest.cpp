// The hex edit field and the rolling-code dialog built from it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "apps/window/CRollingCodeDlg.h"
#include "apps/window/C_HexEdit.h"
#include "core/chips/ChipTable.h"
#include "tests/apps/window/WindowFixture.h"
#include "tests/support/TempDir.h"

namespace isp::window::test {
namespace {

// Each row types into a fresh field, so no text carries over. Refused characters are dropped one
// at a time, without ending the input: in "0x10" only the x is lost, which leaves "010". With
// upper case on, letters are converted as they are typed, so "1a2G" gives "1A2".
TEST(C_HexEdit, TakesOnlyTypedHexDigitsAndBackspace) {
    struct Case {
        const char* keys;
        bool upper;
        const char* text;
    };
    for (const Case& c : {Case{"1a2G", false, "1a2"}, Case{"1a2G", true, "1A2"}, Case{"0x10", false, "010"},
                          Case{" -x", false, ""}, Case{"fF9g", true, "FF9"}}) {
        C_HexEdit edit;
        edit.setUpperCase(c.upper);
        QTest::keyClicks(&edit, c.keys);
        EXPECT_EQ(edit.text(), c.text) << c.keys;
    }
}

TEST(C_HexEdit, EditingKeysWorkAndTheClipboardShortcutsDoNothing) {
    C_HexEdit edit;
    QTest::keyClicks(&edit, "abc");
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "ab");
    QTest::keyClick(&edit, Qt::Key_Left);
    // Left put the cursor between a and b, so Delete takes the b after it, where Backspace would
    // have taken the a.
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text(), "a");
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClicks(&edit, "9");
    EXPECT_EQ(edit.text(), "9a");

    // The clipboard holds valid hex digits, so a paste could not be stopped by the digit filter
    // alone. Select-all followed by cut would empty the field. The unchanged "9a" therefore shows
    // that none of the three shortcuts acted.
    QApplication::clipboard()->setText("FF");
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), "9a");
    // Text set by the program is not filtered.
    edit.setText("xyz");
    EXPECT_EQ(edit.text(), "xyz");
}

class RollingCodeDialogTest : public ::testing::Test {
protected:
    // Each call overwrites the same app.INI in the test's own folder. The section header is
    // already in place, so a body holds only key lines, ended by CRLF.
    std::filesystem::path write(const std::string& body) {
        const std::filesystem::path p = dir / "app.INI";
        isp::test::writeFile(p, "[Rolling Code]\r\n" + body);
        return p;
    }
    isp::test::TempDir dir;
    RecordingBoxes boxes;
};

TEST_F(RollingCodeDialogTest, FieldsByKindWithTheHighestAddressFirst) {
    {
        // Count is split from its high end: 1A2B goes to field 0 at 0x0101 and 3C4D to field 1 at
        // 0x0100. Step=1 is first padded to 00000001, which gives 0000 and 0001.
        CRollingCodeDlg d(kImageWords16, write("Address=0x100\r\nWord_Length=2\r\nCount=1A2B3C4D\r\nStep=1\r\n"), boxes,
                          "T");
        EXPECT_EQ(d.startAddress().text(), "0x100");
        EXPECT_EQ(d.lengthBox().text(), "2");
        EXPECT_EQ(d.lengthLabel().text(), "Word Length :");
        ASSERT_EQ(d.fieldCount(), 2);
        EXPECT_EQ(d.valueField(0).text(), "1A2B");
        EXPECT_EQ(d.valueField(1).text(), "3C4D");
        EXPECT_EQ(d.stepField(0).text(), "0000");
        EXPECT_EQ(d.stepField(1).text(), "0001");
        EXPECT_EQ(d.addressLabel(0).text(), "0x0101");
        EXPECT_EQ(d.addressLabel(1).text(), "0x0100");
        EXPECT_EQ(d.valueField(0).maxLength(), 4);
        // The dialog is not shown here, so isVisible() would be false for every field;
        // isVisibleTo() tells whether a field would appear along with the dialog.
        EXPECT_TRUE(d.valueField(1).isVisibleTo(&d));
        EXPECT_FALSE(d.valueField(2).isVisibleTo(&d));
    }
    {
        // One word of a 32-bit image takes eight digits, so Count=1 fills a single field as
        // 00000001.
        CRollingCodeDlg d(kImage32Bit, write("Address=0x800\r\nWord_Length=1\r\nCount=1\r\nStep=2\r\n"), boxes, "T");
        ASSERT_EQ(d.fieldCount(), 1);
        EXPECT_EQ(d.valueField(0).text(), "00000001");
        EXPECT_EQ(d.valueField(0).maxLength(), 8);
    }
    {
        CRollingCodeDlg d(kImageBytes, write("Address=16\r\nByte_Length=12\r\nCount=ab\r\nStep=\r\n"), boxes, "T");
        EXPECT_EQ(d.lengthLabel().text(), "Byte Length :");
        EXPECT_EQ(d.lengthBox().text(), "12");
        EXPECT_EQ(d.fieldCount(), CRollingCodeDlg::kFields) << "never more than eight fields";
        // The length box keeps 12 although only eight fields exist. The short Count is padded on
        // the left, so its one byte lands in the last field, in upper case.
        EXPECT_EQ(d.valueField(7).text(), "AB");
    }
}

TEST_F(RollingCodeDialogTest, OkPadsEachFieldAndCancelWritesNothing) {
    const std::filesystem::path ini = write("Address=0x100\r\nWord_Length=2\r\nCount=00000001\r\nStep=1\r\n");
    const std::string before = isp::test::readText(ini);
    {
        CRollingCodeDlg d(kImageWords16, ini, boxes, "T");
        // The changed value gives Cancel something to discard; without it an unchanged file would
        // prove nothing.
        d.valueField(0).setText("12");
        d.show();
        QTest::mouseClick(&d.cancelButton(), Qt::LeftButton);
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
    EXPECT_EQ(isp::test::readText(ini), before);

    CRollingCodeDlg d(kImageWords16, ini, boxes, "T");
    d.show();
    // The field already holds its maximum of four digits, so typed keys would find no room unless
    // it is cleared first.
    d.valueField(0).clear();
    QTest::keyClicks(&d.valueField(0), "12");
    d.stepField(1).clear();
    QTest::keyClicks(&d.stepField(1), "a");
    QTest::mouseClick(&d.okButton(), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const std::string after = isp::test::readText(ini);
    // Each field is padded by itself before joining: "12" becomes 0012 and the untouched 0001
    // follows, giving 00120001. Padding the joined text instead would give a different number. The
    // step is built likewise from 0000 and 000A.
    EXPECT_NE(after.find("Count=00120001"), std::string::npos) << after;
    EXPECT_NE(after.find("Step=0000000A"), std::string::npos) << after;
    EXPECT_NE(after.find("Address=0x100"), std::string::npos) << after;
    EXPECT_TRUE(boxes.entries.empty());
}

}  // namespace
}  // namespace isp::window::test
