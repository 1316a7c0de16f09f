// The bench tool: a window without a product (or with one whose firmware its
// chip cannot take), with the chip list, Load File through dialogs a test
// answers, and Start programming the loaded file.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "apps/window/CButtonST.h"
#include "apps/window/CRollingCodeDlg.h"
#include "apps/window/C_HexEdit.h"
#include "apps/window/CTransparentStatic.h"
#include "apps/window/Chip_List.h"
#include "apps/window/LoadFileDialogs.h"
#include "apps/window/LoadFileIcon.h"
#include "core/chips/ChipTable.h"
#include "core/image/FirmwareImage.h"
#include "core/session/UiState.h"
#include "tests/apps/window/WindowFixture.h"
#include "tests/support/RunProgram.h"

namespace isp::window::test {
namespace {

using isp::test::makeHex;
using isp::test::makeZT8;
using isp::test::pattern;
using isp::test::writeFile;

// --- the chip list -----------------------------------------------------------

class ChipListTest : public ::testing::Test {
protected:
    // The list is showing before each test body runs, and control comes back from open() at once,
    // so the body itself can send the clicks and keys.
    void SetUp() override { list.open(); }
    // Closes a showing that a test has left open, before the fixture destroys the dialog.
    void TearDown() override { list.done(QDialog::Rejected); }

    // The centre is in viewport coordinates, the same ones click() and doubleClick() send their
    // events in, so the result can be passed on unchanged.
    QPoint centreOf(int row) {
        return list.list().visualItemRect(list.list().item(row)).center();
    }
    // A point of the list that holds no name (below the last column's last name).
    QPoint emptySpace() {
        // Half a row plus one pixel below the last name: with rows 20 pixels high and the last one
        // ending at y = 99, the point is at y = 99 + 10 + 1 = 110. The indexAt() check makes a
        // changed layout fail here, with a clear message, and not later as a click that
        // unexpectedly chose a name.
        const QRect last = list.list().visualItemRect(list.list().item(kModelNameCount - 1));
        const QPoint p(last.center().x(), last.bottom() + last.height() / 2 + 1);
        EXPECT_FALSE(list.list().indexAt(p).isValid()) << "no empty space found";
        return p;
    }
    // An item view takes its mouse events on the viewport, not on the list widget around it.
    void click(QPoint at) { QTest::mouseClick(list.list().viewport(), Qt::LeftButton, {}, at); }
    void doubleClick(QPoint at) { QTest::mouseDClick(list.list().viewport(), Qt::LeftButton, {}, at); }

