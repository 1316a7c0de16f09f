#include "apps/window/CZT8A00_ISPDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QSocketNotifier>
#include <QWindow>

#include "apps/common/Backends.h"
#include "apps/common/Realtime.h"
#include "apps/window/Boxes.h"
#include "apps/window/CButtonEx.h"
#include "apps/window/CButtonST.h"
#include "apps/window/CColorStatic.h"
#include "apps/window/CLabelEx.h"
#include "apps/window/CRollingCodeDlg.h"
#include "apps/window/CTransparentStatic.h"
#include "apps/window/Chip_List.h"
#include "apps/window/EngineBridge.h"
#include "apps/window/LoadFileDialogs.h"
#include "apps/window/LoadFileIcon.h"
#include "apps/window/RunLog.h"
#include "apps/window/SkinFont.h"
#include "apps/window/SkinProgressBar.h"
#include "apps/window/WindowPreload.h"
#include "apps/window/WindowSink.h"
#include "core/base/Clock.h"
#include "core/chips/ChipTable.h"
#include "core/image/FirmwareImage.h"
#include "core/link/HidTransport.h"
#include "core/link/Trace.h"
#include "core/product/DeviceVersionStore.h"
#include "core/session/DeviceInfo.h"
#include "core/session/EmbeddedProduct.h"
#include "core/session/ProductDevice.h"
#include "core/session/UiState.h"
#include "core/session/UpdateSession.h"

namespace isp::window {

namespace {

QString qtext(const std::string& s) { return QString::fromStdString(s); }
QColor qcolor(const config::UiSettings::Rgb& c) { return QColor(c.r, c.g, c.b); }

enum SkinIndex { kBackground, kStart, kStartMouseOver, kStartDisabled, kExit, kExitMouseOver };

// Fixed texts and values of the window.
constexpr const char* kAboutTitle = "About ISP Tool";
constexpr const char* kAboutMenuText = "&About ISP Tool...";
constexpr const char* kAboutSecondLine = "Firmware updater for USB HID devices";
constexpr const char* kDefaultIspVid = "5EA1";
constexpr const char* kDefaultIspPid = "9413";
constexpr const char* kDefaultPassword = "40719253";
const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kPhaseColor(0, 0, 192);
const QColor kLightGrey(224, 224, 224);
const QColor kCaptionGrey(165, 165, 165);
// The bench tool has no skin: a dark field under the window's light texts.
const QColor kBenchBackground(36, 44, 60);
// Wait before the device search of a run; a busy-wait on the core's clock.
constexpr int kSearchSettleMs = 200;

// Font sizes (character cell heights) and weights of the window.
constexpr int kWarningFont = 15;
constexpr int kLargeFont = 20;
constexpr int kBold = 700;
constexpr int kNormal = 400;
constexpr int kSmallFont = 18;

// Start of the bench tool with no firmware loaded yet.
constexpr const char* kNothingLoadedText = "No firmware is loaded: choose one with Load File first.";

QString buildVersionText() {
    return QString::asprintf("Version %d.%d.%d.%d", ISPTOOL_VERSION_MAJOR, ISPTOOL_VERSION_MINOR,
                             ISPTOOL_VERSION_PATCH, ISPTOOL_VERSION_TWEAK);
}

}  // namespace

CZT8A00_ISPDlg::CZT8A00_ISPDlg(WindowOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : systemClock()) {
    preload_ = std::move(options_.preload);
    if (!preload_) {
        preload_ = std::make_shared<WindowPreload>(WindowPreload::Source{
            {}, std::move(options_.items), options_.tempRoot, options_.deviceVersionFile});
    }
    preload_->applicationReady();
    if (options_.boxes) {
        boxes_ = options_.boxes;
    } else {
        ownBoxes_ = std::make_unique<QtBoxes>(this);
        boxes_ = ownBoxes_.get();
    }
    if (options_.loadFileDialogs) {
        dialogs_ = options_.loadFileDialogs;
    } else {
        ownDialogs_ = std::make_unique<QtLoadFileDialogs>(this);
        dialogs_ = ownDialogs_.get();
    }
    runLog_ = std::make_unique<RunLog>(options_.logFile);
    bridge_ = std::make_unique<EngineBridge>();
    sink_ = std::make_unique<WindowSink>(*this, *boxes_, [this](std::string_view text) {
        // Remarks may come from the worker: the file and stdout take them at once.
        runLog_->line(text);
    });
    // The worker's notifications: synchronous ones block the worker until the
    // UI thread has handled them; the end of the run is queued.
    connect(bridge_.get(), &EngineBridge::log, this, [](const QString&) {}, Qt::BlockingQueuedConnection);
    connect(bridge_.get(), &EngineBridge::stage, this, &CZT8A00_ISPDlg::onStage, Qt::BlockingQueuedConnection);
    connect(bridge_.get(), &EngineBridge::progress, this, &CZT8A00_ISPDlg::onProgress, Qt::BlockingQueuedConnection);
    connect(bridge_.get(), &EngineBridge::done, this, &CZT8A00_ISPDlg::OnIspDone, Qt::QueuedConnection);
    connect(bridge_.get(), &EngineBridge::engineText, this, [this](const QString& text) {
        // Printed by the worker already; kept here and in the log file.
        logLines_.append(text);
        runLog_->write(text.toStdString());
    }, Qt::QueuedConnection);

    settle_.setSingleShot(true);
    settle_.setInterval(options_.settleMs);
    connect(&settle_, &QTimer::timeout, this, [this] {
        if (!busy_ && !ended_) checkDevice();
    });

    createControls();
    OnInitDialog();
    if (!image_) image_ = std::make_unique<FirmwareImage>();  // ended before the product was taken
}

CZT8A00_ISPDlg::~CZT8A00_ISPDlg() {
    qApp->removeEventFilter(this);
    settle_.stop();
    // The session's worker refers to the transport, the image and the bridge.
    session_.reset();
    delete monitorNotifier_;
    monitorNotifier_ = nullptr;
    monitor_.reset();  // refers to the backend
    transport_.reset();
    trace_.reset();
    backend_.reset();
    // Deletes the unpacked settings folder.
    product_.reset();
}

const config::UiSettings& CZT8A00_ISPDlg::ui() const { return product_ ? product_->ui() : builtIn_; }

void CZT8A00_ISPDlg::createControls() {
    title_ = new CTransparentStatic("Static", this);
    title_->setGeometry(dialogRect(19, 1, 297, 13));
    programMessage_ = new CTransparentStatic("ISP Program", this);
    programMessage_->resize(dialogX(304), dialogY(24));
    warning1_ = new CTransparentStatic("", this);
    warning1_->resize(dialogX(337), dialogY(25));
    warning2_ = new CTransparentStatic("", this);
    warning2_->resize(dialogX(333), dialogY(25));
    fwName_ = new CTransparentStatic("FW Name :", this);
    fwName_->resize(dialogX(193), dialogY(13));
    checksum_ = new CTransparentStatic("Checksum :", this);
    checksum_->resize(dialogX(194), dialogY(13));
    deviceVersion_ = new CTransparentStatic("Device Version :", this);
    deviceVersion_->resize(dialogX(193), dialogY(13));

    start_ = new CButtonEx("Start", this);
    connect(start_, &CButtonEx::clicked, this, &CZT8A00_ISPDlg::OnBnClickedStart);
    exit_ = new CButtonST("", this);
    connect(exit_, &CButtonST::clicked, this, &CZT8A00_ISPDlg::OnOK);

    // It paints itself: one look on every desktop, in the colour set here.
    progress_ = new SkinProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);

