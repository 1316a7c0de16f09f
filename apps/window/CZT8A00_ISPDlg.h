// The updater's window: a fixed 534 x 294 frameless, skinned window with one
// Start button, a progress bar and a few texts over a stretched background
// image, all taken from the product embedded in the program file.
//
// It is a thin layer over the core's session: the device search, the Start
// sequence and the run (UpdateSession), the device info, the label texts and
// the window's rules (UiState, the closing rules, device checks) are the
// core's; this class turns them into widgets, boxes and Qt events.
//
// Where the window system differs from the one the updater was first made
// for:
//  - there is no system menu: a right click on the background opens a menu
//    with "&About ISP Tool...";
//  - the window is dragged by any point of its background through the window
//    manager's move (startSystemMove), or by moving it ourselves where that
//    is refused;
//  - device arrivals and removals come from the link layer's DeviceMonitor
//    (udev, the kernel's uevents, or the simulated device's own), watched by
//    a QSocketNotifier; the wait after an arrival is a single-shot timer, so
//    the window keeps painting and reacting meanwhile;
//  - the version comes from the build (the project's version), as a Linux
//    program file has no version resource;
//  - the window asks to be placed at (0, 0); a Wayland compositor places
//    windows itself and may not honour it.
//
// A program file without a product is the bench tool: the window shows Load
// File (chip list, then a firmware file for that chip), the Enable Rolling
// Code check box and Set Rolling Code, and Start programs the loaded file. So
// is one whose product's firmware is too large for its chip: its run log says
// why, and nothing else of that product is used.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "apps/window/SkinImage.h"
#include "core/link/DeviceMonitor.h"
#include "core/product/EmbeddedItems.h"
#include "core/product/UiSettings.h"
#include "core/session/LoadFile.h"
#include "core/session/PowerSupply.h"
#include "core/session/Step.h"
#include "core/session/WindowRules.h"

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QSocketNotifier;

namespace isp {
class Clock;
class FirmwareImage;
class HeldMessageSink;
class HidBackend;
class HidTransport;
class Trace;
}  // namespace isp

namespace isp::session {
class EmbeddedProduct;
class UpdateSession;
}  // namespace isp::session

namespace isp::window {

class Boxes;
class CButtonEx;
class Chip_List;
class LoadFileDialogs;
class CButtonST;
class CColorStatic;
class CLabelEx;
class CTransparentStatic;
class EngineBridge;
class RunLog;
class WindowPreload;
class WindowSink;

struct WindowOptions {
    std::string simulate;   // ISPTOOL_SIMULATE: MODEL[:key=value,...]; empty: the machine's devices
    std::string tracePath;  // ISPTOOL_TRACE: record every transfer; empty: no trace
    Clock* clock = nullptr;  // every wait of the core; null: the system clock
    // The product; none: the one embedded in this program file.
    std::optional<config::EmbeddedItems> items;
    std::filesystem::path tempRoot;           // where the settings package is unpacked; empty: $TMPDIR, /tmp
    std::filesystem::path deviceVersionFile;  // empty: beside the program, else the state folder
    std::filesystem::path powerSupplyRoot = session::kPowerSupplyRoot;
    std::filesystem::path logFile;  // empty: RunLog's default
    Boxes* boxes = nullptr;         // null: QMessageBox
    LoadFileDialogs* loadFileDialogs = nullptr;  // null: the chip list and QFileDialog
    int settleMs = session::kArrivalSettleMs;  // wait after a device arrival
    int resultPauseMs = 500;                   // pause before a run's result is shown
    bool raiseWorkerPriority = true;
    // The product and skin being read since before QApplication was made
    // (main); null: the window starts reading them from the fields above.
    std::shared_ptr<WindowPreload> preload;
};

class CZT8A00_ISPDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 534;
    static constexpr int kHeight = 294;

    // Builds the window and runs its start-up; the window may have ended
    // already when this returns (ended()).
    explicit CZT8A00_ISPDlg(WindowOptions options, QWidget* parent = nullptr);
    ~CZT8A00_ISPDlg() override;

    bool ended() const { return ended_; }
    int exitCode() const { return exitCode_; }