    Chip_List list;
};

TEST_F(ChipListTest, OpensWithTheFortyNamesInTableOrderNothingChosenAndOkDisabled) {
    EXPECT_EQ(list.windowTitle(), "CHIP LIST");
    EXPECT_EQ(list.itemCount(), kModelNameCount);
    // This must stop the test when it fails: item(i) is null past the end of the list, and the
    // loop below dereferences it.
    ASSERT_EQ(list.list().count(), kModelNameCount);
    for (int i = 0; i < kModelNameCount; ++i) {
        EXPECT_EQ(list.list().item(i)->text(), QString::fromLatin1(chipModelNames()[i].name)) << i;
    }
    EXPECT_TRUE(list.list().selectedItems().isEmpty());
    EXPECT_FALSE(list.okButton().isEnabled());
    EXPECT_TRUE(list.chosenChipName().isEmpty());
}

// Two states are kept apart here: the selection, which each showing clears, and the chosen name,
// which outlives the showing whichever way the dialog is closed.
TEST_F(ChipListTest, AClickChoosesEmptySpaceKeepsTheChoiceAndCancelKeepsItForTheNextShowing) {
    const QString third = list.list().item(3)->text();
    click(centreOf(3));
    EXPECT_TRUE(list.okButton().isEnabled());
    EXPECT_EQ(list.chosenChipName(), third);
    // This click hits no row, so it must neither clear the name from row 3 nor disable OK again.
    click(emptySpace());
    EXPECT_TRUE(list.okButton().isEnabled());
    EXPECT_EQ(list.chosenChipName(), third);

    // Choosing another row first shows when the name is taken: after Escape it is that of row 5,
    // so the click itself sets it and OK is not needed.
    click(centreOf(5));
    QTest::keyClick(&list, Qt::Key_Escape);
    EXPECT_EQ(list.result(), QDialog::Rejected);
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(list.chosenChipName(), list.list().item(5)->text()) << "Cancel keeps the name taken";

    // The next showing starts afresh but knows the name.
    list.open();
    // A name remembered from before does not enable OK; that takes a choice made in this showing.
    EXPECT_FALSE(list.okButton().isEnabled());
    EXPECT_TRUE(list.list().selectedItems().isEmpty());
    EXPECT_EQ(list.chosenChipName(), list.list().item(5)->text());
    QTest::mouseClick(&list.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(list.result(), QDialog::Rejected);
    EXPECT_EQ(list.chosenChipName(), list.list().item(5)->text());
}

// Accepted alone does not prove that a chip was chosen: a double click on empty space accepts with
// an empty name. Code that uses the dialog has to look at chosenChipName() too.
TEST_F(ChipListTest, ADoubleClickClosesWithOkEvenOnEmptySpace) {
    doubleClick(emptySpace());
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(list.result(), QDialog::Accepted);
    EXPECT_TRUE(list.chosenChipName().isEmpty()) << "nothing was ever chosen";

    list.open();
    // No single click comes first: the double click both takes the name of row 7 and accepts.
    doubleClick(centreOf(7));
    EXPECT_EQ(list.result(), QDialog::Accepted);
    EXPECT_EQ(list.chosenChipName(), list.list().item(7)->text());

    list.open();
    // The order matters: OK is disabled when the list opens, and the click on a name enables it.
    click(centreOf(2));
    QTest::mouseClick(&list.okButton(), Qt::LeftButton);
    EXPECT_EQ(list.result(), QDialog::Accepted);
    EXPECT_EQ(list.chosenChipName(), list.list().item(2)->text());
}

// --- the bench tool's window ----------------------------------------------------

// Answers the Load File dialogs: the chip list is shown and the named chip
// clicked and confirmed through its own buttons; the file dialog returns the
// next path (empty: cancelled).
struct ScriptedDialogs final : LoadFileDialogs {
    // Without a callback this returns at once, as if the dialog had been shown and closed with
    // nothing done in it.
    void showRollingCode(CRollingCodeDlg& d) override { if (onRollingCode) onRollingCode(d); }
    std::function<void(CRollingCodeDlg&)> onRollingCode;
    // An empty queue or a name missing from the list counts as Cancel. A missing name is still
    // taken off the queue, so it cannot answer the next call.
    bool chooseChip(Chip_List& list) override {
        list.open();
        if (chips.empty()) {
            list.reject();
            return false;
        }
        const QString name = QString::fromStdString(chips.front());
        chips.pop_front();
        // The whole text has to match, so a short chip name cannot pick a longer one that contains
        // it.
        const QList<QListWidgetItem*> found = list.list().findItems(name, Qt::MatchExactly);
        if (found.isEmpty()) {
            list.reject();
            return false;
        }
        QTest::mouseClick(list.list().viewport(), Qt::LeftButton, {},
                          list.list().visualItemRect(found.front()).center());
        QTest::mouseClick(&list.okButton(), Qt::LeftButton);
        // The answer comes from the dialog's own result, so a click on OK that had no effect is
        // reported as a cancel and not as a choice.
        return list.result() == QDialog::Accepted;
    }
    // The request is recorded before it is answered, so cancelled dialogs show up in `asked` as
    // well. The queued path is returned whether or not it fits the filters.
    QString openFile(const QString& initialName, const QStringList& filters) override {
        asked.push_back({initialName, filters});
        if (files.empty()) return {};
        const QString f = QString::fromStdString(files.front().string());
        files.pop_front();
        return f;
    }

    // The two queues are used up independently. A chip queued without a file plays a user who
    // confirms the chip list and then cancels the file dialog.
    std::deque<std::string> chips;
    std::deque<fs::path> files;
    std::vector<std::pair<QString, QStringList>> asked;
};

class BenchTest : public WindowTest {
protected:
    // The window gets a pointer to `dialogs`, not a copy, so a test can queue answers after the
    // window has opened.
    CZT8A00_ISPDlg& openBench() {
        WindowOptions o = options();
        o.items.reset();  // this test program carries no product
        o.loadFileDialogs = &dialogs;
        dialog = std::make_unique<CZT8A00_ISPDlg>(std::move(o));
        return *dialog;
    }
    // Queues one answer for each dialog and then calls the button's handler directly. openBench()
    // or an equivalent must have run before, since `dialog` is dereferenced here.
    void loadFile(const std::string& chipName, const fs::path& file) {
        dialogs.chips.push_back(chipName);
        dialogs.files.push_back(file);
        dialog->OnBnClickedLoadFile();
    }
    bool imageReady() const { return (dialog->uiState() & session::UI_IMAGE_READY) != 0; }

    ScriptedDialogs dialogs;
};

TEST_F(BenchTest, WithoutAProductTheWindowStaysOpenWithItsDrawnLoadFileButton) {
    CZT8A00_ISPDlg& w = openBench();
    // The message quotes the first box, which usually explains an early end; the test for an empty
    // list keeps entries[0] from being read when there was no box.
    ASSERT_FALSE(w.ended()) << (boxes.entries.empty() ? QString() : boxes.entries[0].text).toStdString();
    EXPECT_TRUE(boxes.entries.empty());
    EXPECT_FALSE(w.embedded());
    // isVisibleTo() asks whether the button would show if the window did, so the check does not
    // depend on the window being on screen.
    EXPECT_TRUE(w.loadFileButton().isVisibleTo(&w));
    EXPECT_TRUE(w.loadFileButton().isEnabled());
    EXPECT_TRUE(w.enableRollingCodeBox().isVisibleTo(&w));
    EXPECT_FALSE(w.enableRollingCodeBox().isEnabled()) << "nothing loaded";
    EXPECT_FALSE(imageReady());

    const QImage icon = loadFileIconImage();
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(icon.pixelColor(0, 31).alpha(), 0) << "transparent around the drawing";
    EXPECT_EQ(icon.pixelColor(18, 8), QColor(40, 170, 40)) << "the arrow";
    EXPECT_EQ(icon.pixelColor(20, 22), QColor(255, 205, 80)) << "the folder";

    // Start with nothing loaded programs nothing and says why.
    w.OnBnClickedStart();
    EXPECT_FALSE(w.busy());
    ASSERT_EQ(boxes.entries.size(), 1u);
    EXPECT_TRUE(boxes.entries[0].text.contains("Load File"));
}

TEST_F(BenchTest, AProductWhoseFirmwareItsChipCannotTakeOpensTheBenchToolAndSaysWhy) {
    // A product made by hand past the builder: 0x8401 bytes for a chip of
    // image kind 0, which takes at most 0x8400.
    WindowOptions o = options();
    // Starting from the fixture's own product and replacing just two items leaves the firmware
    // size as the reason for the refusal.
    std::vector<config::EmbeddedItems::Item> items = o.items->items();
    for (config::EmbeddedItems::Item& item : items) {
        // One byte over the limit: 0x8401 is 33793 and 0x8400 is 33792, the two figures expected
        // in the log text below.
        if (item.id == config::kItemFirmware) item.data.assign(0x8401, 0x11);
        if (item.id == config::kItemChipName) item.data = config::EmbeddedItems::textItem("ZT8A01");
    }
    o.items = config::EmbeddedItems(std::move(items));
    o.loadFileDialogs = &dialogs;
    dialog = std::make_unique<CZT8A00_ISPDlg>(std::move(o));
    CZT8A00_ISPDlg& w = *dialog;

    ASSERT_FALSE(w.ended()) << (boxes.entries.empty() ? QString() : boxes.entries[0].text).toStdString();
    // The refusal is neither fatal nor shown in a box; the log is where it is told.
    EXPECT_TRUE(boxes.entries.empty());
    EXPECT_FALSE(w.embedded());
    EXPECT_TRUE(w.loadFileButton().isVisibleTo(&w));
    EXPECT_TRUE(w.loadFileButton().isEnabled());
    // Nothing else of the product: no firmware, chip, settings or IDs.
    EXPECT_FALSE(imageReady());
    // The refused firmware is filled with 0x11, so a first byte of 0x00 shows that copying never
    // began.
    EXPECT_EQ(w.image().data()[0], 0x00) << "the product's firmware is not copied in part";
    EXPECT_EQ(w.image().chipName, "");
    EXPECT_TRUE(w.unpackedFolder().empty());
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the settings package is not unpacked";
    EXPECT_NE(w.titleLabel().text(), "Test Tool");
    EXPECT_EQ(w.pidInput(), "9413");
    // The run log says why, with the size and the chip's limit.
    const std::string log = isp::test::readText(dir / "isptool.log");
    EXPECT_NE(log.find("the product embedded in this program is not used (the embedded firmware has 33793 bytes; "
                       "chip ZT8A01 takes at most 33792): working as the plain program"),
              std::string::npos)
        << log;

    // The bench tool works: a file loaded with Load File is what Start programs.
    const isp::test::Bytes data = pattern(0x400, 6);
    writeFile(dir / "app.hex", makeHex(data));
    loadFile("ZT32A05", dir / "app.hex");
    ASSERT_TRUE(imageReady()) << (boxes.entries.empty() ? QString() : boxes.entries[0].text).toStdString();
    runOnce();
    EXPECT_EQ(w.programMessage().text(), QString::fromStdString(w.ui().ispSuccessMsg));
    const std::vector<std::uint8_t> flash = device().flash();
    // std::equal() reads data.size() bytes from the flash without checking its end, so a shorter
    // flash has to stop the test first.
    ASSERT_GE(flash.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin()));
}

TEST_F(BenchTest, AnExtensionInCapitalsIsOfferedButLoadsNothingAndSaysNothing) {
    openBench();
    // The content is a well-formed HEX file, which leaves the capitals in the extension as the
    // reason that nothing loads.
    writeFile(dir / "FW.HEX", makeHex(pattern(0x100, 2)));
    loadFile("ZT32A05", dir / "FW.HEX");
    ASSERT_EQ(dialogs.asked.size(), 1u);
    const QString filter = dialogs.asked[0].second.join(";");
    EXPECT_TRUE(filter.contains("*.hex") && filter.contains("*.HEX") && filter.contains("*.bin") &&
                filter.contains("*.BIN"))
        << filter.toStdString();
    EXPECT_FALSE(imageReady());
    EXPECT_FALSE(dialog->image().ready);
    EXPECT_TRUE(boxes.entries.empty());
}

TEST_F(BenchTest, TheZT8PathShowsThePasswordAndACancelledDialogEndsReadinessButKeepsTheImage) {
    openBench();
    // A whole ZT8A01 file: data, then blank words to its end.
    isp::test::Bytes data = pattern(0x200, 7);
    // The padding brings the file to 0x5000 bytes and provides the blank words that the rolling
    // code address below points to.
    data.resize(0x5000, 0x00);
    writeFile(dir / "app.zt8", makeZT8("ZT8A01", data));
    // A usable companion file: two blank words at word address 0x300.
    writeFile(dir / "app.INI", "[Rolling Code]\r\nAddress=0x300\r\nWord_Length=2\r\nCount=00000001\r\nStep=1\r\n");

    loadFile("ZT8A01", dir / "app.zt8");
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].first, "*.ZT8");
    EXPECT_TRUE(dialogs.asked[0].second.join(";").contains("*.zt8"));
    // The streamed text is evaluated only when the check fails, which is when an entry 0 exists to
    // be read.
    EXPECT_TRUE(boxes.entries.empty()) << boxes.entries[0].text.toStdString();
    EXPECT_TRUE(imageReady());
    EXPECT_TRUE(dialog->passwordShown());
    EXPECT_FALSE(dialog->securityRadiosEnabled());
    ASSERT_NE(dialog->passwordEdit(), nullptr);
    EXPECT_TRUE(dialog->passwordEdit()->isVisibleTo(dialog.get()));
    EXPECT_EQ(dialog->passwordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog->rollingCodeFlag());
    EXPECT_TRUE(dialog->enableRollingCodeBox().isEnabled());
    EXPECT_TRUE(dialog->setRollingCodeButton().isEnabled());
    // The companion is found by name: same folder and same stem as the loaded file, with the
    // extension INI.
    EXPECT_EQ(dialog->companionPath(), dir / "app.INI");
    // Set Rolling Code opens the dialog on that file, for the chip's kind.
    int shownFields = -1;
    // The count starts at -1, so a callback that never ran fails the check after the click. With
    // Word_Length=2 the Count 00000001 is split over two fields, 0000 and 0001, and field 1 holds
    // the low half.
    dialogs.onRollingCode = [&](CRollingCodeDlg& d) {
        shownFields = d.fieldCount();
        EXPECT_EQ(d.valueField(1).text(), "0001");
    };
    QTest::mouseClick(&dialog->setRollingCodeButton(), Qt::LeftButton);
    EXPECT_EQ(shownFields, 2);
    // The run takes the password typed there.
    dialog->passwordEdit()->setText("1234567");
    // Seven characters are one too few, so the run is refused before it starts and the window does
    // not become busy.
    dialog->OnBnClickedStart();
    EXPECT_FALSE(dialog->busy());
    ASSERT_FALSE(boxes.entries.empty());
    EXPECT_EQ(boxes.entries[0].text, "Password should be 8 characters!!");
    boxes.entries.clear();