    loadFile_ = new CButtonST("Load File", this);
    loadFile_->setGeometry(dialogRect(315, 212, 90, 36));
    connect(loadFile_, &CButtonST::clicked, this, &CZT8A00_ISPDlg::OnBnClickedLoadFile);
    rollingBox_ = new QCheckBox("Enable Rolling Code", this);
    rollingBox_->setEnabled(false);

    // Controls the skinned window keeps hidden: the phase and version labels,
    // the rolling-code and device-info buttons and the device-info captions.
    // The hidden inputs are values (CZT8A00_ISPDlg.h).
    phase_ = new CColorStatic("Chip Erasing", this);
    phase_->resize(dialogX(120), dialogY(12));
    version_ = new CLabelEx("Ver", this);
    version_->resize(dialogX(120), dialogY(10));
    setRollingCode_ = new CButtonST("Set Rolling Code", this);
    connect(setRollingCode_, &CButtonST::clicked, this, &CZT8A00_ISPDlg::ShowRollingCodeDialog);
    getDeviceInfo_ = new CButtonST("Get Device Info", this);
    connect(getDeviceInfo_, &CButtonST::clicked, this, &CZT8A00_ISPDlg::OnBnClickedGetDeviceInfo);
    const char* infoCaptions[3] = {"VID:", "PID:", "REV:"};
    for (int i = 0; i < 3; ++i) infoCaptions_[i] = new CTransparentStatic(infoCaptions[i], this);
}

