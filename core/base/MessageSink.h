// Where the core sends the few messages a user must see (the texts the
// window shows in message boxes) and the one question it asks. The window
// implements it with boxes, the command-line tool with stderr and a terminal
// prompt; tests record what was said.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace isp {

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // A message with an OK button. `caption` is the box title ("Error", or
    // the application title).
    virtual void showMessage(std::string_view text, std::string_view caption) = 0;
    // A Yes/No question; true for Yes.
    virtual bool askYesNo(std::string_view text, std::string_view caption) = 0;
};

// Keeps what was said; answers questions with a fixed value. For tests and
// for callers that decide later what to show.
class RecordingMessageSink final : public MessageSink {
public:
    struct Entry {
        std::string text;
        std::string caption;
        bool question = false;
    };
    explicit RecordingMessageSink(bool answer = false) : answer_(answer) {}
    void showMessage(std::string_view text, std::string_view caption) override {
        entries.push_back({std::string(text), std::string(caption), false});
    }
    bool askYesNo(std::string_view text, std::string_view caption) override {
        entries.push_back({std::string(text), std::string(caption), true});
        return answer_;
    }
    void setAnswer(bool answer) { answer_ = answer; }
    std::vector<Entry> entries;

private:
    bool answer_;
};

}  // namespace isp