    // The next Load File's file dialog is cancelled.
    dialogs.chips.push_back("ZT8A01");
    // Only a chip was queued and `files` is empty, so the chip list is confirmed and openFile()
    // returns an empty name.
    dialog->OnBnClickedLoadFile();
    EXPECT_FALSE(imageReady());
    EXPECT_FALSE(dialog->rollingCodeFlag());
    EXPECT_FALSE(dialog->enableRollingCodeBox().isEnabled());
    EXPECT_FALSE(dialog->setRollingCodeButton().isEnabled());
    // Cancelling clears the ready state but not the buffer, so image data being present does not
    // mean that it may be programmed. Start has to go by the ready state.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), dialog->image().data())) << "the earlier firmware stays";
    dialog->OnBnClickedStart();
    EXPECT_FALSE(dialog->busy()) << "an image no longer ready is not programmed";

    // A HEX file for another chip shows the security levels instead.
    writeFile(dir / "b.hex", makeHex(pattern(0x100, 3)));
    // The same window is used again on purpose: what the ZT8 file switched on has to be switched
    // back by the next load.
    loadFile("ZT32A05", dir / "b.hex");
    EXPECT_TRUE(imageReady());
    EXPECT_FALSE(dialog->passwordShown());
    EXPECT_TRUE(dialog->securityRadiosEnabled());
    EXPECT_FALSE(dialog->passwordEdit()->isVisibleTo(dialog.get()));
    EXPECT_EQ(dialog->loadedFileType(), session::LoadFileType::Hex);
}

