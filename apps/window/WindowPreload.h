// The window's start-up work that needs no widget, done on a thread of its
// own while the UI thread starts Qt and builds the controls, so that the
// first frame waits for the longer of the two rather than their sum.
//
// Started before QApplication exists, it reads the product items from the
// program file, unpacks and reads the settings package and the firmware,
// and sets up the system's font configuration. Once the application exists
// (applicationReady()), it reads the font list, then decodes the skin
// images and stretches the background to the window. The window takes each
// result as it reaches the step that needs it: the product first, the skin
// only when it lays out its buttons, after its fonts are measured.
//
// What the product says while it is read (a firmware list refused, a
// settings package that cannot be used, a firmware its chip cannot take) is
// kept and passed on, in order, to the window's own message sink when the
// window takes the product.
#pragma once

#include <QImage>
#include <array>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "apps/window/SkinImage.h"
#include "core/base/MessageSink.h"
#include "core/base/Result.h"
#include "core/product/EmbeddedItems.h"
#include "core/product/UiSettings.h"

namespace isp {
class FirmwareImage;
}

namespace isp::session {
class EmbeddedProduct;
}

namespace isp::window {

class WindowPreload {
public:
    struct Source {
        std::filesystem::path programFile;  // where the items are; empty: this program's own file
        std::optional<config::EmbeddedItems> items;  // these items, read nowhere
        std::filesystem::path tempRoot;           // where the package is unpacked; empty: $TMPDIR, /tmp
        std::filesystem::path deviceVersionFile;  // empty: beside the program, else the state folder
    };

    // The background and the Start and Exit buttons' faces, in the window's order.
    using Skin = std::array<SkinImage, 6>;
    // The skin the settings name, decoded (a file that does not load leaves
    // its image empty).
    static Skin loadSkin(const config::UiSettings::SkinImages& files);

    struct Product {
        Product();
        Product(Product&&) noexcept;
        Product& operator=(Product&&) noexcept;
        ~Product();

        // Declared before what refers to them, so they are destroyed last.
        std::unique_ptr<HeldMessageSink> messages;  // the product's sink: attach() the window's
        std::unique_ptr<FirmwareImage> image;       // the firmware the product read
        // The product, or why there is none.
        Result<std::unique_ptr<session::EmbeddedProduct>> product;
        // No product to run: the program file carries none, or one whose
        // firmware is too large for its chip (embedded mode is off; a note
        // says why). The bench tool.
        bool noProduct = false;
    };

    // A product's skin, decoded, and its background stretched to the window.
    struct DecodedSkin {
        Skin images;
        QImage background;
    };

    explicit WindowPreload(Source source);
    // Waits for the thread; a product not taken is closed (its unpacked
    // settings folder deleted).
    ~WindowPreload();
    WindowPreload(const WindowPreload&) = delete;
    WindowPreload& operator=(const WindowPreload&) = delete;

    // The QApplication exists: the steps that need Qt may begin. Called
    // again, nothing happens.
    void applicationReady();
    // Waits until the product is read. Once.
    Product takeProduct();
    // Waits until the system's font list has been read (the first font the
    // window makes would otherwise read it on the UI thread).
    void waitForFonts();
    // Waits until the product's skin is decoded; none without a product.
    // Once.
    std::optional<DecodedSkin> takeSkin();

private:
    enum class Stage { Reading, ProductRead, FontsRead, SkinRead };
    void run();
    void readProduct();
    void setStage(Stage stage);
    void waitFor(Stage stage);

    Source source_;
    Product product_;
    // The skin's files, kept apart from the product, which the window takes
    // while they are still being decoded.
    std::optional<config::UiSettings::SkinImages> skinFiles_;
    std::optional<DecodedSkin> skin_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Stage stage_ = Stage::Reading;
    bool applicationReady_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace isp::window
