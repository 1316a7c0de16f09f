/*
 * Turns the core's UTF-8 texts into Qt strings and shows them in boxes on the thread that owns
 * `ui_`, whichever thread asks. Remarks skip that hop and reach the callback on the caller's own
 * thread.
 */
#include "apps/window/WindowSink.h"

#include <QString>
#include <QThread>

#include "apps/window/Boxes.h"

namespace isp::window {

namespace {
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

void WindowSink::onUiThread(const std::function<void()>& f) {
    if (QThread::currentThread() == ui_.thread()) {
        f();
    } else {
        // Blocking keeps the caller's locals, which the lambdas capture by reference, alive until
        // `f` has run. On the UI thread itself this connection would deadlock, hence the direct
        // call above.
        QMetaObject::invokeMethod(&ui_, f, Qt::BlockingQueuedConnection);
    }
}

void WindowSink::showMessage(std::string_view text, std::string_view caption) {
    const QString t = qtext(text);
    const QString c = qtext(caption);
    const Boxes::Icon icon = c == QStringLiteral("Error") ? Boxes::Icon::Error : Boxes::Icon::None;
    onUiThread([&] { boxes_.message(t, c, icon); });
}

bool WindowSink::askYesNo(std::string_view text, std::string_view caption) {
    const QString t = qtext(text);
    const QString c = qtext(caption);
    bool yes = false;
    onUiThread([&] { yes = boxes_.yesNo(t, c); });
    return yes;
}

void WindowSink::note(std::string_view text) {
    if (note_) note_(text);
}

}  // namespace isp::window
