// What the window tests share: a QApplication on the offscreen platform, a
// product built in memory (firmware, UISettings.ini, skin images), boxes
// that record what they were asked and answer from a script, and the window
// run against a simulated device in virtual time.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QThread>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/pack/ProductBuilder.h"
#include "apps/window/Boxes.h"
#include "apps/window/CZT8A00_ISPDlg.h"
#include "core/base/Clock.h"
#include "sim/SimBackend.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/SettingsText.h"
#include "tests/support/TempDir.h"

namespace isp::window::test {

namespace fs = std::filesystem;

// Colours of the test skin.
inline const QColor kBackgroundColor(10, 20, 90);
// The colours of the skin images all differ, also from the two mouse-over images, so one pixel
// tells which image was drawn. BMP stores them without loss, which allows exact comparison.
inline const QColor kStartGreen(0, 128, 0);
inline const QColor kDisabledGrey(128, 128, 128);
inline const QColor kExitRed(200, 0, 0);
// The Start image's left 40 columns are magenta (transparent).
inline constexpr int kMagentaColumns = 40;

// No call here opens a window or waits for a user, so code that asks a question continues at once
// with a scripted answer. Tests read the entries afterwards, in the order the questions came.
struct RecordingBoxes final : Boxes {
    struct Entry {
        std::string kind;  // "message", "yesNo", "okCancel", "about"
        QString text, caption;
        bool onUiThread = false;
    };
    void message(const QString& text, const QString& caption, Icon) override { add("message", text, caption); }
    // Every yes/no question gets the same answer, which is no unless the test sets yesAnswer.
    bool yesNo(const QString& text, const QString& caption) override {
        add("yesNo", text, caption);
        return yesAnswer;
    }
    bool okCancel(const QString& text, const QString& caption) override {
        add("okCancel", text, caption);
        // The hook runs after the question is recorded and before an answer is taken, so it can
        // change the device or still add an answer for this very question.
        if (onOkCancel) onOkCancel();
        // A script that has run out answers cancel: with {true, false} queued, the first box gets
        // OK, and the second and all later ones get cancel.
        if (okAnswers.empty()) return false;
        const bool a = okAnswers.front();
        okAnswers.pop_front();
        return a;
    }
    // The arguments arrive with the title first; they are swapped so that entries keep the same
    // text and caption meaning for all kinds.
    void about(const QString& title, const QString& text) override { add("about", text, title); }

    void add(const char* kind, const QString& text, const QString& caption) {
        // Qt allows widgets only in the application's thread, so each entry notes whether the
        // caller was in it. A test can then catch a box requested from a worker thread.
        entries.push_back({kind, text, caption, QThread::currentThread() == qApp->thread()});
    }
    std::vector<QString> texts() const {
        std::vector<QString> t;
        for (const Entry& e : entries) t.push_back(e.text);
        return t;
    }

    std::vector<Entry> entries;
    bool yesAnswer = false;
    std::deque<bool> okAnswers;
    std::function<void()> onOkCancel;
};

// Spins the event loop until `done` holds or `ms` pass.
inline bool waitFor(const std::function<bool()>& done, int ms = 20000) {
    // The limit counts real time, even when the code under test runs on the virtual clock.
    QElapsedTimer t;
    t.start();
    // The condition is tested before the time, so one that already holds returns true without
    // handling any event, and one that becomes true in the last round still counts.
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The short sleep gives worker threads room to run instead of keeping a processor busy
        // with polling.
        QThread::msleep(1);
    }
    return true;
}