void CZT8A00_ISPDlg::OnInitDialog() {
    // The system menu's About entry is the context menu (contextMenuEvent).
    // No window icon: the window has no title bar, and looking one up in the
    // desktop's icon theme would only slow the start.
    setGeometry(0, 0, kWidth, kHeight);
    setFixedSize(kWidth, kHeight);
    qApp->installEventFilter(this);

    // Device arrivals, and the devices themselves.
    if (!openDevices()) return;
    startDeviceMonitor();

    versionText_ = buildVersionText();
    // Load File and Set Rolling Code get their fonts and icons only where
    // they can be shown: a product's window never shows them.
    version_->SetTransparent(true);
    version_->SetLabelText(versionText_);
    ispDevice_ = true;
    vid_.maxLength = 4;
    vid_.set(kDefaultIspVid);
    pid_.maxLength = 4;
    pid_.set(kDefaultIspPid);

    // The warning font of the phase label comes with the layout's fonts.
    uiState_ = session::kInitialUiState;
    ApplyUiState();
    password_.maxLength = 8;
    password_.set(kDefaultPassword);

    // The product: firmware, settings package, UI settings and firmware lists.
    if (!openProduct()) return;
    if (embedded_) {
        loadFile_->hide();  // a product's updater has its firmware
        rollingBox_->hide();
        setRollingCode_->hide();
    }

    // The engine is configured per run by the session.
    enableRollingCode_ = false;
    setRollingCode_->setEnabled(false);
    rollingBox_->setEnabled(false);
    for (QWidget* hidden : std::initializer_list<QWidget*>{version_, phase_, infoCaptions_[0], infoCaptions_[1],
                                                            infoCaptions_[2], getDeviceInfo_}) {
        hidden->hide();
    }

    ApplyWindowLayout();
    if (!embedded_) {
        openBench();
        return;
    }

    if (ui().acPowerCheck && !CheckAcPower()) return;

    // The first device check runs at once, without the arrival wait.
    initialCheck_ = true;
    OnDeviceChange(DeviceChange::Arrival);
}

bool CZT8A00_ISPDlg::openDevices() {
    Result<std::unique_ptr<HidBackend>> backend = apps::openBackend(options_.simulate, clock_);
    if (!backend) {
        message("ISPTOOL_SIMULATE: " + qtext(backend.error().message), "Error", 2);
        EndDialog(2);
        return false;
    }
    backend_ = std::move(*backend);
    transport_ = std::make_unique<HidTransport>(*backend_, clock_);
    if (!options_.tracePath.empty()) {
        trace_ = std::make_unique<Trace>(clock_);
        if (Status opened = trace_->open(options_.tracePath); !opened) {
            // The update itself does not need the trace: say so and go on without it.
            message("ISPTOOL_TRACE: " + qtext(opened.error().message), "Error", 2);
            trace_.reset();
        } else {
            transport_->set_trace(trace_.get());
        }
    }
    return true;
}

void CZT8A00_ISPDlg::startDeviceMonitor() {
    monitor_ = apps::openDeviceMonitor(*backend_);
    if (Status started = monitor_->start(); !started) {
        // Without arrivals the device is looked for at start-up and at Start only.
        runLog_->line("device arrivals are not reported (" + started.error().message + ")");
        monitor_.reset();
        return;
    }
    monitorNotifier_ = new QSocketNotifier(monitor_->fd(), QSocketNotifier::Read);
    connect(monitorNotifier_, &QSocketNotifier::activated, this, [this] {
        if (!monitor_) return;
        for (const DeviceEvent& event : monitor_->drain()) OnDeviceChange(event.change);
    });
}

bool CZT8A00_ISPDlg::openProduct() {
    WindowPreload::Product read = preload_->takeProduct();
    image_ = std::move(read.image);
    productMessages_ = std::move(read.messages);
    // What the product said while it was read is shown now, in order.
    productMessages_->attach(*sink_);
    if (read.noProduct) {
        // No product in this program file, or one whose firmware its chip
        // cannot take: the bench tool, with Load File.
        embedded_ = false;
        // At the bench one device follows another: Start stays Start.
        builtIn_.showCloseButtonAfterProgram = false;
        session_ = std::make_unique<session::UpdateSession>(*image_, *sink_, *bridge_, nullptr);
        LoadUiSettings();
        return true;
    }
    if (!read.product) {
        message(qtext(read.product.error().message), "Error", 2);
        EndDialog(1);
        return false;
    }
    product_ = std::move(*read.product);
    unpackedFolder_ = product_->package().package().privateFolder();
    session_ = std::make_unique<session::UpdateSession>(*image_, *sink_, *bridge_, product_.get());
    password_.set(qtext(product_->password()));
    vid_.set(qtext(product_->vidText()));
    pid_.set(qtext(product_->pidText()));
    LoadUiSettings();
    return true;
}

