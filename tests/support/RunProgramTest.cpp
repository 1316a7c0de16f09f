// The process runner the program tests stand on: arguments arrive as given,
// both outputs and the exit are captured, and nothing blocks.
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

namespace isp::test {
namespace {

// sh -c SCRIPT sh ARGS...: the script sees ARGS as "$@".
ProgramRun shell(const std::string& script, std::vector<std::string> args = {}, const RunOptions& options = {}) {
    args.insert(args.begin(), {"-c", script, "sh"});
    return RunProgram("sh", args, options);
}

TEST(RunProgram, ArgumentsArriveOneByOneWithoutAShell) {
    const ProgramRun r =
        shell("for a in \"$@\"; do printf '[%s]' \"$a\"; done", {"a b", "", "it's", "$HOME", "*", "\"q\""});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "[a b][][it's][$HOME][*][\"q\"]");
}

TEST(RunProgram, CapturesBothOutputsAndTheExit) {
    struct Case {
        const char* name;
        const char* script;
        int exitCode;
        int signal;
        std::string out, err;
    };
    const Case cases[] = {
        {"success", "echo out; echo err >&2", 0, 0, "out\n", "err\n"},
        {"exit code", "printf x; exit 7", 7, 0, "x", ""},
        {"highest exit code", "exit 255", 255, 0, "", ""},
        {"killed", "printf before; kill -TERM $$", -1, 15, "before", ""},
        {"no trailing newline and binary bytes", "printf 'a\\000b'", 0, 0, std::string("a\0b", 3), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = shell(c.script);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.signal, c.signal);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// More than a pipe holds, on both streams at once, interleaved: a runner that
// drains one stream before the other would wait forever.
TEST(RunProgram, LargeOutputOnBothStreamsDoesNotBlock) {
    const ProgramRun r = shell("i=0; while [ $i -lt 10 ]; do head -c 80000 /dev/zero | tr '\\0' o; "
                               "head -c 80000 /dev/zero | tr '\\0' e >&2; i=$((i+1)); done");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string(800000, 'o'));
    EXPECT_EQ(r.err, std::string(800000, 'e'));
}

TEST(RunProgram, StdinIsEmptyUnlessGiven) {
    EXPECT_EQ(shell("cat; echo end").out, "end\n");
    EXPECT_EQ(shell("[ -t 0 ] && echo terminal || echo none").out, "none\n");

    RunOptions fed;
    fed.input = std::string(300000, 'i') + "\n";  // more than a pipe holds
    const ProgramRun r = shell("wc -c", {}, fed);
    EXPECT_EQ(r.out.substr(r.out.find_first_not_of(' ')), "300001\n");

    // A program that stops reading early neither blocks nor ends the test.
    fed.input = std::string(1 << 20, 'x');
    EXPECT_EQ(shell("head -c 1 >/dev/null; exit 3", {}, fed).exitCode, 3);
}

// A closed output fails every write, and a program that does not ignore
// SIGPIPE dies of it, even when the test program ignores it.
TEST(RunProgram, AClosedOutputFailsItsWrites) {
    RunOptions closed;
    closed.closedOut = true;
    const ProgramRun died = shell("echo lost; echo after >&2", {}, closed);
    EXPECT_EQ(died.signal, SIGPIPE);
    EXPECT_EQ(died.err, "");

    struct sigaction ignore {}, before{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    const ProgramRun diesAnyway = shell("echo lost", {}, closed);
    sigaction(SIGPIPE, &before, nullptr);
    EXPECT_EQ(diesAnyway.signal, SIGPIPE) << "the test's SIG_IGN was handed on";

    closed.closedErr = true;
    const ProgramRun survives = shell("trap '' PIPE; echo lost; echo lost >&2; exit 4", {}, closed);
    EXPECT_EQ(survives.exitCode, 4);
    EXPECT_EQ(survives.out + survives.err, "");
}

TEST(RunProgram, AProcessGroupOfItsOwnOnlyWhenAsked) {
    const std::string pgid = std::to_string(::getpgrp());
    // The fifth field of /proc/PID/stat is the process group.
    EXPECT_EQ(shell("cut -d' ' -f5 /proc/$$/stat").out, pgid + "\n");
    RunOptions own;
    own.ownProcessGroup = true;
    EXPECT_EQ(shell("[ \"$(cut -d' ' -f5 /proc/$$/stat)\" = $$ ] && echo leads", {}, own).out, "leads\n");
}

TEST(RunProgram, EnvironmentAndWorkingFolder) {
    const TempDir dir;
    RunOptions options;
    options.environment = {{"ISPTOOL_RUN_TEST", "a b=c"}, {"HOME", "/elsewhere"}};
    options.workingDirectory = dir.path();
    const ProgramRun r = shell("printf '%s|%s|%s|' \"$ISPTOOL_RUN_TEST\" \"$HOME\" \"$(pwd -P)\"; printf %s \"$PATH\"",
                               {}, options);
    EXPECT_EQ(r.out, "a b=c|/elsewhere|" + std::filesystem::canonical(dir.path()).string() + "|" + std::getenv("PATH"));
    EXPECT_EQ(shell("env | grep -c '^HOME='", {}, options).out, "1\n") << "replaced, not added twice";
}

TEST(RunProgram, TwoAtOnceFromTwoThreads) {
    // Each program's pipes stay its own: the quick one finishes without
    // waiting for the slow one.
    // The slow one runs until the quick one has returned (or gives up after
    // a minute, which only a quick one held up by it lets happen).
    const TempDir dir;
    const std::string marker = (dir / "quick-returned").string();
    ProgramRun slow, quick;
    std::thread t([&] {
        slow = shell("i=0; while [ ! -e '" + marker + "' ]; do i=$((i+1)); [ $i -gt 6000 ] && { echo gave up; exit; }; "
                     "sleep 0.01; done; echo slow");
    });
    quick = shell("echo quick");
    writeFile(marker, "");
    t.join();
    EXPECT_EQ(quick.out, "quick\n");
    EXPECT_EQ(slow.out, "slow\n") << "the quick program waited for the slow one";
}

TEST(RunProgram, WhatCannotRunThrows) {
    EXPECT_THROW(RunProgram("isptool-no-such-program", {}), std::runtime_error);
    EXPECT_THROW(RunProgram("/nonexistent/isptool-no-such-program", {}), std::runtime_error);
    RunOptions nowhere;
    nowhere.workingDirectory = "/nonexistent/folder";
    EXPECT_THROW(shell("true", {}, nowhere), std::runtime_error);
    EXPECT_FALSE(findOnPath("isptool-no-such-program"));
    EXPECT_TRUE(findOnPath("sh"));
}

TEST(BuiltProgram, AMissingProgramIsAnErrorThatNamesIt) {
    try {
        builtProgram("isptool-never-built");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(ISPTOOL_BIN_DIR "/isptool-never-built"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace isp::test