TEST_F(BenchTest, ARefusedFileIsToldInABoxWithTheTextTheCommandLineToolShows) {
    openBench();
    std::string cut = makeHex(pattern(0x100, 4));
    // Erases from the end record to the end of the text. The data records before it stay intact,
    // so the missing end is the one thing wrong with the file. In that record the bytes 01 and FF
    // add up to 0x100, whose low byte is zero, as the HEX checksum requires.
    cut.erase(cut.find(":00000001FF"));
    writeFile(dir / "cut.hex", cut);
    loadFile("ZT32A05", dir / "cut.hex");
    EXPECT_FALSE(imageReady());
    ASSERT_EQ(boxes.entries.size(), 1u);
    const QString text = boxes.entries[0].text;
    EXPECT_TRUE(text.contains("without an end record")) << text.toStdString();

    const isp::test::ProgramRun cli = isp::test::RunProgram(
        isp::test::builtProgram("isptool-cli"), {"info", "--chip", "ZT32A05", (dir / "cut.hex").string()});
    EXPECT_NE(cli.exitCode, 0);
    // Both output streams are searched together, so the check does not depend on which one carries
    // the error; the box text must appear there whole.
    EXPECT_NE((cli.out + cli.err).find(text.toStdString()), std::string::npos) << cli.out << cli.err;
}

