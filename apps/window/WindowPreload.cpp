#include "apps/window/WindowPreload.h"

#include <QFontDatabase>

#include "apps/window/CZT8A00_ISPDlg.h"
#include "core/base/SharedLibrary.h"
#include "core/image/FirmwareImage.h"
#include "core/product/DeviceVersionStore.h"
#include "core/session/EmbeddedProduct.h"

namespace isp::window {

namespace {

// Reads the font configuration (its files and caches) into fontconfig's
// process-wide state, where Qt finds it ready when it asks for fonts. Qt
// links fontconfig, so this only looks up a library already loaded; without
// it (a Qt built without fontconfig) there is nothing to prepare.
void prepareFontConfiguration() {
    SharedLibrary fontconfig("libfontconfig.so.1");
    int (*init)() = nullptr;
    if (fontconfig.bind(init, "FcInit")) (void)init();
}

}  // namespace

WindowPreload::Product::Product() = default;
WindowPreload::Product::Product(Product&&) noexcept = default;
WindowPreload::Product& WindowPreload::Product::operator=(Product&&) noexcept = default;
WindowPreload::Product::~Product() = default;

WindowPreload::WindowPreload(Source source) : source_(std::move(source)) {
    thread_ = std::thread([this] { run(); });
}

WindowPreload::~WindowPreload() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

WindowPreload::Skin WindowPreload::loadSkin(const config::UiSettings::SkinImages& files) {
    const std::filesystem::path* paths[6] = {&files.background,    &files.start, &files.startMouseOver,
                                             &files.startDisabled, &files.exit,  &files.exitMouseOver};
    Skin skin;
    for (std::size_t i = 0; i < skin.size(); ++i) skin[i].Load(*paths[i]);
    return skin;
}

void WindowPreload::applicationReady() {
    {
        std::lock_guard lock(mutex_);
        applicationReady_ = true;
    }
    changed_.notify_all();
}

WindowPreload::Product WindowPreload::takeProduct() {
    waitFor(Stage::ProductRead);
    return std::move(product_);
}

void WindowPreload::waitForFonts() { waitFor(Stage::FontsRead); }

std::optional<WindowPreload::DecodedSkin> WindowPreload::takeSkin() {
    waitFor(Stage::SkinRead);
    return std::move(skin_);
}

void WindowPreload::setStage(Stage stage) {
    {
        std::lock_guard lock(mutex_);
        stage_ = stage;
    }
    changed_.notify_all();
}

void WindowPreload::waitFor(Stage stage) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stage_ >= stage; });
}

void WindowPreload::run() {
    readProduct();
    // From here on the window may take the product: this thread keeps to
    // its own copy of the skin's file names.
    setStage(Stage::ProductRead);
    prepareFontConfiguration();
    {
        // The font list and the skin need the application's font database
        // and image readers.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return applicationReady_ || stopping_; });
        if (!applicationReady_) {
            stage_ = Stage::SkinRead;
            changed_.notify_all();
            return;
        }
    }
    (void)QFontDatabase::families();
    setStage(Stage::FontsRead);
    if (skinFiles_) {
        DecodedSkin decoded{loadSkin(*skinFiles_), {}};
        decoded.background =
            decoded.images[0].Stretched(QSize(CZT8A00_ISPDlg::kWidth, CZT8A00_ISPDlg::kHeight));
        std::lock_guard lock(mutex_);
        skin_ = std::move(decoded);
    }
    setStage(Stage::SkinRead);
}

void WindowPreload::readProduct() {
    product_.messages = std::make_unique<HeldMessageSink>();
    // Small pages: the product's firmware fills only part of the image, and
    // finding a huge page can keep the kernel busy while Qt starts.
    product_.image = std::make_unique<FirmwareImage>(FirmwareImage::Pages::Small);
    const bool given = source_.items.has_value();
    Result<config::EmbeddedItems> items = given                         ? Result<config::EmbeddedItems>(std::move(*source_.items))
                                          : source_.programFile.empty() ? config::EmbeddedItems::readSelf()
                                                                        : config::EmbeddedItems::readFile(source_.programFile);
    source_.items.reset();
    if (items) {
        config::DeviceVersionStore store = source_.deviceVersionFile.empty()
                                               ? config::DeviceVersionStore::forThisProgram()
                                               : config::DeviceVersionStore(source_.deviceVersionFile);
        product_.product = session::EmbeddedProduct::open(*items, *product_.image, *product_.messages,
                                                          std::move(store), source_.tempRoot);
    } else {
        product_.product = std::unexpected(items.error());
    }
    product_.noProduct = !product_.product && product_.product.error().code == ErrorCode::NotFound;
    if (product_.noProduct && items) {
        // A product whose firmware its chip cannot take: the window is the
        // bench tool, and says why the product's firmware is not offered.
        product_.messages->note(product_.product.error().message +
                                ": working as the plain program; choose a chip and a firmware with Load File");
        // As the plain program starts: without the chip the product named.
        product_.image = std::make_unique<FirmwareImage>(FirmwareImage::Pages::Small);
    }
    if (product_.product) skinFiles_ = (*product_.product)->ui().skin;
}

}  // namespace isp::window