void CZT8A00_ISPDlg::LoadUiSettings() {
    const config::UiSettings& s = ui();
    title_->setText(qtext(s.ispTitle));
    setWindowTitle(qtext(s.ispTitle));
    warning1_->setText(qtext(s.ispWarningMsg));
    warning2_->setText(qtext(s.ispWarningMsg2));
    programMessage_->setText(qtext(s.ispProgramText));
    if (!s.deviceChangeCheck) start_->setEnabled(true);

    preload_->waitForFonts();
    const std::pair<CTransparentStatic*, const config::UiSettings::LabelLayout*> labels[3] = {
        {fwName_, &s.fwNameLabel}, {checksum_, &s.checksumLabel}, {deviceVersion_, &s.deviceVerLabel}};
    for (const auto& [label, layout] : labels) {
        label->setVisible(layout->show);
        // Measured when shown with a text: most products hide these labels.
        label->SetSkinFont(layout->fontSize, kBold);
        label->SetLabelColor(qcolor(layout->color));
    }
    if (!product_) return;
    const config::FirmwareLabels& texts = product_->selection().labels();
    if (!texts.firmwareName.empty()) fwName_->setText(qtext(texts.firmwareName));
    if (!texts.checksum.empty()) checksum_->setText(qtext(texts.checksum));
}

void CZT8A00_ISPDlg::openBench() {
    const QFont smallFont = skinFont(kSmallFont, kNormal);
    loadFile_->SetIcon(loadFileIcon(), 32);
    loadFile_->SetImageAlign(0, false);
    loadFile_->setFont(smallFont);
    // Beside Start, and the rolling-code controls on its other side.
    const config::UiSettings& s = ui();
    loadFile_->setGeometry(20, s.startButton.y, 150, s.startButton.height);
    rollingBox_->setFont(smallFont);
    rollingBox_->setGeometry(kWidth - 190, s.startButton.y, 185, 20);
    QPalette light = rollingBox_->palette();
    light.setColor(QPalette::WindowText, kLightGrey);
    rollingBox_->setPalette(light);
    setRollingCode_->setFont(smallFont);
    setRollingCode_->setGeometry(kWidth - 190, s.startButton.y + 22, 185, 26);
    for (QWidget* w : std::initializer_list<QWidget*>{loadFile_, rollingBox_, setRollingCode_}) w->show();
    // The password belongs to the ZT8 family: shown once such a file is chosen.
    passwordCaption_ = new CTransparentStatic("Password", this);
    passwordCaption_->setFont(smallFont);
    passwordCaption_->SetLabelColor(kLightGrey);
    passwordCaption_->setGeometry(20, s.startButton.y - 30, 70, 24);
    passwordEdit_ = new QLineEdit(password_.text, this);
    passwordEdit_->setEchoMode(QLineEdit::Password);
    passwordEdit_->setMaxLength(password_.maxLength);
    passwordEdit_->setGeometry(95, s.startButton.y - 30, 75, 24);
    connect(passwordEdit_, &QLineEdit::textChanged, this, [this](const QString& text) { password_.set(text); });
    passwordCaption_->hide();
    passwordEdit_->hide();
    // No device rules without a product: Start is there for the loaded file.
    start_->setEnabled(true);
}

void CZT8A00_ISPDlg::ShowRollingCodeDialog() {
    if (embedded_ || busy_ || companion_.empty()) return;
    // The chip the companion file's firmware was read for.
    const int kind = initialChipRow(image_->chipId).image_kind;
    CRollingCodeDlg dialog(kind, companion_, *boxes_, caption(), this);
    dialogs_->showRollingCode(dialog);
}

Chip_List& CZT8A00_ISPDlg::chipList() {
    // Made at the first Load File: a product's window never shows it.
    if (!chipList_) chipList_ = new Chip_List(this);
    return *chipList_;
}

QString CZT8A00_ISPDlg::caption() const { return qtext(ui().ispTitle); }