    // The handlers, also for tests.
    void OnBnClickedStart();
    void OnOK();
    void OnBnClickedGetDeviceInfo();
    void OnDeviceChange(DeviceChange change);
    void OnBnClickedIspDevice();
    void OnBnClickedCustomerDevice();
    void OnBnClickedLoadFile();  // the bench tool's Load File
    void ShowRollingCodeDialog();  // Set Rolling Code
    void restoreUiState();  // the restore-state notification
    void keepOpen() { keepOpen_ = true; }
    // SIGTERM / SIGINT / SIGHUP: ends the window now, or once a running update is over.
    void requestQuit();

    // What tests look at.
    std::uint8_t uiState() const { return uiState_; }
    bool busy() const { return busy_; }
    const config::UiSettings& ui() const;
    const QString& versionText() const { return versionText_; }
    CButtonEx& startButton() { return *start_; }
    CButtonST& exitButton() { return *exit_; }
    CButtonST& loadFileButton() { return *loadFile_; }
    CButtonST& setRollingCodeButton() { return *setRollingCode_; }
    QCheckBox& enableRollingCodeBox() { return *rollingBox_; }
    QLineEdit* passwordEdit() { return passwordEdit_; }  // the bench tool's; null in a product's window
    Chip_List& chipList();
    bool embedded() const { return embedded_; }
    const FirmwareImage& image() const { return *image_; }
    // What the last Load File left: the file, its companion settings file
    // and (HEX/BIN) its type; the family inputs it showed.
    const std::filesystem::path& firmwarePath() const { return firmwarePath_; }
    const std::filesystem::path& companionPath() const { return companion_; }
    session::LoadFileType loadedFileType() const { return loadType_; }
    bool passwordShown() const { return passwordShown_; }
    bool securityRadiosEnabled() const { return securityRadiosEnabled_; }
    bool rollingCodeFlag() const { return rollingCode_; }
    QProgressBar& progressBar() { return *progress_; }
    CTransparentStatic& titleLabel() { return *title_; }
    CTransparentStatic& programMessage() { return *programMessage_; }
    CTransparentStatic& warning1() { return *warning1_; }
    CTransparentStatic& warning2() { return *warning2_; }
    CTransparentStatic& fwNameLabel() { return *fwName_; }
    CTransparentStatic& checksumLabel() { return *checksum_; }
    CTransparentStatic& deviceVersionLabel() { return *deviceVersion_; }
    CColorStatic& phaseLabel() { return *phase_; }
    CLabelEx& versionLabel() { return *version_; }
    // The inputs this window never shows, kept as values: the log list (its
    // selected line last), the password and VID/PID inputs, the device-info
    // fields, and whether ApplyUiState enabled each input.
    const QStringList& logLines() const { return logLines_; }
    void setPasswordInput(const QString& text) { password_.text = text; }
    const QString& vidInput() const { return vid_.text; }
    const QString& pidInput() const { return pid_.text; }
    bool passwordEnabled() const { return password_.enabled; }
    bool vidPidEnabled() const { return vid_.enabled && pid_.enabled; }
    bool deviceRadiosEnabled() const { return deviceRadiosEnabled_; }
    bool rollingCodeEnabled() const { return enableRollingCode_; }
    std::array<QString, 3> deviceInfoTexts() const { return {infoVid_, infoPid_, infoRev_}; }
    const QTimer& settleTimer() const { return settle_; }
    HidBackend* backend() { return backend_.get(); }
    const SkinImage& skin(int index) const { return skin_[index]; }
    const std::filesystem::path& unpackedFolder() const { return unpackedFolder_; }

signals:
    // The window has ended with this exit code.
    void finished(int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void OnInitDialog();
    bool openProduct();
    void openBench();
    QString caption() const;
    bool openDevices();
    void LoadUiSettings();
    void ApplyWindowLayout();
    void ApplyUiState();
    bool CheckAcPower();
    void startDeviceMonitor();
    void checkDevice();
    void stoppedAtStart(const session::StepError& stop);
    void OnIspDone(bool succeeded);
    void showResult(bool succeeded);
    void onStage(int value);
    void onProgress(int value);
    void setProgressColor(const QColor& color);
    void addLogLine(const QString& text);
    void showAbout();
    void EndDialog(int code);
    void message(const QString& text, const QString& caption, int icon = 0);
    void stretchBackground();

    WindowOptions options_;
    Clock& clock_;
    std::unique_ptr<Boxes> ownBoxes_;
    Boxes* boxes_ = nullptr;
    std::unique_ptr<LoadFileDialogs> ownDialogs_;
    LoadFileDialogs* dialogs_ = nullptr;
    std::unique_ptr<RunLog> runLog_;
    std::unique_ptr<EngineBridge> bridge_;
    std::unique_ptr<WindowSink> sink_;

    std::shared_ptr<WindowPreload> preload_;
    // The product's message sink, which passes on to sink_; before product_,
    // which refers to it.
    std::unique_ptr<HeldMessageSink> productMessages_;
    std::unique_ptr<FirmwareImage> image_;
    std::unique_ptr<session::EmbeddedProduct> product_;
    config::UiSettings builtIn_;
    std::filesystem::path unpackedFolder_;
    std::unique_ptr<HidBackend> backend_;
    std::unique_ptr<HidTransport> transport_;
    std::unique_ptr<Trace> trace_;
    std::unique_ptr<DeviceMonitor> monitor_;
    QSocketNotifier* monitorNotifier_ = nullptr;
    std::unique_ptr<session::UpdateSession> session_;
    QTimer settle_;

    // Background, Start, Start mouse-over, Start disabled, Exit, Exit mouse-over.
    std::array<SkinImage, 6> skin_;
    QImage background_;  // the background image stretched to the window, made once the skin is loaded
    QString versionText_;

    CTransparentStatic* title_ = nullptr;
    CTransparentStatic* programMessage_ = nullptr;
    CTransparentStatic* warning1_ = nullptr;
    CTransparentStatic* warning2_ = nullptr;
    CTransparentStatic* fwName_ = nullptr;
    CTransparentStatic* checksum_ = nullptr;
    CTransparentStatic* deviceVersion_ = nullptr;
    CButtonEx* start_ = nullptr;
    CButtonST* exit_ = nullptr;
    CButtonST* loadFile_ = nullptr;
    CButtonST* setRollingCode_ = nullptr;
    QCheckBox* rollingBox_ = nullptr;  // "Enable Rolling Code"
    // The bench tool's password caption and edit: shown for the ZT8 family.
    CTransparentStatic* passwordCaption_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    Chip_List* chipList_ = nullptr;    // one for the window's life, once made: its name carries over
    CButtonST* getDeviceInfo_ = nullptr;
    QProgressBar* progress_ = nullptr;
    CColorStatic* phase_ = nullptr;
    CLabelEx* version_ = nullptr;
    std::array<CTransparentStatic*, 3> infoCaptions_{};

    // The hidden inputs as values (a hidden widget would only cost start-up time).
    struct Input {
        QString text;
        bool enabled = true;
        int maxLength = 0;
        void set(const QString& t) { text = maxLength > 0 ? t.left(maxLength) : t; }
    };
    Input password_, vid_, pid_;
    bool ispDevice_ = true;  // the device-kind radios: ISP device or customer device
    bool deviceRadiosEnabled_ = true;
    bool enableRollingCode_ = false;  // the rolling-code check box's enabled state
    QStringList logLines_;
    QString infoVid_, infoPid_, infoRev_;

    std::uint8_t uiState_ = 0;
    std::uint8_t savedUiState_ = 0;
    bool busy_ = false;
    bool oneTimeUsed_ = false;
    bool keepOpen_ = false;
    bool initialCheck_ = false;
    bool rollingCode_ = false;
    bool embedded_ = true;  // a product's firmware; false: the bench tool
    std::filesystem::path firmwarePath_, companion_;
    session::LoadFileType loadType_ = session::LoadFileType::None;
    bool passwordShown_ = false;
    bool securityRadiosEnabled_ = true;
    int codeSecurity_ = 0;
    bool quitRequested_ = false;
    bool ended_ = false;
    int exitCode_ = 0;
    std::optional<QPoint> dragFrom_;
};

}  // namespace isp::window
