// Signals turned into Qt events: SIGTERM, SIGINT and SIGHUP (end the window,
// which removes the unpacked settings on the way out), and, for a simulated
// device, SIGUSR1 and SIGUSR2 (pull its cable, put it back). The signals are
// blocked in every thread (call block() before any thread starts) and read
// from a signalfd on the event loop, so no handler runs inside arbitrary
// code.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace isp::window {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Blocks the signals in the calling thread; threads started later inherit
    // that. Also ignores SIGPIPE in the whole process: the run log's lines go
    // to stdout, and a reader of it that went away must not end the window
    // in the middle of an update (the write fails instead).
    static void block();

    QuitSignals();
    ~QuitSignals() override;
    bool ok() const { return fd_ >= 0; }

signals:
    void quitRequested();
    void unplugRequested();
    void plugRequested();

private:
    void readSignals();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace isp::window