void CZT8A00_ISPDlg::OnBnClickedLoadFile() {
    if (embedded_ || busy_ || ended_) return;
    if (!dialogs_->chooseChip(chipList())) return;
    const std::string chipName = chipList().chosenChipName().toStdString();
    const int kind = initialChipRow(ChipIdByName(chipName)).image_kind;
    QString path;
    if (kind == kImageWords16) {
        // The ZT8 family uses the password, not the security levels.
        securityRadiosEnabled_ = false;
        passwordShown_ = true;
        passwordCaption_->show();
        passwordEdit_->show();
        path = dialogs_->openFile(kZt8InitialName, zt8FileFilters());
    } else if (kind == kImage32Bit || kind == kImageBytes) {
        loadType_ = session::LoadFileType::None;
        path = dialogs_->openFile({}, hexBinFileFilters());
        if (path.isEmpty()) return;  // cancelled: nothing changes
    } else {
        return;
    }
    const std::filesystem::path file = path.toStdString();
    const session::LoadFileOutcome outcome =
        session::LoadFile(*image_, chipName, file, *sink_, ui().ispTitle);
    if (!outcome.companion.empty()) companion_ = outcome.companion;
    if (kind != kImageWords16) {
        loadType_ = outcome.type;
        if (outcome.type == session::LoadFileType::None) return;  // neither ".hex" nor ".bin": silently nothing
    }
    if (outcome.rollingCodeChecked) {
        rollingCode_ = outcome.rollingCodeAvailable;
        enableRollingCode_ = rollingCode_;
        rollingBox_->setEnabled(rollingCode_);
        setRollingCode_->setEnabled(rollingCode_);
    }
    if (outcome.loaded) firmwarePath_ = file;
    if (outcome.inputs == session::FamilyInputs::SecurityLevels) {
        passwordShown_ = false;
        passwordCaption_->hide();
        passwordEdit_->hide();
        securityRadiosEnabled_ = true;
    }
    if (image_->ready) {
        uiState_ |= session::UI_IMAGE_READY;
    } else {
        uiState_ &= static_cast<std::uint8_t>(~session::UI_IMAGE_READY);
    }
    ApplyUiState();
    if (outcome.loaded) {
        addLogLine(QString("%1: %2, checksum %3")
                       .arg(qtext(image_->chipName), qtext(file.filename().string()))
                       .arg(QString::number(image_->checksum, 16).rightJustified(4, '0').toUpper()));
    }
}

void CZT8A00_ISPDlg::ApplyWindowLayout() {
    preload_->waitForFonts();
    const config::UiSettings& s = ui();
    const QFont largeFont = skinFont(kLargeFont, kBold);
    const QFont messageFont = skinFont(s.messageFontSize, kBold);
    start_->setFont(largeFont);

    // A product's skin has been decoded beside the start-up (WindowPreload);
    // without a product, the built-in settings name it.
    if (std::optional<WindowPreload::DecodedSkin> decoded = product_ ? preload_->takeSkin() : std::nullopt) {
        skin_ = std::move(decoded->images);
        background_ = std::move(decoded->background);
    } else {
        skin_ = WindowPreload::loadSkin(s.skin);
        stretchBackground();
    }
    start_->SetStateBitmaps(skin_[kStart].image(), kKeyColor, QImage(), QColor());
    start_->SetDisabledBitmap(skin_[kStartDisabled].image(), kKeyColor);
    start_->SetImageAlign(3, false);
    start_->SetStateColor(1, Qt::white, true);
    start_->SetStateColor(3, Qt::white, true);
    start_->SetCaption(qtext(s.startButtonString));
    start_->setGeometry(s.startButtonX(), s.startButton.y, s.startButton.width, s.startButton.height);

    programMessage_->setFont(messageFont);
    programMessage_->SetLabelColor(qcolor(s.messageColor));

    getDeviceInfo_->setFont(largeFont);
    getDeviceInfo_->SetImageAlign(3, false);
    getDeviceInfo_->SizeToImage();
    getDeviceInfo_->setText(qtext(s.deviceButtonString));
    getDeviceInfo_->SetStateColor(1, Qt::white, true);
    getDeviceInfo_->SetStateColor(3, Qt::white, true);
    getDeviceInfo_->setGeometry(30, 112, s.startButton.width, s.startButton.height);

    exit_->setGeometry(s.exitButton.x, s.exitButton.y, s.exitButton.width, s.exitButton.height);
    progress_->setGeometry(s.progress.x, s.progress.y, s.progress.width, s.progress.height);

    programMessage_->move(s.programMessage.x, s.programMessage.y);
    warning1_->move(s.warningMessage1.x, s.warningMessage1.y);
    warning2_->move(s.warningMessage2.x, s.warningMessage2.y);
    fwName_->move(s.fwNameLabel.x, s.fwNameLabel.y);
    checksum_->move(s.checksumLabel.x, s.checksumLabel.y);
    deviceVersion_->move(s.deviceVerLabel.x, s.deviceVerLabel.y);

    exit_->SetStateBitmaps(skin_[kExitMouseOver].image(), kKeyColor, skin_[kExit].image(), kKeyColor);

    for (CTransparentStatic* c : infoCaptions_) {
        c->setFont(largeFont);
        c->SetLabelColor(kCaptionGrey);
    }
    title_->setFont(largeFont);
    title_->SetLabelColor(kLightGrey);
    // Measured when they first paint: the phase label stays hidden, and
    // most products leave the warnings empty.
    phase_->SetSkinFont(kWarningFont, kBold);
    for (CTransparentStatic* w : {warning1_, warning2_}) {
        w->SetSkinFont(kWarningFont, kBold);
        w->SetLabelColor(kLightGrey);
    }
}

