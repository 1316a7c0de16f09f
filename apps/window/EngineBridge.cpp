/*
 * Turns engine notifications into Qt signals, decoding text into QString copies, so a slot that
 * runs later never reads the engine's buffer.
 */
#include "apps/window/EngineBridge.h"

#include <cstdio>

namespace isp::window {

void EngineBridge::notify(const EngineNotification& n) {
    switch (n.kind) {
        case WM_ISP_LOG:
            emit log(QString::fromUtf8(n.text.data(), static_cast<qsizetype>(n.text.size())));
            break;
        case WM_ISP_STAGE:
            emit stage(n.value);
            break;
        case WM_ISP_PROGRESS:
            emit progress(n.value);
            break;
        case WM_ISP_DONE:
            emit done(n.value != 0);
            break;
        case WM_ISP_ERROR:
            break;
    }
}

void EngineBridge::reportText(std::string_view text) {
    // A string_view need not end in a zero byte, so the precision bounds the print: a 5-byte text
    // reads at most 5 bytes.
    std::fprintf(stdout, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
    emit engineText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace isp::window
