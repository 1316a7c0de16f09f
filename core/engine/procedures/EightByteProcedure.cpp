// Procedures with the 8-byte entry: kinds 0..8 (8-byte family) and kinds 10
// and 11 (64-byte reports). The entry switches the device into its boot
// loader, checks its version against the chip row, picks the parameter block
// by the device's variant and compares the image's version stamp; the
// selection table then names the body, and the body runs as a list of steps.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/protocol/ISP_Command.h"
#include "core/engine/ISP_Engine.h"
#include "core/engine/ISP_Job.h"
#include "core/engine/procedures/BodySteps.h"
#include "core/engine/procedures/CodeOptionSteps.h"
#include "core/engine/procedures/Procedures.h"

namespace isp {

using namespace texts;

namespace {

enum class Body { F, P, B, X, S, K, Kind10, Kind11, Unsupported, Mismatch };

// Which body a device gets, by the stamp comparison and its variant. Any case
// not named here: an equal stamp with another variant is unsupported, a
// differing stamp is a mismatch.
struct Selection {
    int stamp_bytes;           // stamp bytes compared with the device version
    Body equal_variant0;
    Body equal_variant1;
    Body empty_stamp_variant0;  // stamps differ, image stamp bytes 0..2 zero, variant 0
};

constexpr Body U = Body::Unsupported;
constexpr Body M = Body::Mismatch;

// By procedure kind; kind 8 by row (rows 8, 15, 19), see selectionFor.
constexpr Selection kSelectionByKind[] = {
    /* 0 */ {4, Body::F, Body::F, Body::F},
    /* 1 */ {4, Body::P, Body::B, Body::P},
    /* 2 */ {4, Body::F, U, M},
    /* 3 */ {4, Body::F, U, Body::F},
    /* 4 */ {4, Body::B, U, Body::P},
    /* 5 */ {4, Body::F, U, M},  // never read: kind 5 is kind 2
    /* 6 */ {4, Body::X, U, M},
    /* 7 */ {4, Body::B, U, Body::P},
    /* 8 */ {2, U, U, M},  // replaced by the row entries below
    /* 9 */ {0, U, U, M},  // kind 9 has its own entry
    /* 10 */ {2, Body::Kind10, U, M},
    /* 11 */ {2, Body::Kind11, U, M},
};
constexpr Selection kSelectionRow8 = {2, Body::S, Body::K, M};
constexpr Selection kSelectionRows15And19 = {2, Body::K, U, M};

const Selection& selectionFor(int kind, int row) {
    if (kind == 8) return row == 8 ? kSelectionRow8 : kSelectionRows15And19;
    if (kind == 5) kind = 2;  // kinds 2 and 5 are one procedure
    return kSelectionByKind[kind];
}

// Body K by row: row 8 erases the chip first and rewrites the whole page;
// rows 15 and 19 write only the page's last frame.
constexpr CodeOptionPageRule kPageRules[] = {
    {8, true, true, 0x01, 0xFE, 0x70, 0x1F},
    {15, false, false, 0x7B, 0x84, 0xF0, 0x0F},
    {19, false, false, 0x7B, 0x84, 0xF0, 0x0F},
};

const CodeOptionPageRule* pageRuleFor(int row) {
    for (const CodeOptionPageRule& rule : kPageRules)
        if (rule.row == row) return &rule;
    return nullptr;
}

// Frame plans: {frame bytes, first image offset, enable-program a, progress span, spin factor, progress 100 after}.
constexpr FramePlan kFrames8 = {8, 16, 8, 100, 1, true};
constexpr FramePlan kFramesK = {8, 16, 8, 95, 1, true};
constexpr FramePlan kFramesX = {8, 8, 0, 100, 1, true};
constexpr FramePlan kFramesKind10 = {64, 0, 8, 95, 2, false};
constexpr FramePlan kFramesKind11 = {64, 0, 0, 95, 1, false};

using namespace steps;

constexpr Step kBodyF[] = {takeImage,  comparePassword, readCodeOption, checkXtal,        setEncryption,
                           beginErase, eraseChip,       blankCheck,     beginProgram,     programFrames,
                           updateCodeOption, verifyChecksum, finishVerified};
constexpr Step kBodyP[] = {takeImage,     comparePassword,  setEncryption,  beginErase,    eraseChip,
                           blankCheck,    beginProgram,     programFrames,  updateCodeOption,
                           verifyChecksum, finishVerified};
constexpr Step kBodyB[] = {takeImage,    comparePassword, beginErase,     eraseChip,     blankCheck,
                           beginProgram, programFrames,   updateCodeOption, verifyChecksum, finishVerified};
constexpr Step kBodyS[] = {takeImage,    comparePassword, beginErase,     eraseChip,      blankCheck,
                           beginProgram, programFrames,   verifyChecksum, finishVerified};
constexpr Step kBodyK[] = {takeImage,          comparePassword,
                           beginErase,         eraseChipByPageRule,
                           beginProgram,       programFrames,
                           verifyChecksum,     readCodeOptionWordsForPage,
                           securityGate,       erasePageArea,
                           rebuildPage,        programPage,
                           verifyPage};
constexpr Step kBodyKind10[] = {takeImage,          comparePassword,
                                beginErase,         eraseChip,
                                blankCheck,         beginProgram,
                                programFrames,      verifyChecksum,
                                readCodeOptionWordsForArea, securityGate,
                                eraseCodeOptionArea, patchCodeOptionArea,
                                programCodeOptionArea, verifyCodeOptionArea};
constexpr Step kBodyKind11[] = {takeImage,        comparePassword, readCodeOption32, writeCodeOption32,
                                verifyCodeOption32, beginProgram,  programFrames,    verifyChecksum,
                                finishAt100};

struct BodyDef {
    std::span<const Step> steps;
    const FramePlan* frames;
};

BodyDef bodyDef(Body body) {
    switch (body) {
        case Body::F: return {kBodyF, &kFrames8};
        case Body::P: return {kBodyP, &kFrames8};
        case Body::B: return {kBodyB, &kFrames8};
        case Body::X: return {kBodyF, &kFramesX};  // body F over the 0x2x command set
        case Body::S: return {kBodyS, &kFrames8};
        case Body::K: return {kBodyK, &kFramesK};
        case Body::Kind10: return {kBodyKind10, &kFramesKind10};
        case Body::Kind11: return {kBodyKind11, &kFramesKind11};
        case Body::Unsupported:
        case Body::Mismatch: break;
    }
    return {{}, nullptr};
}

void logBanner(ProcedureContext& ctx) {
    char banner[96];
    std::snprintf(banner, sizeof banner, kBanner.data(), static_cast<unsigned>(ctx.job.vid),
                  static_cast<unsigned>(ctx.job.pid), static_cast<int>(ctx.job.sequence_number));
    ctx.engine.log(banner);
}

int unsupported(ProcedureContext& ctx) {
    ctx.logRefusal(CommandName::VersionNotSupported);
    ctx.fail(failures::kVariantUnsupported);
    return 0;
}

// Where the stamp was read and what both sides hold: a firmware file made
// for a chip carries its stamp at an address no tool shows by itself.
std::string stampDetail(const ProcedureContext& ctx, std::size_t comparedBytes) {
    const auto& stamp = ctx.engine.image_stamp;
    const auto& version = ctx.engine.device_version;
    const std::size_t at = ctx.param().stampOffset();
    char text[200];
    std::snprintf(text, sizeof text,
                  "The version stamp is read from image bytes 0x%zX to 0x%zX and holds %02X %02X %02X %02X; the device "
                  "reported %02X %02X %02X %02X%s.",
                  at, at + stamp.size() - 1, stamp[0], stamp[1], stamp[2], stamp[3], version[0], version[1], version[2],
                  version[3], comparedBytes == 2 ? " (bytes 0 and 1 are compared)" : "");
    return text;
}

int mismatch(ProcedureContext& ctx, std::size_t comparedBytes) {
    ctx.logRefusal(CommandName::StampMismatch);
    ctx.fail(failures::kStampMismatch, stampDetail(ctx, comparedBytes));
    return 0;
}

// Kind 6 refuses a device found under this PID unless it carries the boot
// loader's VID: that identity belongs to a product it cannot program.
constexpr std::uint16_t kKind6ForeignPid = 0x7509;

}  // namespace

int runEightByteEntryProcedure(ISP_Engine& engine, const ISP_Job& job) {
    const int kind = engine.chips().row(job.chip_row).procedure_kind;
    const bool kind6 = kind == 6;
    ProcedureContext ctx(engine, job, kind6 ? commandSet2x() : commandSet0x());
    ISP_Command& cmd = ctx.cmd();

    if (kind6 && job.vid != kBootLoaderVid && job.pid == kKind6ForeignPid) {
        // Reported first, then logged.
        ctx.fail(failures::kForeignDeviceKind6);
        engine.log(failures::kForeignDeviceKind6.text);
        return 0;
    }

    engine.device_version.fill(0);
    engine.image_stamp.fill(0);
    cmd.vid = job.vid;
    cmd.pid = job.pid;
    logBanner(ctx);

    if (!cmd.enter_boot(job.vid, job.pid, job.chip_row, job.boot_command)) {
        engine.log(kKernelModeFailed);
        ctx.fail(failures::kBootCommandNotSent);
        return 0;
    }
    if (kind6 && !engine.check(cmd.enterIspMode(), CommandName::EnterIspMode2x)) {
        ctx.fail(failures::kEnterIspModeFailed);
        return 0;
    }
    if (!engine.check(ctx.cs.getVersion(cmd, engine.device_version.data()), ctx.cs.versionName)) {
        ctx.fail(failures::kGetVersionFailed);
        return 0;
    }
    const auto& version = engine.device_version;
    if (version[0] != ctx.row.version0 || version[1] != ctx.row.version1) {
        ctx.logRefusal(CommandName::VersionNotForThisChip);
        ctx.fail(failures::kVersionNotForThisChip);
        return 0;
    }
    // A variant that would pick a parameter block past the table is one this
    // updater does not know.
    const std::uint8_t variant = version[3];
    if (!engine.chips().applyDeviceVersion(job.chip_row, version[2], variant, variant)) return unsupported(ctx);

    // The stamp is read from the image here, before any body looks at it.
    if (!imagePresent(ctx)) return 0;
    std::memcpy(engine.image_stamp.data(), job.image.data() + ctx.param().stampOffset(), 4);

    const Selection& selection = selectionFor(kind, job.chip_row);
    const auto& stamp = engine.image_stamp;
    const auto compared = static_cast<std::size_t>(selection.stamp_bytes);
    const bool stampEqual = std::memcmp(stamp.data(), version.data(), compared) == 0;
    const bool emptyStamp = stamp[0] == 0 && stamp[1] == 0 && stamp[2] == 0;

    Body body = U;
    if (stampEqual) {
        body = variant == 0 ? selection.equal_variant0 : variant == 1 ? selection.equal_variant1 : U;
    } else {
        body = (variant == 0 && emptyStamp) ? selection.empty_stamp_variant0 : M;
    }
    if (body == U) return unsupported(ctx);
    if (body == M) return mismatch(ctx, compared);

    const BodyDef def = bodyDef(body);
    ctx.frames = def.frames;
    ctx.pageRule = pageRuleFor(job.chip_row);
    return runSteps(ctx, def.steps);
}

bool eightByteEntrySupportsVariant(int row, std::uint8_t variant) {
    if (!ChipTable::validRow(row)) return false;
    const ISP_ChipInfo& info = initialChipRow(row);
    if (info.procedure_kind == 9 || info.base_param_index + variant >= kParamBlockCount) return false;
    const Selection& sel = selectionFor(info.procedure_kind, row);
    if (variant == 0) return sel.equal_variant0 != U;
    if (variant == 1) return sel.equal_variant1 != U;
    return false;
}

bool eightByteEntryStampCanPass(int row, std::span<const std::uint8_t> image) {
    if (!ChipTable::validRow(row)) return true;
    const ISP_ChipInfo& info = initialChipRow(row);
    if (procedureForKind(info.procedure_kind) != runEightByteEntryProcedure) return true;
    const Selection& selection = selectionFor(info.procedure_kind, row);
    // The entry picks a body for variants 0 and 1 only; each reads the stamp
    // where its own parameter block says.
    for (const std::uint8_t variant : {std::uint8_t{0}, std::uint8_t{1}}) {
        const int block = info.base_param_index + variant;
        if (block >= kParamBlockCount) continue;
        const std::size_t at = chipParams()[static_cast<std::size_t>(block)].stampOffset();
        if (at > image.size() || image.size() - at < 4) continue;
        const std::uint8_t* stamp = image.data() + at;
        // A device whose bytes 2 and 3 are the stamp's, where they are compared.
        const bool equalToSome = stamp[0] == info.version0 && stamp[1] == info.version1 &&
                                 (selection.stamp_bytes == 2 || stamp[3] == variant);
        const Body equal = variant == 0 ? selection.equal_variant0 : selection.equal_variant1;
        if (equalToSome && equal != U && equal != M) return true;
        const bool emptyStamp = stamp[0] == 0 && stamp[1] == 0 && stamp[2] == 0;
        const Body empty = selection.empty_stamp_variant0;
        if (variant == 0 && emptyStamp && empty != U && empty != M) return true;
    }
    return false;
}

bool procedureSendsPassword(int kind) { return procedureForKind(kind) == runEightByteEntryProcedure; }

Procedure procedureForKind(int kind) {
    switch (kind) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:  // kind 5 runs the kind 2 procedure: same selection, same body
        case 6:
        case 7:
        case 8:
        case 10:
        case 11: return runEightByteEntryProcedure;
        case 9: return runKind9Procedure;
        default: return nullptr;
    }
}

}  // namespace isp
