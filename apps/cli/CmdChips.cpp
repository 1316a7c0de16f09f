// `isptool-cli chips`: the model names with what the chip table says of them.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "apps/cli/Commands.h"
#include "apps/cli/Output.h"
#include "core/chips/ChipTable.h"

namespace isp::cli {

// The callback runs during the parse, after this function has returned, so the flag lives in a
// shared_ptr that the lambda copies. exitCode is held by reference and must outlast the parse.
void addChipsCommand(CLI::App& app, ExitCode& exitCode) {
    auto* cmd = app.add_subcommand("chips", "List the supported chip models");
    auto json = std::make_shared<bool>(false);
    cmd->add_flag("--json", *json, "Machine-readable output: one JSON object (docs/cli-json.md)");
    cmd->callback([&exitCode, json] {
        if (*json) {
            output::setMode(output::Mode::JsonResult);
            JsonArray chips;
            for (const ISP_ChipName& entry : chipModelNames()) {
                // The name's id selects the table row and is also what both output forms print as
                // the row number.
                const ISP_ChipInfo& row = initialChipRow(entry.id);
                // Room for nine characters and the terminating zero: vid 0x1234 with pid 0x00AB
                // gives "1234:00AB".
                char bootId[10];
                std::snprintf(bootId, sizeof bootId, "%04X:%04X", row.vid, row.pid);
                chips.push(JsonObject()
                               .add("model", entry.name)
                               .add("row", entry.id)
                               .add("family", row.family)
                               .add("image_kind", row.image_kind)
                               .add("boot_id", bootId)
                               .add("report_length", row.report_length)
                               .add("procedure_kind", row.procedure_kind));
            }
            exitCode = output::result("chips", kExitOk, JsonObject().add("chips", chips));
            return;
        }
        for (const ISP_ChipName& entry : chipModelNames()) {
            const ISP_ChipInfo& row = initialChipRow(entry.id);
            // The same facts in the same order as the JSON object, one line per model name.
            std::printf("%s row=%d family=%s image-kind=%d boot-id=%04X:%04X report=%d procedure=%d\n", entry.name, entry.id, row.family, row.image_kind,
                        row.vid, row.pid, row.report_length, row.procedure_kind);
        }
        exitCode = kExitOk;
    });
}

}  // namespace isp::cli
