// `isptool-cli chips`: the model names with what the chip table says of them.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "apps/cli/Commands.h"
#include "core/chips/ChipTable.h"

namespace isp::cli {

void addChipsCommand(CLI::App& app, ExitCode& exitCode) {
    auto* cmd = app.add_subcommand("chips", "List the supported chip models");
    cmd->callback([&exitCode] {
        for (const ISP_ChipName& entry : chipModelNames()) {
            const ISP_ChipInfo& row = initialChipRow(entry.id);
            std::printf("%s row=%d family=%s image-kind=%d boot-id=%04X:%04X report=%d procedure=%d\n", entry.name, entry.id, row.family, row.image_kind,
                        row.vid, row.pid, row.report_length, row.procedure_kind);
        }
        exitCode = kExitOk;
    });
}

}  // namespace isp::cli