// A test first changes the fields it cares about and then calls open(), which turns them into a
// product and a window. Later changes to those fields do not reach the window that is already
// built.
class WindowTest : public ::testing::Test {
protected:
    // [UISettings] keys of the test product; a test changes or erases them.
    std::map<std::string, std::string> uiKeys = {
        {"ISPTitle", "Test Tool"},
        {"ISPStartMSG", "Start update..."},
        {"ISPSuccessMSG", "Update successfully"},
        {"ISPFailMSG", "Update fail"},
        {"ISPMSGFontColorR", "255"},
        {"ISPMSGFontColorG", "255"},
        {"ISPMSGFontColorB", "0"},
        {"ISPMSGFontColorSize", "25"},
        {"ISPFWUpdatedMsg", "Firmware is already updated"},
        {"StartButtonString", "Start"},
        {"CloseButtonString", "Close"},
        {"ISPProgramText", "ISP Program"},
        {"ProgramOneTime", "0"},
        {"CloseSetting", "0"},
        {"CurVersion", "0x0100"},
        {"ACPowerCheck", "0"},
        {"ACPowerCheckWarningMsg", "Please connect AC-adapter"},
        {"CheckBootLoaderID", "1"},
        {"DeviceChangeCheck", "1"},
        {"ShowMessageBox", "0"},
        {"ShowCloseButtonAfterProgram", "1"},
    };
    // These sections follow the [UISettings] keys in the file. Each header ends the section before
    // it, so the keys from uiKeys have to be written first.
    std::string layout =
        "[StartButtonInfo]\nStartY=225\nWidth=162\nHeight=47\n"
        "[ExitButtonInfo]\nStartX=516\nStartY=0\nWidth=16\nHeight=16\n"
        "[ProgressInfo]\nStartX=30\nStartY=150\nWidth=472\nHeight=31\n"
        "[ProgramMessageInfo]\nStartX=204\nStartY=76\n"
        "[WarningMessage1Info]\nStartX=28\nStartY=166\n"
        "[WarningMessage2Info]\nStartX=173\nStartY=77\n"
        "[FWNameInfo]\nShow=1\nName=FWName\nStartX=30\nStartY=50\nFontColorR=255\nFontColorG=0\nFontColorB=255\n"
        "FontSize=15\n"
        "[ChecksumInfo]\nShow=0\nName=CheckSum\nStartX=30\nStartY=80\nFontColorR=255\nFontColorG=255\n"
        "FontColorB=0\nFontSize=15\n"
        "[DeviceVerInfo]\nName=Device Ver\nStartX=30\nStartY=110\nFontColorR=0\nFontColorG=255\nFontColorB=255\n"
        "FontSize=15\n";
    // More [UISettings] file text, put in the package after the builder has
    // checked the settings.
    std::string settingsPastTheBuilder;
    bool skinImages = true;
    // This is the chip the package is built for; the simulated device has its own setting below,
    // so a test can make the two disagree.
    std::string chip = "ZT32A05";
    isp::test::Bytes firmwareBytes = isp::test::pattern(0x400, 1);
    std::string firmwareFile = "fw.hex";
    std::string firmwareText;  // empty: a HEX file of firmwareBytes

    // The window's own inputs.
    std::string simulate = "ZT32A05";
    int settleMs = 20;
    fs::path powerRoot;  // empty: a folder without supplies (a desktop)

    RecordingBoxes boxes;
    VirtualClock clock;
    isp::test::TempDir dir;
    // The window is given pointers to the clock and the boxes and uses paths inside dir. It is
    // declared after them so that it is destroyed before them.
    std::unique_ptr<CZT8A00_ISPDlg> dialog;

