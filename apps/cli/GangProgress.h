// How `program` shows several units at once. On a terminal, one line per
// unit on stdout ("PATH  Programming [####----]  40%"), redrawn in place;
// otherwise plain lines each prefixed by the unit's path ("sim:1: Programming
// 40%"), one per tenth reached; with --json, the same events as one unit's
// run, each with the unit's "path". Messages, notes and failure texts go to
// stderr, prefixed by the unit's path. Any thread may call; one mutex
// orders the lines.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/MessageSink.h"
#include "core/engine/EngineListener.h"

namespace isp {
class Clock;
}

namespace isp::cli {

class GangBoard {
public:
    GangBoard(bool quiet, bool verbose, bool yes, Clock& clock);
    ~GangBoard();

    // A new unit's line; its listener and message sink live as long as the board.
    void addUnit(const std::string& path);
    EngineListener& listener(std::size_t unit);
    MessageSink& messages(std::size_t unit);
    void setProgramBytes(std::size_t unit, std::int64_t bytes);

    // A line of the tool's own on stderr, kept off the unit lines.
    void say(std::string_view text);
    // The board's lines are final; what follows prints below them.
    void finish();

private:
    class UnitListener;
    class UnitSink;
    friend class UnitListener;
    friend class UnitSink;
    struct Line {
        std::string path;
        int phase = 0;  // 0 none, 1 erase, 2 program, 3 verify
        int percent = -1;
        int lastShown = -1;
        std::int64_t programBytes = 0;
        std::string end;  // "done", "failed" once the run ended
    };
    void stage(std::size_t unit, int phase);
    void progress(std::size_t unit, int percent);
    void ended(std::size_t unit, bool ok);
    void unitText(std::size_t unit, std::string_view text);
    void redraw();
    void clearBoard();
    double elapsed();

    std::mutex mutex_;
    bool quiet_, verbose_, yes_, terminal_;
    Clock& clock_;
    std::int64_t startMicros_;
    std::vector<Line> lines_;
    std::vector<std::unique_ptr<UnitListener>> listeners_;
    std::vector<std::unique_ptr<UnitSink>> sinks_;
    int drawn_ = 0;  // terminal: unit lines currently on screen
};

}  // namespace isp::cli
