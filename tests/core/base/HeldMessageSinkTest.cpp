// The sink that keeps what is said until the sink that shows it exists:
// nothing lost, nothing out of order, also while it is being attached.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/MessageSink.h"

namespace isp {
namespace {

// Everything said, as one list: "message:caption:text", "question:...", "note:text".
struct Transcript final : MessageSink {
    void showMessage(std::string_view text, std::string_view caption) override {
        std::lock_guard lock(mutex);
        // The line is stored before onMessage runs, so anything said from inside the callback is
        // listed after the message that caused it.
        said.push_back("message:" + std::string(caption) + ":" + std::string(text));
        if (onMessage) onMessage();
    }
    bool askYesNo(std::string_view text, std::string_view caption) override {
        std::lock_guard lock(mutex);
        said.push_back("question:" + std::string(caption) + ":" + std::string(text));
        // Yes is the opposite of what the held sink answers on its own, so the caller can tell who
        // answered.
        return true;
    }
    void note(std::string_view text) override {
        std::lock_guard lock(mutex);
        said.push_back("note:" + std::string(text));
    }
    // Recursive because onMessage is called with the lock held and may lead to another call into
    // this sink on the same thread.
    std::recursive_mutex mutex;
    std::vector<std::string> said;
    std::function<void()> onMessage;
};

TEST(HeldMessageSink, PassesOnWhatWasKeptInOrderThenForwards) {
    HeldMessageSink held;
    held.showMessage("first", "Error");
    held.note("a remark");
    // Nobody can answer yet: No, and the question is still seen.
    EXPECT_FALSE(held.askYesNo("Continue?", "Tool"));
    held.showMessage("last", "Tool");

    Transcript shown;
    held.attach(shown);
    // The kept question arrives as a plain message, since its caller has already been given No and
    // a second answer would have nowhere to go.
    EXPECT_EQ(shown.said, (std::vector<std::string>{"message:Error:first", "note:a remark", "message:Tool:Continue?",
                                                    "message:Tool:last"}));

    held.note("later");
    EXPECT_TRUE(held.askYesNo("Again?", "Tool")) << "answered by the attached sink";
    EXPECT_EQ(shown.said.back(), "question:Tool:Again?");
    // Four entries were kept and two came after attaching. Six in all means that nothing was
    // passed on twice.
    EXPECT_EQ(shown.said.size(), 6u);
}

TEST(HeldMessageSink, WhatIsSaidWhilePassingOnComesAfterTheKeptMessages) {
    HeldMessageSink held;
    held.showMessage("one", "A");
    held.showMessage("two", "A");
    Transcript shown;
    // Showing the first kept message leads to another being said.
    bool once = true;
    shown.onMessage = [&] {
        // exchange() returns true the first time only. Without it the new message would call the
        // callback again, without end.
        if (std::exchange(once, false)) held.showMessage("said meanwhile", "A");
    };
    held.attach(shown);
    EXPECT_EQ(shown.said, (std::vector<std::string>{"message:A:one", "message:A:two", "message:A:said meanwhile"}));
}

TEST(HeldMessageSink, ThreadsSayingThingsWhileItIsAttachedLoseNothingAndKeepTheirOrder) {
    HeldMessageSink held;
    Transcript shown;
    constexpr int kThreads = 4, kEach = 2000;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kEach; ++i) held.note(std::to_string(t) + " " + std::to_string(i));
        });
    }
    // The threads are released right before attach(), so that their notes overlap with the passing
    // on.
    go = true;
    held.attach(shown);
    // All the threads must have ended before said is read below without its lock.
    for (std::thread& t : threads) t.join();

    ASSERT_EQ(shown.said.size(), static_cast<std::size_t>(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : shown.said) {
        int t = 0, i = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "note:%d %d", &t, &i), 2) << line;
        // next[t] is the number expected next from thread t. Only the order within a thread is
        // checked, as the threads may mix in any way.
        EXPECT_EQ(i, next[t]++) << "thread " << t << " out of order";
    }
}

}  // namespace
}  // namespace isp