void CZT8A00_ISPDlg::ApplyUiState() {
    const session::UiControls c = session::ApplyUiState(uiState_, rollingCode_);
    phase_->setText(QString::fromLatin1(c.phaseText.data(), static_cast<qsizetype>(c.phaseText.size())));
    phase_->SetLabelColor(kPhaseColor);
    loadFile_->setEnabled(c.loadFile);
    password_.enabled = c.password;
    if (passwordEdit_) passwordEdit_->setEnabled(c.password);
    deviceRadiosEnabled_ = c.deviceRadios;
    pid_.enabled = c.vidPid;
    vid_.enabled = c.vidPid;
    if (c.rolling != session::RollingControls::Leave) {
        const bool on = c.rolling == session::RollingControls::Enable;
        setRollingCode_->setEnabled(on);
        rollingBox_->setEnabled(on);
        enableRollingCode_ = on;
    }
}

bool CZT8A00_ISPDlg::CheckAcPower() {
    while (!session::onAcPower(options_.powerSupplyRoot)) {
        if (!boxes_->okCancel(qtext(ui().acPowerCheckWarningMsg), qtext(ui().ispTitle))) {
            EndDialog(0);
            return false;
        }
    }
    return true;
}

// --- device arrival --------------------------------------------------------

void CZT8A00_ISPDlg::OnDeviceChange(DeviceChange change) {
    if (ended_ || !product_) return;
    switch (session::onDeviceChange(ui(), change, busy_, initialCheck_)) {
        case session::DeviceChangeStep::Ignore:
            return;
        case session::DeviceChangeStep::CheckNow:
            checkDevice();
            return;
        case session::DeviceChangeStep::CheckLater:
            // A burst of arrivals leads to one check, the wait after the last.
            settle_.start();
            return;
    }
}

void CZT8A00_ISPDlg::checkDevice() {
    const Result<session::TargetDevice> found = session::findProductDevice(
        *transport_, *product_, *image_, vid_.text.toStdString(), pid_.text.toStdString());
    session::DeviceCheckInput input;
    if (found) input.device = *found;
    input.hasVersionList = product_->hasVersionList();
    input.oneTimeUsed = oneTimeUsed_;
    input.keepOpen = keepOpen_;
    const session::DeviceCheckResult r = session::deviceCheckResult(ui(), input);
    if (r.storeVersion) {
        if (Status stored = product_->deviceVersionStore().StoreDeviceVersion(*r.storeVersion); !stored) {
            runLog_->line(stored.error().message);
        }
    }
    if (r.start == session::DeviceCheckResult::StartButton::Enable) start_->setEnabled(true);
    if (r.start == session::DeviceCheckResult::StartButton::Disable) start_->setEnabled(false);
    if (r.alreadyUpdated) message(qtext(ui().ispFwUpdatedMsg), qtext(ui().ispTitle));
    if (r.close) {
        EndDialog(0);
        return;
    }
    if (r.label) {
        deviceVersion_->setText(qtext(*r.label));
    } else if (found && found->bootMode) {
        deviceVersion_->setText(qtext(product_->selection().labels().deviceVersion));
    }
}

void CZT8A00_ISPDlg::OnBnClickedGetDeviceInfo() {
    if (!product_) return;
    const std::string vid = vid_.text.toStdString();
    const std::string pid = pid_.text.toStdString();
    if (const Result<session::TargetDevice> found = session::findProductDevice(*transport_, *product_, *image_, vid, pid)) {
        if (const Result<session::DeviceInfo> info = session::ReadDeviceInfo(*transport_, vid, pid)) {
            infoVid_ = qtext(info->vid);
            infoPid_ = qtext(info->pid);
            infoRev_ = qtext(info->rev);
            return;
        }
    }
    infoVid_.clear();
    infoPid_.clear();
    infoRev_.clear();
}

