// The search for the receiving window, on its own: which windows it finds
// and which it must not take for the target.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "apps/keyblind/KeyForwarder.h"
#include "apps/keyblind/KeyblindMessage.h"
#include "apps/keyblind/WindowFinder.h"
#include "apps/keyblind/XErrorTrap.h"
#include "tests/support/X11TestClient.h"
#include "tests/support/XvfbServer.h"

namespace isp::test {
namespace {

using keyblind::WindowFinder;

class WindowFinderTest : public ::testing::Test {
protected:
    void SetUp() override { keyblind::installErrorHandlers(); }
    XvfbServer server_;
    X11TestClient client_{server_.name()};
    // The finder on a connection of its own, as keyblind has.
    Display* finderDisplay_ = XOpenDisplay(server_.name().c_str());
    ~WindowFinderTest() override { XCloseDisplay(finderDisplay_); }

    std::optional<Window> find() {
        return WindowFinder(finderDisplay_).find(DefaultRootWindow(finderDisplay_), keyblind::kTargetTitle);
    }
    // Nests `window` `depth` frames deep below the root.
    void frame(Window window, int depth) {
        Window parent = client_.root();
        for (int i = 0; i < depth; ++i) parent = client_.createWindow("", "both", parent, 1, 1);
        XReparentWindow(client_.display(), window, parent, 0, 0);
        XSync(client_.display(), False);
    }
};

struct TitleCase {
    const char* name;
    const char* title;
    const char* property;  // where the title is stored
    int frames;            // frames between the root and the window
    bool found;
};

class WindowFinderCases : public WindowFinderTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(WindowFinderCases, FindsExactlyTheTitledWindow) {
    const TitleCase& c = GetParam();
    client_.createWindow("Some editor");
    Window window = client_.createWindow(c.title, c.property);
    if (c.frames > 0) frame(window, c.frames);
    client_.createWindow("Another one");

    auto found = find();
    if (c.found) {
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, window);
    } else {
        EXPECT_FALSE(found);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Titles, WindowFinderCases,
    ::testing::Values(TitleCase{"NetWmName", "CustomKeyDlg", "_NET_WM_NAME", 0, true},
                      TitleCase{"WmNameOnly", "CustomKeyDlg", "WM_NAME", 0, true},
                      TitleCase{"InAFrame", "CustomKeyDlg", "WM_NAME", 1, true},
                      TitleCase{"ThreeFramesDeep", "CustomKeyDlg", "_NET_WM_NAME", 3, true},
                      TitleCase{"FourFramesDeep", "CustomKeyDlg", "_NET_WM_NAME", 4, false},
                      TitleCase{"LongerTitle", "CustomKeyDlg2", "both", 0, false},
                      TitleCase{"PrefixOnly", "CustomKeyDl", "both", 0, false},
                      TitleCase{"OtherCase", "customkeydlg", "both", 0, false},
                      TitleCase{"NoTitle", "", "both", 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowFinderTest, EitherTitlePropertyMatches) {
    // A program may update one of the two names only.
    Window window = client_.createWindow("CustomKeyDlg", "WM_NAME");
    std::string other = "Old name";
    XChangeProperty(client_.display(), window, client_.atom("_NET_WM_NAME"), client_.atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(other.data()), static_cast<int>(other.size()));
    XSync(client_.display(), False);
    auto found = find();
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, window);
}

TEST_F(WindowFinderTest, AClientTheWindowManagerListsIsFoundAtAnyDepth) {
    // Deeper than the search goes by itself, but on the window manager's list.
    Window window = client_.createWindow("CustomKeyDlg");
    frame(window, WindowFinder::kFrameDepth + 2);
    EXPECT_FALSE(find());
    Window other = client_.createWindow("Listed too");
    long list[] = {static_cast<long>(other), static_cast<long>(window)};
    XChangeProperty(client_.display(), client_.root(), client_.atom("_NET_CLIENT_LIST"), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(list), 2);
    XSync(client_.display(), False);
    auto found = find();
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, window);
}

TEST_F(WindowFinderTest, AWindowThatVanishesDuringTheSearchIsSkipped) {
    // Many windows that vanish while the finder walks them: the search must
    // neither stop nor fail, and still finds the target.
    Window target = client_.createWindow("CustomKeyDlg");
    std::vector<Window> doomed;
    for (int i = 0; i < 50; ++i) doomed.push_back(client_.createWindow("Temporary"));
    for (Window w : doomed) XDestroyWindow(client_.display(), w);
    XFlush(client_.display());
    auto found = find();
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, target);
}

TEST_F(WindowFinderTest, TheMessageCarriesTheContract) {
    Window target = client_.createWindow("CustomKeyDlg");
    keyblind::KeyForwarder forwarder(finderDisplay_, DefaultRootWindow(finderDisplay_));
    auto sentTo = forwarder.forward(keyblind::kRightSuperKey);
    ASSERT_TRUE(sentTo);
    EXPECT_EQ(*sentTo, target);
    ASSERT_TRUE(client_.waitUntil([&] { return !client_.messages().empty(); }));
    const ReceivedMessage& m = client_.messages().front();
    EXPECT_EQ(m.window, target);
    EXPECT_EQ(m.type, client_.atom("KEYBLIND_MESSAGE"));
    EXPECT_EQ(m.format, 32);
    EXPECT_EQ(m.data[0], 5689);
    EXPECT_EQ(m.data[1], 0x5C);
    EXPECT_EQ(m.data[2], 0);
}

}  // namespace
}  // namespace isp::test
