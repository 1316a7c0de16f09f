// Where the core sends the few messages a user must see (the texts the
// window shows in message boxes), the one question it asks, and remarks that
// need no answer. The window implements it with boxes, the command-line tool
// with stderr and a terminal prompt; tests record what was said.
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
    // A remark that asks for nothing and is no reason for a box: a value
    // that could not be saved, a lock that could not be taken, a part of a
    // product that is skipped while the program goes on without it. A window
    // may log it; the command-line tool prints it. Dropped unless overridden.
    virtual void note(std::string_view text) { (void)text; }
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
    void note(std::string_view text) override { notes.emplace_back(text); }
    void setAnswer(bool answer) { answer_ = answer; }
    std::vector<Entry> entries;
    std::vector<std::string> notes;

private:
    bool answer_;
};

}  // namespace isp