    void writeImage(const fs::path& path, int w, int h, const std::function<QColor(int, int)>& colour) {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image.setPixelColor(x, y, colour(x, y));
        fs::create_directories(path.parent_path());
        // A failed ASSERT leaves only this function; the caller goes on building the product, with
        // the failure already recorded.
        ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "BMP"));
    }

    // The product is written to disk, built by the real builder and returned as items in memory.
    // Failures are thrown, since ASSERT cannot leave a function with a result; the test framework
    // reports the exception as a failed test.
    config::EmbeddedItems buildItems() {
        const fs::path product = dir / "product";
        const fs::path settings = product / "Settings";
        std::string ini = "[UISettings]\n";
        for (const auto& [k, v] : uiKeys) ini += k + "=" + v + "\n";
        ini += layout;
        const auto writeIni = [&](const std::string& text) {
            isp::test::writeFile(settings / "UISettings.ini", isp::test::shippedSettingsText(text));
        };
        writeIni(ini);
        if (skinImages) {
            const QColor magenta(255, 0, 255);
            // Names in other letter case than the window asks for.
            writeImage(settings / "Image" / "background.bmp", 600, 400, [](int, int) { return kBackgroundColor; });
            writeImage(settings / "Image" / "start.bmp", 162, 47,
                       [&](int x, int) { return x < kMagentaColumns ? magenta : kStartGreen; });
            writeImage(settings / "Image" / "start_mo.bmp", 162, 47, [](int, int) { return QColor(0, 200, 0); });
            writeImage(settings / "Image" / "start_d.bmp", 162, 47,
                       [&](int x, int) { return x < kMagentaColumns ? magenta : kDisabledGrey; });
            writeImage(settings / "Image" / "Exit.bmp", 16, 16, [](int, int) { return kExitRed; });
            writeImage(settings / "Image" / "Exit_mo.bmp", 16, 16, [](int, int) { return QColor(255, 128, 0); });
        }
        isp::test::writeFile(product / firmwareFile,
                             firmwareText.empty() ? isp::test::makeHex(firmwareBytes) : firmwareText);
        config::ProductDescription description;
        description.firmware = product / firmwareFile;
        description.chip = chip;
        description.vid = "5EA1";
        description.pid = "5423";
        description.settingsFolder = settings;
        // A fixed build time keeps the built product from depending on when the test runs; the
        // repacked settings below get the same value.
        description.buildTime = 1;
        std::vector<std::string> notes;
        Result<config::ProductBuilder::Built> built = config::ProductBuilder::buildItems(description, notes);
        if (!built) throw std::runtime_error(built.error().message);
        if (!settingsPastTheBuilder.empty()) {
            // Settings the builder would refuse, as a package made by hand has them.
            writeIni(ini + settingsPastTheBuilder);
            std::vector<std::uint8_t> zip;
            if (!config::ProductBuilder::zipSettingsFolder(settings, 1, zip, nullptr)) {
                throw std::runtime_error("cannot zip the settings");
            }
            // Only the settings package is replaced; the other items stay as the builder made them
            // from the settings it accepted.
            for (config::EmbeddedItems::Item& item : built->items) {
                if (item.id == config::kItemSettingsPackage) item.data = zip;
            }
        }
        return config::EmbeddedItems(std::move(built->items));
    }

    // Every path that the window writes to lies inside the test's own folder, so a run neither
    // reads nor changes the user's real state. Each call builds the product again from the current
    // fields.
    WindowOptions options() {
        WindowOptions o;
        o.simulate = simulate;
        o.clock = &clock;
        o.items = buildItems();
        o.tempRoot = dir / "tmp";
        fs::create_directories(o.tempRoot);
        o.deviceVersionFile = dir / "state" / "DeviceVersion.ini";
        o.powerSupplyRoot = powerRoot.empty() ? dir / "power" : powerRoot;
        o.logFile = dir / "isptool.log";
        o.boxes = &boxes;
        o.settleMs = settleMs;
        o.resultPauseMs = 0;
        o.raiseWorkerPriority = false;
        return o;
    }

    CZT8A00_ISPDlg& open() {
        // The new window is constructed before the assignment destroys an earlier one, so both
        // exist for a moment when a test opens twice. A reference returned earlier is then no
        // longer valid.
        dialog = std::make_unique<CZT8A00_ISPDlg>(options());
        return *dialog;
    }

    // A window has to be open. The cast to a reference throws std::bad_cast if its backend is not
    // the simulated one, instead of giving a null pointer.
    sim::SimBackend& backend() { return dynamic_cast<sim::SimBackend&>(*dialog->backend()); }
    sim::SimDevice& device() { return backend().device(0); }

    // Presses Start and waits for the run (and its result) to end.
    void runOnce() {
        // The handler is called directly, without a mouse event, so the button's enabled state
        // does not matter. The wait relies on busy() being true once the handler returns; if no
        // run was started, it ends at once.
        dialog->OnBnClickedStart();
        ASSERT_TRUE(waitFor([&] { return !dialog->busy(); })) << "the run did not end";
    }

    // Ending the window here, before any member of the fixture is destroyed, lets its tear-down
    // still use the clock, the boxes and the folder.
    void TearDown() override { dialog.reset(); }
};

}  // namespace isp::window::test
