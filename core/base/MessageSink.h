// Where the core sends the few messages a user must see (the texts the
// window shows in message boxes), the one question it asks, and remarks that
// need no answer. The window implements it with boxes, the command-line tool
// with stderr and a terminal prompt; tests record what was said.
#pragma once

#include <mutex>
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

// Keeps what is said until the sink that shows it exists, then passes the
// kept messages and notes on in the order they came and forwards everything
// said later. For work begun before its program can show anything (a
// product read while the window system starts). A question cannot wait for
// its answer: one asked while nothing is attached is answered No and is
// passed on as a message, so that it is still seen. attach() once; may be
// called from any thread, as may the rest.
class HeldMessageSink final : public MessageSink {
public:
    void showMessage(std::string_view text, std::string_view caption) override {
        if (MessageSink* target = held({std::string(text), std::string(caption), Kind::Message})) {
            target->showMessage(text, caption);
        }
    }
    bool askYesNo(std::string_view text, std::string_view caption) override {
        MessageSink* target = held({std::string(text), std::string(caption), Kind::Message});
        return target ? target->askYesNo(text, caption) : false;
    }
    void note(std::string_view text) override {
        if (MessageSink* target = held({std::string(text), {}, Kind::Note})) target->note(text);
    }

    // Passes on what was kept, then forwards. `target` must outlive this sink.
    void attach(MessageSink& target) {
        for (;;) {
            std::vector<Kept> kept;
            {
                std::lock_guard lock(mutex_);
                if (kept_.empty()) {
                    target_ = &target;
                    return;
                }
                kept.swap(kept_);
            }
            // Unlocked, so a message said meanwhile is kept, not lost or
            // passed on ahead of these.
            for (const Kept& k : kept) {
                if (k.kind == Kind::Note) {
                    target.note(k.text);
                } else {
                    target.showMessage(k.text, k.caption);
                }
            }
        }
    }

private:
    enum class Kind { Message, Note };
    struct Kept {
        std::string text;
        std::string caption;
        Kind kind;
    };
    // The attached sink, or null after keeping `k`.
    MessageSink* held(Kept k) {
        std::lock_guard lock(mutex_);
        if (target_) return target_;
        kept_.push_back(std::move(k));
        return nullptr;
    }

    std::mutex mutex_;
    MessageSink* target_ = nullptr;
    std::vector<Kept> kept_;
};

}  // namespace isp
