// Where the core's messages go in the window: boxes for the texts a user
// must see and the X'tal question, asked on the UI thread also when the
// worker asks (the worker waits for the answer), and the log for remarks.
#pragma once

#include <QObject>
#include <functional>

#include "core/base/MessageSink.h"

namespace isp::window {

class Boxes;

class WindowSink final : public MessageSink {
public:
    // `ui` lives on the UI thread; `note` receives remarks on any thread.
    WindowSink(QObject& ui, Boxes& boxes, std::function<void(std::string_view)> note)
        : ui_(ui), boxes_(boxes), note_(std::move(note)) {}

    void showMessage(std::string_view text, std::string_view caption) override;
    bool askYesNo(std::string_view text, std::string_view caption) override;
    void note(std::string_view text) override;

private:
    void onUiThread(const std::function<void()>& f);

    QObject& ui_;
    Boxes& boxes_;
    std::function<void(std::string_view)> note_;
};

}  // namespace isp::window