TEST_F(BenchTest, LoadFileThenStartProgramsTheSimulatedDeviceAndAdvancesTheRollingCode) {
    openBench();
    const isp::test::Bytes data = pattern(0x400, 5);
    writeFile(dir / "app.hex", makeHex(data));
    // Kind 1, one 32-bit word at 0x800 (blank: the chip's fill value).
    writeFile(dir / "app.INI", "[Rolling Code]\r\nAddress=0x800\r\nWord_Length=1\r\nCount=0000FFFF\r\nStep=00000001\r\n");
    loadFile("ZT32A05", dir / "app.hex");
    ASSERT_TRUE(imageReady()) << (boxes.entries.empty() ? QString() : boxes.entries[0].text).toStdString();
    ASSERT_TRUE(dialog->enableRollingCodeBox().isEnabled());
    // Loading the companion file only makes the box available; ticking it is what this run needs
    // to write the rolling code.
    dialog->enableRollingCodeBox().setChecked(true);

    runOnce();
    EXPECT_EQ(dialog->programMessage().text(), QString::fromStdString(dialog->ui().ispSuccessMsg))
        << (boxes.entries.empty() ? QString() : boxes.entries.back().text).toStdString();
    const std::vector<std::uint8_t> flash = device().flash();
    // The rolling code word takes the four bytes 0x800 to 0x803, well past the 0x400 bytes of the
    // file, so neither comparison touches the other's bytes.
    ASSERT_GE(flash.size(), 0x804u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin()));
    // The device receives the Count from before the run, low byte first: 0000FFFF becomes FF FF 00
    // 00. The file then holds the next value, 0000FFFF + 1 = 00010000, a step that carries into
    // the upper half.
    EXPECT_EQ(std::vector<std::uint8_t>(flash.begin() + 0x800, flash.begin() + 0x804),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0x00, 0x00}));
    EXPECT_NE(isp::test::readText(dir / "app.INI").find("Count=00010000"), std::string::npos)
        << isp::test::readText(dir / "app.INI");

    // The next device on the bench, with the box cleared: Count stays.
    device().unplug();
    // A second chip of the same model takes the first one's place. There is no Load File in
    // between, so the loaded image has to serve for this run too.
    backend().addDevice(*sim::SimDeviceConfig::forModel("ZT32A05"));
    dialog->enableRollingCodeBox().setChecked(false);
    runOnce();
    EXPECT_TRUE(boxes.entries.empty()) << boxes.entries[0].text.toStdString();
    // The log lines of both runs are kept, so the success text is counted twice.
    EXPECT_EQ(dialog->logLines().count(QString::fromStdString(dialog->ui().ispSuccessMsg)), 2)
        << "Start stays Start at the bench, and the second run succeeds too";
    // Had this run advanced the rolling code as well, the file would now say 00010001.
    EXPECT_NE(isp::test::readText(dir / "app.INI").find("Count=00010000"), std::string::npos);
    EXPECT_FALSE(dialog->rollingCodeFlag());
}

}  // namespace
}  // namespace isp::window::test
