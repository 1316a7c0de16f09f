// isptool-pack: builds a product's updater from the built isptool or
// isptool-cli program file and a product folder, and lists or extracts the
// items of a built updater.
//
//   isptool-pack build --program build/bin/isptool-cli --product examples/sample -o my-updater
//   isptool-pack build ... -o my-updater --udev-rule 60-isptool-my-product.rules
//   isptool-pack list my-updater
//   isptool-pack extract my-updater --item 4011 -o settings.zip
//   isptool-pack extract my-updater --all items/
//
// Exit codes (apps/common/ExitCodes.h, shared with isptool-cli): 0 done;
// 1 a firmware file refused for its content, or a write that failed; 2 usage
// or input error (options, a missing file, a value the product may not have).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

#include "apps/common/ExitCodes.h"
#include "core/files/AtomicFile.h"
#include "core/link/AccessRule.h"
#include "core/product/EmbeddedItems.h"
#include "apps/pack/ProductBuilder.h"

namespace {

namespace fs = std::filesystem;
using isp::config::EmbeddedItems;
using isp::Status;
using isp::config::ProductBuilder;
using isp::config::ProductDescription;

using isp::apps::kExitOk;
using isp::apps::kExitUsage;

// Prints one message to stderr and hands the code back, so a caller can report and leave in a
// single return statement.
int fail(const std::string& text, isp::apps::ExitCode code) {
    std::fprintf(stderr, "isptool-pack: %s\n", text.c_str());
    return code;
}

// The exit status comes from the error's own code, so a caller needs no choice between 1 and 2.
int fail(const isp::Error& error) { return fail(error.message, isp::apps::exitCodeFor(error.code)); }

// Works by exclusion: an id not named here counts as text, an unknown one too. A new item with
// binary data has to be added, or runList prints its bytes as a quoted string.
bool isTextItem(std::uint32_t id) {
    return id != isp::config::kItemFirmware && id != isp::config::kItemSettingsPackage &&
           id != isp::config::kItemCodeSecurity;
}

// An empty path or string means the option was not given. The security level needs -1 for that,
// because 0 is a level a user may ask for.
struct BuildOptions {
    fs::path program;
    fs::path productFolder;
    fs::path output;
    fs::path udevRule;
    std::string firmware, chip, vid, pid, password, firmwareName, settings;
    int codeSecurity = -1;
};

// Gathers the description in layers: the struct's defaults, then product.ini, then the command
// line. Nothing is written until buildItems has accepted the result, and the udev rule comes last.
int runBuild(const BuildOptions& o) {
    ProductDescription product;
    if (!o.productFolder.empty()) {
        if (Status read = ProductDescription::readFolder(o.productFolder, product); !read) return fail(read.error());
    }
    // These have to follow readFolder to win over product.ini. A path given here is taken as it
    // stands, not relative to the product folder. An empty value counts as not given, so it cannot
    // clear an entry of product.ini.
    if (!o.firmware.empty()) product.firmware = o.firmware;
    if (!o.chip.empty()) product.chip = o.chip;
    if (!o.vid.empty()) product.vid = o.vid;
    if (!o.pid.empty()) product.pid = o.pid;
    if (!o.password.empty()) product.password = o.password;
    if (!o.firmwareName.empty()) product.firmwareName = o.firmwareName;
    if (!o.settings.empty()) product.settingsFolder = o.settings;
    // The test lets 0 through: with level 2 in product.ini, --code-security 0 gives 0, while
    // leaving the option out (-1) keeps 2.
    if (o.codeSecurity >= 0) product.codeSecurity = o.codeSecurity;
    // Checked only after merging, so the firmware may come from product.ini and the chip from the
    // command line, or the other way round.
    if (product.firmware.empty() || product.chip.empty()) {
        return fail("a firmware file and a chip model are needed (--product FOLDER, or --firmware and --chip)", kExitUsage);
    }

    std::vector<std::string> notes;
    const isp::Result<ProductBuilder::Built> built = ProductBuilder::buildItems(product, notes);
    // Has to stay ahead of the check of `built`, or a refused product would lose its hints.
    for (const std::string& note : notes) std::fprintf(stderr, "note: %s\n", note.c_str());
    if (!built) return fail(built.error());
    if (Status written = ProductBuilder::writeProgram(o.program, built->items, o.output); !written) {
        return fail(written.error());
    }
    // The updater opens the product while it still runs its own firmware, to
    // restart it into the boot loader: a user without root needs a rule for
    // the product's IDs as well as the packaged one for the boot loader.
    if (!o.udevRule.empty()) {
        // Takes the IDs from the built result rather than from the text in `product`, so the rule
        // matches what the updater carries, defaults and overrides included.
        const std::string rule =
            isp::udevRuleFile(built->vid, built->pid, "the product of " + o.output.filename().string());
        // The updater is already in place here: a failure gives a failing exit status but leaves
        // that file behind.
        if (Status written = isp::config::writeFileAtomically(o.udevRule, rule); !written) {
            return fail(written.error().context("--udev-rule"));
        }
    }
    // The byte count is that of the first item, so buildItems must keep the firmware at the front.
    // It is the size of the item, which for a whole chip image can exceed the data in the firmware
    // file.
    std::printf("%s: chip %s, firmware %s (%zu bytes, checksum %s), %zu items\n", o.output.c_str(),
                product.chip.c_str(), product.firmware.filename().c_str(), built->items.front().data.size(),
                built->checksumText.c_str(), built->items.size());
    return kExitOk;
}

int runList(const fs::path& file) {
    const auto items = EmbeddedItems::readFile(file);
    if (!items) return fail(items.error());
    for (const auto& item : items->items()) {
        std::printf("%u %-16s %8zu bytes", item.id, isp::config::embeddedItemName(item.id), item.data.size());
        // The level is a binary byte, hence a number and not text. An empty item fails this test
        // and is no text item either, so only its size is shown.
        if (item.id == isp::config::kItemCodeSecurity && !item.data.empty()) {
            std::printf("  %u", item.data[0]);
        } else if (isTextItem(item.id)) {
            std::printf("  \"%s\"", items->ReadEmbeddedText(item.id).c_str());
        }
        std::printf("\n");
    }
    return kExitOk;
}

// A non-empty `all` selects the folder mode, and `id` and `output` are then ignored.
int runExtract(const fs::path& file, std::uint32_t id, const fs::path& output, const fs::path& all) {
    const auto items = EmbeddedItems::readFile(file);
    if (!items) return fail(items.error());
    auto save = [](const fs::path& path, const std::vector<std::uint8_t>& data) {
        return isp::config::writeFileAtomically(path, {data.data(), data.size()});
    };
    if (!all.empty()) {
        // With an error_code the call does not throw. The code is not examined: if the folder
        // could not be made, saving the first item fails and reports it.
        std::error_code ec;
        fs::create_directories(all, ec);
        for (const auto& item : items->items()) {
            const char* name = isp::config::embeddedItemName(item.id);
            const char* ext = item.id == isp::config::kItemSettingsPackage ? ".zip" : ".bin";
            // An item with an empty name gets its number alone: 4005 would become "4005.bin", and
            // with the name "x" it would be "4005-x.bin".
            const fs::path path = all / (std::to_string(item.id) + (*name ? std::string("-") + name : "") + ext);
            // Stops at the first failure; files saved before it stay in the folder.
            if (Status saved = save(path, item.data); !saved) return fail(saved.error());
            std::printf("%s\n", path.c_str());
        }
        return kExitOk;
    }
    const auto* data = items->find(id);
    if (!data) return fail("'" + file.string() + "' has no item " + std::to_string(id), kExitUsage);
    if (Status saved = save(output, *data); !saved) return fail(saved.error());
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"isptool-pack - builds a product's updater and inspects built ones"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("isptool-pack ") + ISPTOOL_VERSION);
    app.footer("Exit codes: 0 done; 1 refused or failed; 2 usage error.");
    // Set by the subcommand callbacks, which run inside app.parse, and returned at the end.
    int rc = kExitOk;

