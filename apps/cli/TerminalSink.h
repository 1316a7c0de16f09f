// Where the core's messages go on a command line: a message box becomes a
// line on stderr, a note a line of this tool's own, and the one question
// (the X'tal setting) is answered Yes by --yes, else asked on the terminal
// when stdin is one, else answered No.
#pragma once

#include <string_view>

#include "core/base/MessageSink.h"

namespace isp::cli {

class ProgressPrinter;

class TerminalSink final : public MessageSink {
public:
    // `printer`, when given, ends its progress bar before anything is said.
    explicit TerminalSink(bool yes = false, ProgressPrinter* printer = nullptr) : yes_(yes), printer_(printer) {}

    void showMessage(std::string_view text, std::string_view caption) override;
    bool askYesNo(std::string_view text, std::string_view caption) override;
    void note(std::string_view text) override;

private:
    void endBar();

    bool yes_;
    ProgressPrinter* printer_;
};

}  // namespace isp::cli
