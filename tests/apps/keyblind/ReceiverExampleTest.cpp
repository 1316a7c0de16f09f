// The receiver in docs/keyblind.md is what third parties copy: it is built
// from the document as it stands and must get keyblind's messages.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/BackgroundProcess.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/X11TestClient.h"
#include "tests/support/XvfbServer.h"

namespace isp::test {
namespace {

// The code block that follows "<!-- example: receiver.c -->".
std::string receiverSource() {
    std::ifstream in(std::string(ISPTOOL_SOURCE_DIR) + "/docs/keyblind.md");
    std::string line, code;
    while (std::getline(in, line) && line != "<!-- example: receiver.c -->") {
    }
    if (!std::getline(in, line) || line != "```c") return "";
    while (std::getline(in, line) && line != "```") code += line + "\n";
    return code;
}

TEST(KeyblindReceiverExample, TheDocumentedReceiverGetsLeftAndRight) {
    std::string source = receiverSource();
    ASSERT_FALSE(source.empty()) << "no receiver.c example in docs/keyblind.md";
    auto cc = findOnPath("cc");
    ASSERT_TRUE(cc) << "no C compiler";
    TempDir dir;
    writeFile(dir / "receiver.c", source);
    ProgramRun build = RunProgram(*cc, {(dir / "receiver.c").string(), "-o", (dir / "receiver").string(), "-lX11"});
    ASSERT_EQ(build.exitCode, 0) << build.err;

    XvfbServer server;
    X11TestClient client(server.name());
    std::vector<std::pair<std::string, std::string>> env{{"DISPLAY", server.name()}, {"WAYLAND_DISPLAY", ""}};
    BackgroundProcess keyblind(builtProgram("keyblind"), {}, env);
    BackgroundProcess receiver(dir / "receiver", {}, env);
    // Both windows shown: keyblind's comes after its grabs, the receiver's
    // after its name.
    ASSERT_TRUE(client.waitUntil([&] {
        int seen = 0;
        for (Window w : client.mappedTopLevels()) {
            auto name = client.textProperty(w, "_NET_WM_NAME");
            seen += name == "Keyblind" || name == "CustomKeyDlg";
        }
        return seen == 2;
    })) << keyblind.output();

    client.tap("Super_L");
    client.tap("Super_R");
    // The receiver's output is a file; look at it until the lines are there.
    std::string expected = "left Super key\nleft Super key\nright Super key\nright Super key\n";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (receiver.output().size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(receiver.output(), expected);
}

}  // namespace
}  // namespace isp::test
