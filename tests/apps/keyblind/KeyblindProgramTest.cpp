// keyblind as an operator's station runs it: real key events through XTest
// on a private Xvfb, with the test as both the receiving program and the
// program that has the focus.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <algorithm>
#include <chrono>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/BackgroundProcess.h"
#include "tests/support/RunProgram.h"
#include "tests/support/X11TestClient.h"
#include "tests/support/XvfbServer.h"

namespace isp::test {
namespace {

// keyblind running on a private Xvfb, next to a test client that types
// through XTest and owns the windows keys and messages go to.
class KeyblindFixture : public ::testing::Test {
protected:
    XvfbServer server_;
    X11TestClient client_{server_.name()};
    std::unique_ptr<BackgroundProcess> keyblind_;
    Window keyblindWindow_ = 0;

    // Starts keyblind and returns once its window is mapped (its grabs come
    // before) and has taken the focus, which it does on a display without a
    // window manager. Test windows made afterwards can then take the focus
    // without keyblind taking it back.
    void startKeyblind() {
        keyblind_ = std::make_unique<BackgroundProcess>(builtProgram("keyblind"), std::vector<std::string>{},
                                                        std::vector<std::pair<std::string, std::string>>{
                                                            {"DISPLAY", server_.name()}, {"WAYLAND_DISPLAY", ""}});
        long pid = keyblind_->pid();
        bool mapped = client_.waitUntil([&] {
            for (Window w : client_.mappedTopLevels()) {
                auto pids = client_.longProperty(w, "_NET_WM_PID");
                if (pids.size() == 1 && pids[0] == pid && client_.textProperty(w, "_NET_WM_NAME") == "Keyblind") {
                    keyblindWindow_ = w;
                    return true;
                }
            }
            return false;
        });
        ASSERT_TRUE(mapped) << "keyblind's window never appeared; it said: " << keyblind_->output();
        client_.watchFocus(keyblindWindow_);
        ASSERT_TRUE(client_.waitUntil([&] { return client_.focusedWindow() == keyblindWindow_; }))
            << "keyblind's window never took the focus";
    }

    // A window that gets the focus, titled `title` (none when empty).
    Window focusedWindow(const std::string& title) {
        Window w = client_.createWindow(title);
        client_.focus(w);
        return w;
    }

    // data.l[1] of every message received so far.
    std::vector<long> forwardedKeys() const {
        std::vector<long> out;
        for (const ReceivedMessage& m : client_.messages()) out.push_back(m.data[1]);
        return out;
    }

    bool waitForMessages(std::size_t count) {
        return client_.waitUntil([&] { return client_.messages().size() >= count; });
    }

    // Taps `keysymName` and waits until the focused window got both its
    // events. The server delivers in order, so every key sent before has by
    // then either reached the test client or gone elsewhere for good.
    bool marker(const char* keysymName = "F5") {
        unsigned code = client_.keycode(keysymName);
        client_.tap(keysymName);
        return client_.waitUntil([&] {
            int seen = 0;
            for (const ReceivedKey& k : client_.keys()) seen += k.keycode == code;
            return seen >= 2;
        });
    }

    // Right-clicks keyblind's window and returns its menu once it shows.
    Window openMenu() {
        std::size_t before = client_.mappedTopLevels().size();
        client_.movePointer(1, 1);
        client_.button(3, true);
        client_.button(3, false);
        if (!client_.waitUntil([&] { return client_.mappedTopLevels().size() > before; })) return 0;
        return client_.mappedTopLevels().back();
    }

    // Clicks the menu's last entry, "About", and returns the About box once
    // it shows. Plain clicks on the menu's own window: they reach it whether
    // or not its pointer grab is in place yet.
    Window chooseAbout(Window menu) {
        XWindowAttributes m{};
        if (!XGetWindowAttributes(client_.display(), menu, &m)) return 0;
        client_.movePointer(m.x + m.width / 2, m.y + m.height - 8);
        client_.button(1, true);
        client_.button(1, false);
        Window about = 0;
        client_.waitUntil([&] {
            for (Window w : client_.mappedTopLevels()) {
                if (client_.textProperty(w, "_NET_WM_NAME") == "关于 Keyblind") about = w;
            }
            return about != 0;
        });
        return about;
    }

