// Where isptool-cli's words go. As text (the default), results on stdout and
// messages on stderr. With --json, stdout carries JSON only, one object per
// line (docs/cli-json.md): stderr still gets every message as text, and each
// message is also kept for the JSON: `program` writes it at once as a log
// event, the other commands list it in their one result object.
#pragma once

#include <string>
#include <string_view>

#include "apps/cli/Json.h"
#include "apps/common/ExitCodes.h"

namespace isp::cli::output {

enum class Mode {
    Text,
    JsonResult,  // one object when the command ends
    JsonEvents,  // one object per event (program)
};

void setMode(Mode mode);
Mode mode();
inline bool json() { return mode() != Mode::Text; }

// One JSON line on stdout, flushed; safe from any thread.
void line(const JsonObject& object);

// A message said on stderr: in JsonEvents mode a log event of `source`
// ("tool" or "engine"), in JsonResult mode kept for the result object.
void message(std::string_view source, std::string_view text);

// JsonResult mode: writes `body` with "command", "ok", "exit" and the kept
// "messages" added; gives `code` back.
apps::ExitCode result(std::string_view command, apps::ExitCode code, JsonObject body = {});

}  // namespace isp::cli::output