// --- the run ---------------------------------------------------------------

void CZT8A00_ISPDlg::OnBnClickedStart() {
    const session::StartPress press = session::pressStart(ui(), busy_, start_->GetCaption().toStdString());
    if (press.disableForGood) {
        oneTimeUsed_ = true;
        start_->setEnabled(false);
    }
    if (press.action == session::StartPress::Action::Refuse || ended_) return;
    if (press.action == session::StartPress::Action::Close) {
        OnOK();
        return;
    }
    setProgressColor(kGreen);

    session::UpdateRequest request;
    if (!embedded_) {
        if (!image_->ready) {
            message(kNothingLoadedText, caption(), 2);
            return;
        }
        // The image's own chip: the one the loaded file was read for.
        request.chipName = image_->chipName;
        request.firmwareFile = firmwarePath_;
        request.loadFirmwareFile = false;
        // The check box is read once, here: the advance after the run uses this reading.
        rollingCode_ = rollingBox_->isChecked() && rollingBox_->isEnabled();
        request.rollingCode = rollingCode_;
        request.securityLevel = codeSecurity_;
    }
    request.password = password_.text.toStdString();
    request.vidText = vid_.text.toStdString();
    request.pidText = pid_.text.toStdString();
    request.title = ui().ispTitle;
    request.settleMs = kSearchSettleMs;
    if (options_.raiseWorkerPriority) {
        request.onWorkerStart = [] {
            // A preempted or late-woken worker lengthens every wait of the
            // run: the real-time class and locked memory where granted, else
            // a raised priority.
            (void)apps::prepareWorkerThread();
        };
    }
    const session::OpenDevices devices = [this]() -> Result<HidTransport*> { return transport_.get(); };
    if (std::optional<session::StepError> stopped = session_->start(request, devices)) {
        stoppedAtStart(*stopped);
        return;
    }
    savedUiState_ = uiState_;
    uiState_ = 0;
    ApplyUiState();
    programMessage_->setText(qtext(ui().ispStartMsg));
    addLogLine(qtext(ui().ispStartMsg));
    busy_ = true;
}

void CZT8A00_ISPDlg::stoppedAtStart(const session::StepError& stop) {
    using session::Step;
    switch (stop.step) {
        case Step::Password:
            message(qtext(stop.error.message), qtext(ui().ispTitle));
            message(QString::fromLatin1(session::kWrongPasswordText.data()), "Error");
            return;
        case Step::Search:
            // Also when a special-PID entry's firmware did not load: its own
            // message has been shown, and the device counts as not found.
            message(QString::fromLatin1(session::kNoDeviceText.data()), "Error");
            return;
        case Step::DeviceVersion:
            // No firmware for this device: a failed run that never touched it.
            savedUiState_ = uiState_;
            uiState_ = 0;
            ApplyUiState();
            runLog_->line(stop.error.message);
            busy_ = true;
            QMetaObject::invokeMethod(this, [this] { OnIspDone(false); }, Qt::QueuedConnection);
            return;
        default:
            if (!stop.told) message(qtext(stop.error.message), "Error", 2);
            return;
    }
}

void CZT8A00_ISPDlg::OnIspDone(bool succeeded) {
    // The worker has sent its last notification: collect the run.
    const session::UpdateOutcome outcome = session_->finish();
    if (outcome.transferFailure) runLog_->line("last transfer: " + outcome.transferFailure->message);
    if (outcome.ran) succeeded = outcome.succeeded;
    uiState_ = savedUiState_;
    if (options_.resultPauseMs > 0) {
        QTimer::singleShot(options_.resultPauseMs, this, [this, succeeded] { showResult(succeeded); });
    } else {
        showResult(succeeded);
    }
}

void CZT8A00_ISPDlg::showResult(bool succeeded) {
    ApplyUiState();
    const config::UiSettings& s = ui();
    if (succeeded) {
        addLogLine(qtext(s.ispSuccessMsg));
        programMessage_->setText(qtext(s.ispSuccessMsg));
        if (s.showCloseButtonAfterProgram) start_->SetCaption(qtext(s.closeButtonString));
        if (s.showMessageBox) message(qtext(s.ispSuccessMsg), qtext(s.ispTitle), 1);
    } else {
        addLogLine(qtext(s.ispFailMsg));
        programMessage_->setText(qtext(s.ispFailMsg));
        setProgressColor(kRed);
        if (s.showMessageBox) message(qtext(s.ispFailMsg), qtext(s.ispTitle), 2);
    }
    if (session::closesAfterRun(s, succeeded)) EndDialog(0);
    setFocus();
    // Arrivals and removals during the run (the device restarting into its
    // boot loader and back) are the run's own: they are dropped, not looked at.
    if (monitor_) monitor_->drain();
    busy_ = false;
    if (quitRequested_) EndDialog(0);
}

