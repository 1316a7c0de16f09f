// The engine's notifications as Qt signals. The engine calls notify() on its
// worker thread; the window connects:
//   log, stage, progress   with Qt::BlockingQueuedConnection: the handler
//                          runs on the UI thread while the worker waits, as
//                          the engine expects of these notifications;
//   done                   with Qt::QueuedConnection: handled after the
//                          worker has finished with the job;
//   engineText             the engine's failure texts (queued), which the
//                          window keeps in its log; they are printed on
//                          standard output at once, from the worker.
// A WM_ISP_ERROR number has no use in the window and is dropped.
#pragma once

#include <QObject>
#include <QString>

#include "core/engine/EngineListener.h"

namespace isp::window {

class EngineBridge : public QObject, public EngineListener {
    Q_OBJECT
public:
    using QObject::QObject;

    void notify(const EngineNotification& n) override;
    void reportText(std::string_view text) override;

signals:
    void log(const QString& text);
    void stage(int value);
    void progress(int value);
    void done(bool succeeded);
    void engineText(const QString& text);
};

}  // namespace isp::window
