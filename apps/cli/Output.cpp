#include "apps/cli/Output.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace isp::cli::output {

namespace {

std::atomic<Mode> gMode{Mode::Text};
std::mutex gMutex;
JsonArray gMessages;

}  // namespace

void setMode(Mode mode) { gMode = mode; }

Mode mode() { return gMode; }

void line(const JsonObject& object) {
    const std::string text = object.str() + "\n";
    std::lock_guard lock(gMutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void message(std::string_view source, std::string_view text) {
    if (mode() == Mode::JsonEvents) {
        line(JsonObject().add("event", "log").add("source", source).add("text", text));
    } else if (mode() == Mode::JsonResult) {
        std::lock_guard lock(gMutex);
        gMessages.push(text);
    }
}

apps::ExitCode result(std::string_view command, apps::ExitCode code, JsonObject body) {
    JsonObject head;
    head.add("command", command).add("ok", code == apps::kExitOk).add("exit", static_cast<int>(code));
    JsonArray messages;
    {
        std::lock_guard lock(gMutex);
        messages = gMessages;
    }
    const std::string inner = body.str();
    std::string text = head.str();
    // head, then body's members, then the messages.
    text.pop_back();
    if (inner.size() > 2) text += "," + inner.substr(1, inner.size() - 2);
    text += ",\"messages\":" + messages.str() + "}\n";
    std::lock_guard lock(gMutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return code;
}

}  // namespace isp::cli::output