void CZT8A00_ISPDlg::onStage(int value) {
    if (const std::optional<int> phase = session::phaseOfStage(value)) {
        const std::string_view text = session::kPhaseTexts[*phase];
        phase_->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    }
}

void CZT8A00_ISPDlg::onProgress(int value) { progress_->setValue(std::clamp(value, 0, 100)); }

void CZT8A00_ISPDlg::setProgressColor(const QColor& color) {
    QPalette palette = progress_->palette();
    palette.setColor(QPalette::Highlight, color);
    progress_->setPalette(palette);
}

void CZT8A00_ISPDlg::addLogLine(const QString& text) {
    logLines_.append(text);
    runLog_->line(text.toStdString());
}

void CZT8A00_ISPDlg::OnBnClickedIspDevice() {
    ispDevice_ = true;
    vid_.set(kDefaultIspVid);
    pid_.set(kDefaultIspPid);
    uiState_ &= static_cast<std::uint8_t>(~session::UI_VID_PID);
    ApplyUiState();
}

void CZT8A00_ISPDlg::OnBnClickedCustomerDevice() {
    ispDevice_ = false;
    uiState_ |= session::UI_VID_PID;
    ApplyUiState();
}

void CZT8A00_ISPDlg::restoreUiState() {
    uiState_ = savedUiState_;
    ApplyUiState();
}

// --- closing -----------------------------------------------------------------

void CZT8A00_ISPDlg::OnOK() {
    if (busy_) return;
    EndDialog(0);
}

void CZT8A00_ISPDlg::requestQuit() {
    // A run is never cut off: an interrupted update can leave the device
    // without working firmware.
    if (busy_) {
        quitRequested_ = true;
        runLog_->line("ending after the running update");
        return;
    }
    EndDialog(0);
}

void CZT8A00_ISPDlg::EndDialog(int code) {
    if (ended_) return;
    ended_ = true;
    exitCode_ = code;
    settle_.stop();
    if (monitorNotifier_) monitorNotifier_->setEnabled(false);
    hide();
    // The unpacked settings go now; the rest with the window.
    if (product_) product_->package().RemoveUnpackedSettings();
    emit finished(code);
}

void CZT8A00_ISPDlg::closeEvent(QCloseEvent* event) {
    if (busy_) {
        event->ignore();
        return;
    }
    event->accept();
    EndDialog(0);
}

// --- painting, mouse, keys --------------------------------------------------

void CZT8A00_ISPDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const SkinImage& background = skin_[kBackground];
    if (background.empty()) {
        painter.fillRect(rect(), embedded_ ? palette().color(QPalette::Window) : kBenchBackground);
        return;
    }
    // Stretched once; each paint then copies the pixels it needs.
    if (background_.size() != size()) stretchBackground();
    painter.drawImage(0, 0, background_);
}

void CZT8A00_ISPDlg::stretchBackground() { background_ = skin_[kBackground].Stretched(size()); }

void CZT8A00_ISPDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The window manager moves the window where it can (X11, Wayland).
    if (QWindow* w = windowHandle(); w && w->startSystemMove()) return;
    dragFrom_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CZT8A00_ISPDlg::mouseMoveEvent(QMouseEvent* event) {
    if (dragFrom_ && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - *dragFrom_);
}

void CZT8A00_ISPDlg::mouseReleaseEvent(QMouseEvent*) { dragFrom_.reset(); }

void CZT8A00_ISPDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(kAboutMenuText, this, &CZT8A00_ISPDlg::showAbout);
    menu.exec(event->globalPos());
}

void CZT8A00_ISPDlg::showAbout() { boxes_->about(kAboutTitle, versionText_ + "\n" + kAboutSecondLine); }

bool CZT8A00_ISPDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this) return false;
    switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (start_->isEnabled()) OnBnClickedStart();
            return true;
        case Qt::Key_Escape:
        case Qt::Key_Space:
            return true;
        default:
            return false;
    }
}

void CZT8A00_ISPDlg::message(const QString& text, const QString& caption, int icon) {
    boxes_->message(text, caption, icon == 2 ? Boxes::Icon::Error : icon == 1 ? Boxes::Icon::Information : Boxes::Icon::None);
}

}  // namespace isp::window
