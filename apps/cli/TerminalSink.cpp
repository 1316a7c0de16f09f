/*
 * Puts the core's messages and its question on stderr, ending the progress bar first so that the
 * text starts on a line of its own. The question is settled by the first of these that applies:
 * --yes, a stdin that is no terminal, then the typed line.
 */
#include "apps/cli/TerminalSink.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "apps/cli/ExitCodes.h"
#include "apps/cli/ProgressPrinter.h"

namespace isp::cli {

void TerminalSink::endBar() {
    if (printer_) printer_->finish();
}

void TerminalSink::showMessage(std::string_view text, std::string_view) {
    endBar();
    printErr(text, Voice::Verbatim);
}

bool TerminalSink::askYesNo(std::string_view text, std::string_view) {
    endBar();
    if (yes_) {
        printErr(std::string(text) + " yes (--yes)", Voice::Verbatim);
        return true;
    }
    if (!isatty(STDIN_FILENO)) {
        printErr(std::string(text) + " no (stdin is not a terminal; --yes answers yes)", Voice::Verbatim);
        return false;
    }
    std::fprintf(stderr, "%.*s [y/N] ", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    std::string answer;
    // End of input counts as No, like an empty line; otherwise the first character alone decides.
    if (!std::getline(std::cin, answer)) return false;
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

void TerminalSink::note(std::string_view text) {
    endBar();
    printErr(toolWords(text));
}

}  // namespace isp::cli