    // The options write into this object through references while parsing, so it must live until
    // app.parse returns.
    BuildOptions build;
    auto* cmdBuild = app.add_subcommand("build", "Build an updater: program file + product items");
    cmdBuild->add_option("--program", build.program, "Built isptool or isptool-cli program file")->required()->check(CLI::ExistingFile);
    cmdBuild->add_option("--product", build.productFolder, "Product folder with product.ini")->check(CLI::ExistingDirectory);
    cmdBuild->add_option("-o,--output", build.output, "Updater to write")->required();
    cmdBuild->add_option("--firmware", build.firmware, "Firmware file (.hex, .bin, .zt8); overrides product.ini");
    cmdBuild->add_option("--chip", build.chip, "Chip model; overrides product.ini");
    cmdBuild->add_option("--vid", build.vid, "Default VID (hex)");
    cmdBuild->add_option("--pid", build.pid, "Default PID (hex)");
    cmdBuild->add_option("--password", build.password, "Default ISP password (8 digits)");
    // The range applies to a value the user gives, so the default of -1 still reaches runBuild
    // when the option is absent.
    cmdBuild->add_option("--code-security", build.codeSecurity, "Code security level 0..3")->check(CLI::Range(0, 3));
    cmdBuild->add_option("--firmware-name", build.firmwareName, "Name shown on the firmware label");
    cmdBuild->add_option("--settings", build.settings, "Settings folder to zip into the package");
    cmdBuild->add_option("--udev-rule", build.udevRule,
                         "Also write a udev rule file granting the user at the machine access to the product's VID:PID");
    cmdBuild->callback([&] { rc = runBuild(build); });

    fs::path listFile;
    auto* cmdList = app.add_subcommand("list", "List the items of a built updater");
    cmdList->add_option("file", listFile, "Built updater")->required()->check(CLI::ExistingFile);
    cmdList->callback([&] { rc = runList(listFile); });

    fs::path extractFile, extractOutput, extractAll;
    std::uint32_t extractId = 0;
    auto* cmdExtract = app.add_subcommand("extract", "Extract items of a built updater");
    cmdExtract->add_option("file", extractFile, "Built updater")->required()->check(CLI::ExistingFile);
    auto* optItem = cmdExtract->add_option("--item", extractId, "Item number (4000..4016)");
    auto* optOutput = cmdExtract->add_option("-o,--output", extractOutput, "File for --item");
    auto* optAll = cmdExtract->add_option("--all", extractAll, "Folder for every item");
    // --item without -o is refused by the parser, but -o alone passes and is caught in the
    // callback below.
    optItem->needs(optOutput);
    optAll->excludes(optItem);
    cmdExtract->callback([&] {
        // Asks whether --item was given instead of testing extractId for 0. The exception travels
        // out through app.parse to the handler below, so it ends like any other usage error.
        if (extractAll.empty() && !optItem->count()) throw CLI::ValidationError("extract", "give --item ID -o FILE, or --all FOLDER");
        rc = runExtract(extractFile, extractId, extractOutput, extractAll);
    });

    // The empty filter yields every subcommand, not just parsed ones, so this must follow the last
    // add_subcommand.
    for (CLI::App* command : app.get_subcommands({})) command->footer(app.get_footer());
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version requests arrive here as exceptions too, with code 0. The library's
        // other codes, such as 105 for a failed validation, are all turned into 2.
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }
    return rc;
}
