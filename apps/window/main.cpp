// isptool: a product's updater window. It takes no command-line options:
// the items embedded in the program file (isptool-pack) decide everything.
// Outside inputs: ISPTOOL_SIMULATE=MODEL[:key=value,...] runs it against the
// simulated device (SIGUSR1 then pulls the device's cable, SIGUSR2 puts it
// back), ISPTOOL_TRACE=FILE records every transfer.
#include <QApplication>
#include <QWidget>
#include <cstdlib>

#include "apps/common/Backends.h"
#include "apps/window/CZT8A00_ISPDlg.h"
#include "apps/window/QuitSignals.h"
#include "apps/window/WindowPreload.h"

int main(int argc, char** argv) {
    // Before Qt starts any thread: every thread then leaves these signals to the signalfd.
    isp::window::QuitSignals::block();
    // The product is read while Qt starts. Kept only by the window, so that
    // it ends before the application does.
    isp::window::WindowOptions options;
    options.preload = std::make_shared<isp::window::WindowPreload>(isp::window::WindowPreload::Source{});
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    if (const char* simulate = std::getenv("ISPTOOL_SIMULATE")) options.simulate = simulate;
    if (const char* trace = std::getenv("ISPTOOL_TRACE")) options.tracePath = trace;

    isp::window::QuitSignals quitSignals;
    // A box the start-up shows (an error, the mains-power question) waits in
    // an event loop of its own: a quit signal then closes it as Cancel would,
    // and the window ends as soon as it is built.
    bool quitDuringStart = false;
    const QMetaObject::Connection duringStart =
        QObject::connect(&quitSignals, &isp::window::QuitSignals::quitRequested, &app, [&quitDuringStart] {
            quitDuringStart = true;
            if (QWidget* box = QApplication::activeModalWidget()) box->close();
        });
    isp::window::CZT8A00_ISPDlg dialog(std::move(options));
    QObject::disconnect(duringStart);
    if (quitDuringStart) dialog.requestQuit();
    if (dialog.ended()) return dialog.exitCode();
    QObject::connect(&dialog, &isp::window::CZT8A00_ISPDlg::finished, &app, [&app](int code) { app.exit(code); });
    QObject::connect(&quitSignals, &isp::window::QuitSignals::quitRequested, &dialog,
                     &isp::window::CZT8A00_ISPDlg::requestQuit);
    QObject::connect(&quitSignals, &isp::window::QuitSignals::unplugRequested, &dialog, [&dialog] {
        if (dialog.backend()) isp::apps::plugSimulatedDevices(*dialog.backend(), false);
    });
    QObject::connect(&quitSignals, &isp::window::QuitSignals::plugRequested, &dialog, [&dialog] {
        if (dialog.backend()) isp::apps::plugSimulatedDevices(*dialog.backend(), true);
    });
    dialog.show();
    return app.exec();
}