    void sendCloseRequest(Window window) {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = window;
        close.xclient.message_type = client_.atom("WM_PROTOCOLS");
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(client_.atom("WM_DELETE_WINDOW"));
        XSendEvent(client_.display(), window, False, NoEventMask, &close);
        XFlush(client_.display());
    }

    bool waitUnmapped(Window window) {
        return client_.waitUntil([&] {
            return std::ranges::find(client_.unmappedTopLevels(), window) != client_.unmappedTopLevels().end();
        });
    }

    // Returns once keyblind has handled every event sent before: it opens
    // its menu and About box only in turn, and the test closes them again.
    bool keyblindBarrier() {
        Window menu = openMenu();
        if (menu == 0) return false;
        Window about = chooseAbout(menu);
        if (about == 0) return false;
        sendCloseRequest(about);
        return waitUnmapped(about);
    }

    // The key events the test client's windows got, as keycodes, press or release.
    std::vector<std::pair<unsigned, bool>> receivedKeys() const {
        std::vector<std::pair<unsigned, bool>> out;
        for (const ReceivedKey& k : client_.keys()) out.emplace_back(k.keycode, k.press);
        return out;
    }
};

using std::chrono::seconds;
using Keys = std::vector<std::pair<unsigned, bool>>;

constexpr long kLeft = 0x5B;
constexpr long kRight = 0x5C;

class KeyblindTest : public KeyblindFixture {};

TEST_F(KeyblindTest, EveryEventOfBothSuperKeysIsForwardedAndReachesNoWindow) {
    startKeyblind();
    Window target = focusedWindow("CustomKeyDlg");

    client_.tap("Super_L");
    client_.tap("Super_R");
    ASSERT_TRUE(waitForMessages(4));
    ASSERT_TRUE(marker());

    // Press and release each give one message; the right key's two come
    // after the left key's, so nothing else slipped in between.
    EXPECT_EQ(forwardedKeys(), (std::vector<long>{kLeft, kLeft, kRight, kRight}));
    for (const ReceivedMessage& m : client_.messages()) {
        EXPECT_EQ(m.window, target);
        EXPECT_EQ(m.type, client_.atom("KEYBLIND_MESSAGE"));
        EXPECT_EQ(m.format, 32);
        EXPECT_EQ(m.data[0], 5689);
        EXPECT_EQ(m.data[2], 0);
    }
    // The focused window saw the marker only.
    unsigned f5 = client_.keycode("F5");
    EXPECT_EQ(receivedKeys(), (Keys{{f5, true}, {f5, false}}));
}

TEST_F(KeyblindTest, ASuperCombinationReachesNoWindowWhileTheKeyAloneDoes) {
    startKeyblind();
    focusedWindow("CustomKeyDlg");
    unsigned e = client_.keycode("e");

    client_.key("Super_L", true);
    client_.tap("e");
    client_.key("Super_L", false);
    client_.tap("e");
    ASSERT_TRUE(client_.waitUntil([&] { return client_.keys().size() >= 2; }));
    ASSERT_TRUE(marker());

    EXPECT_EQ(receivedKeys(), (Keys{{e, true}, {e, false}, {client_.keycode("F5"), true}, {client_.keycode("F5"), false}}));
    // The E typed with Super posted nothing of its own.
    ASSERT_TRUE(waitForMessages(2));
    client_.tap("Super_R");
    ASSERT_TRUE(waitForMessages(4));
    EXPECT_EQ(forwardedKeys(), (std::vector<long>{kLeft, kLeft, kRight, kRight}));
}

TEST_F(KeyblindTest, TheMenuKeyPassesAndPostsNothing) {
    startKeyblind();
    focusedWindow("CustomKeyDlg");
    unsigned menu = client_.keycode("Menu");
    ASSERT_NE(menu, 0u);

    client_.tap("Menu");
    ASSERT_TRUE(client_.waitUntil([&] { return client_.keys().size() >= 2; }));
    EXPECT_EQ(receivedKeys(), (Keys{{menu, true}, {menu, false}}));

    // keyblind handles events in order: had the menu key posted anything, it
    // would come before the right Super key's messages.
    client_.tap("Super_R");
    ASSERT_TRUE(waitForMessages(2));
    ASSERT_TRUE(marker());
    EXPECT_EQ(forwardedKeys(), (std::vector<long>{kRight, kRight}));
}

TEST_F(KeyblindTest, WithoutTheTargetSuperIsStillSwallowedAndNothingWaitsForIt) {
    startKeyblind();
    focusedWindow("Notepad");

    client_.tap("Super_L");
    ASSERT_TRUE(marker());
    unsigned f5 = client_.keycode("F5");
    EXPECT_EQ(receivedKeys(), (Keys{{f5, true}, {f5, false}}));

    // A target that shows up later gets only what happens from then on.
    ASSERT_TRUE(keyblindBarrier());
    client_.createWindow("CustomKeyDlg");
    client_.tap("Super_R");
    ASSERT_TRUE(waitForMessages(2));
    ASSERT_TRUE(marker("F6"));
    EXPECT_EQ(forwardedKeys(), (std::vector<long>{kRight, kRight}));
}

TEST_F(KeyblindTest, AKeyThatBecomesSuperIsBlockedAfterTheKeyboardMapChanges) {
    startKeyblind();
    focusedWindow("CustomKeyDlg");
    // The F9 key now produces Super_R, as a changed layout may make it.
    unsigned f9 = client_.keycode("F9");
    KeySym superR = XStringToKeysym("Super_R");
    XChangeKeyboardMapping(client_.display(), static_cast<int>(f9), 1, &superR, 1);
    XSync(client_.display(), False);
    ASSERT_TRUE(keyblindBarrier());

    client_.keycodeEvent(f9, true);
    client_.keycodeEvent(f9, false);
    ASSERT_TRUE(waitForMessages(2));
    ASSERT_TRUE(marker());
    EXPECT_EQ(forwardedKeys(), (std::vector<long>{kRight, kRight}));
    unsigned f5 = client_.keycode("F5");
    EXPECT_EQ(receivedKeys(), (Keys{{f5, true}, {f5, false}}));
}

TEST_F(KeyblindTest, TheTargetIsFoundInsideAWindowManagersFrame) {
    startKeyblind();
    focusedWindow("Notepad");
    // What a reparenting window manager does: the client window moves into
    // a frame without a title, a level or two below the root.
    Window frame = client_.createWindow("");
    Window inner = client_.createWindow("", "both", frame, 2, 20);
    Window target = client_.createWindow("CustomKeyDlg", "WM_NAME");
    XReparentWindow(client_.display(), target, inner, 0, 0);
    XSync(client_.display(), False);

    client_.tap("Super_L");
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_EQ(client_.messages()[0].window, target);
    EXPECT_EQ(forwardedKeys(), (std::vector<long>{kLeft, kLeft}));
}

TEST_F(KeyblindTest, ItsWindowIsTwoByTwoAtTheOriginWithoutTaskbarOrPagerEntry) {
    startKeyblind();
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(client_.display(), keyblindWindow_, &a));
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.width, 2);
    EXPECT_EQ(a.height, 2);

    auto state = client_.longProperty(keyblindWindow_, "_NET_WM_STATE");
    auto has = [&](const std::vector<long>& atoms, const char* name) {
        return std::ranges::find(atoms, static_cast<long>(client_.atom(name))) != atoms.end();
    };
    EXPECT_TRUE(has(state, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(has(state, "_NET_WM_STATE_SKIP_PAGER"));
    EXPECT_TRUE(has(client_.longProperty(keyblindWindow_, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_UTILITY"));
    EXPECT_TRUE(has(client_.longProperty(keyblindWindow_, "WM_PROTOCOLS"), "WM_DELETE_WINDOW"));
}

TEST_F(KeyblindTest, ASuperKeyAnotherProgramGrabsIsNamedAndTheOtherStaysBlocked) {
    // The test takes Super_L first, as a desktop's launcher might.
    XGrabKey(client_.display(), client_.keycode("Super_L"), AnyModifier, client_.root(), False, GrabModeAsync,
             GrabModeAsync);
    XSync(client_.display(), False);
    startKeyblind();
    focusedWindow("CustomKeyDlg");

    client_.tap("Super_R");
    ASSERT_TRUE(waitForMessages(2));
    ASSERT_TRUE(marker());
    EXPECT_EQ(forwardedKeys(), (std::vector<long>{kRight, kRight}));

    // Super_L went to its grabber (the test, at the root), not to keyblind.
    client_.tap("Super_L");
    unsigned superL = client_.keycode("Super_L");
    ASSERT_TRUE(client_.waitUntil([&] {
        return std::ranges::count_if(client_.keys(), [&](const ReceivedKey& k) { return k.keycode == superL; }) == 2;
    }));
    client_.tap("Super_R");
    ASSERT_TRUE(waitForMessages(4));
    EXPECT_EQ(forwardedKeys(), (std::vector<long>{kRight, kRight, kRight, kRight}));

    keyblind_->signal(SIGTERM);
    auto end = keyblind_->waitForEnd(seconds(20));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exitCode, 0);
    std::string said = keyblind_->output();
    EXPECT_NE(said.find("Super_L"), std::string::npos) << said;
    EXPECT_NE(said.find("another program already grabs it"), std::string::npos) << said;
    EXPECT_EQ(said.find("Super_R"), std::string::npos) << said;
}

TEST_F(KeyblindTest, ARightClickOpensTheMenuWhoseAboutEntryOpensTheAboutBox) {
    startKeyblind();
    Window menu = openMenu();
    ASSERT_NE(menu, 0u);
    XWindowAttributes m{};
    ASSERT_TRUE(XGetWindowAttributes(client_.display(), menu, &m));
    EXPECT_TRUE(m.override_redirect);

    Window about = chooseAbout(menu);
    ASSERT_NE(about, 0u);
    EXPECT_TRUE(waitUnmapped(menu));
    Window owner = 0;
    XGetTransientForHint(client_.display(), about, &owner);
    EXPECT_EQ(owner, keyblindWindow_);

    // Enter is its OK; the focus then returns to keyblind's window, where
    // Escape ends the program.
    client_.watchFocus(about);
    ASSERT_TRUE(client_.waitUntil([&] { return client_.focusedWindow() == about; }));
    client_.tap("Return");
    ASSERT_TRUE(waitUnmapped(about));
    ASSERT_TRUE(client_.waitUntil([&] { return client_.focusedWindow() == keyblindWindow_; }));
    EXPECT_FALSE(keyblind_->waitForEnd(std::chrono::milliseconds(0)));
    client_.tap("Escape");
    auto end = keyblind_->waitForEnd(seconds(20));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exitCode, 0);
}

// Each way of ending keyblind, and the Super keys working again afterwards.
enum class Ending { Escape, Enter, CloseRequest, Interrupt, Terminate };

class KeyblindEndingTest : public KeyblindFixture, public ::testing::WithParamInterface<Ending> {};

TEST_P(KeyblindEndingTest, EndsCleanlyAndTheSuperKeysWorkAgain) {
    startKeyblind();
    switch (GetParam()) {
    case Ending::Escape: client_.tap("Escape"); break;
    case Ending::Enter: client_.tap("Return"); break;
    case Ending::CloseRequest: sendCloseRequest(keyblindWindow_); break;
    case Ending::Interrupt: keyblind_->signal(SIGINT); break;
    case Ending::Terminate: keyblind_->signal(SIGTERM); break;
    }
    auto end = keyblind_->waitForEnd(seconds(20));
    ASSERT_TRUE(end) << "keyblind still runs";
    EXPECT_EQ(end->exitCode, 0) << keyblind_->output();
    // A clean end says nothing of its own.
    EXPECT_EQ(keyblind_->output().find("keyblind:"), std::string::npos) << keyblind_->output();

    focusedWindow("CustomKeyDlg");
    unsigned superL = client_.keycode("Super_L");
    client_.tap("Super_L");
    ASSERT_TRUE(marker());
    EXPECT_EQ(receivedKeys().front(), std::make_pair(superL, true));
    EXPECT_TRUE(client_.messages().empty());
}

std::string endingName(const ::testing::TestParamInfo<Ending>& info) {
    static const char* const names[] = {"Escape", "Enter", "CloseRequest", "Interrupt", "Terminate"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Endings, KeyblindEndingTest,
                         ::testing::Values(Ending::Escape, Ending::Enter, Ending::CloseRequest, Ending::Interrupt,
                                           Ending::Terminate),
                         endingName);

}  // namespace
}  // namespace isp::test
