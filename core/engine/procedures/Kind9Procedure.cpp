// Kind 9: the 32-bit family over 64-byte reports. An optional check-data
// value, a two-word firmware version, the device's code security level
// (CS0..CS3) and the level the user chose, which is written as a security
// word in the second version word. No image stamp check.
//
// The rows differ only in the rules of kKind9Rules and the security word
// table; everything else comes from the parameter block.
#include <cstdio>
#include <cstring>

#include "core/protocol/ISP_Command.h"
#include "core/engine/ISP_Engine.h"
#include "core/engine/ISP_Job.h"
#include "core/protocol/Protocol.h"
#include "core/engine/procedures/BodySteps.h"
#include "core/engine/procedures/Procedures.h"
#include "core/image/Checksum.h"

namespace isp {

using namespace texts;

enum class MarkAfterVerify { Never, Always, IfLevelChanged };

// Security word columns (see kSecurityWords).
enum class SecurityColumn { Rows13And14 = 0, Row21 = 1, Rows17To22 = 2, Rows9To11 = 3 };

struct Kind9Rule {
    int row;
    SecurityColumn words;
    bool cs3_accepted;           // a device at CS3 may be programmed
    bool level_locked;           // the device's level 1 or 2 may only be kept, never changed
    bool marks_in_entry;         // security word written before anything else
    bool skips_erase;            // no code-option erase, chip erase or blank check
    bool marks_before_erase;     // security word written right before the chip erase
    MarkAfterVerify marks_after_verify;
    int settle_before_frames_ms; // wait between enable-program and the first frame
    int settle_after_frames_ms;  // wait between the last frame and the checksum read
};

namespace {

constexpr Kind9Rule kKind9Rules[] = {
    {9, SecurityColumn::Rows9To11, false, false, false, false, false, MarkAfterVerify::Always, 0, 0},
    {10, SecurityColumn::Rows9To11, false, false, false, false, false, MarkAfterVerify::Always, 0, 0},
    {11, SecurityColumn::Rows9To11, false, false, false, false, false, MarkAfterVerify::Always, 0, 0},
    {13, SecurityColumn::Rows13And14, false, true, false, true, false, MarkAfterVerify::IfLevelChanged, 20, 0},
    {14, SecurityColumn::Rows13And14, false, false, true, true, false, MarkAfterVerify::Never, 20, 0},
    {17, SecurityColumn::Rows17To22, true, false, false, false, true, MarkAfterVerify::Never, 0, 0},
    {18, SecurityColumn::Rows17To22, true, false, false, false, true, MarkAfterVerify::Never, 0, 0},
    {20, SecurityColumn::Rows17To22, true, false, false, false, true, MarkAfterVerify::Never, 0, 0},
    {21, SecurityColumn::Row21, true, false, false, false, true, MarkAfterVerify::Never, 0, 120},
    {22, SecurityColumn::Rows17To22, true, false, false, false, true, MarkAfterVerify::Never, 0, 0},
};

// Security word by column and chosen level 0, 1, 2, 3, other; -1: the level
// cannot be set on these rows.
constexpr int kSecurityWords[4][5] = {
    /* rows 13, 14          */ {0x0000, 0x5A5A, 0xA5A5, 0x55AA, 0x55AA},
    /* row 21               */ {0x0000, 0x5A5A, -1, 0xA5A5, 0x55AA},
    /* rows 17, 18, 20, 22  */ {0xFFFF, 0x5A5A, 0xA5A5, 0xC3C3, 0x55AA},
    /* rows 9, 10, 11       */ {0xFFFF, 0x5A5A, 0xA5A5, 0x55AA, 0x55AA},
};

// Frame pacing of parameter blocks with kind 9 flag 1: frame i waits r2 ms
// when i mod (r1 + r3) >= r1, else r0 ms (an 8 ms wait after every eighth
// frame). Flag 0 waits the job's program step after every frame.
struct Pacing {
    int r0, r1, r2, r3;
};
constexpr Pacing kPacing[2] = {{0, 11, 16, 0}, {0, 7, 8, 1}};

// The device's marking of CS3 in second-word bytes 2..3.
constexpr std::uint8_t kCs3Marking[2] = {0xAA, 0x55};

const Kind9Rule* kind9RuleFor(int row) {
    for (const Kind9Rule& rule : kKind9Rules)
        if (rule.row == row) return &rule;
    return nullptr;
}

int securityWord(const Kind9Rule& rule, int level) {
    const int column = level >= 0 && level <= 3 ? level : 4;
    return kSecurityWords[static_cast<int>(rule.words)][column];
}

void putSecurityWord(ISP_Engine& engine, int word) {
    engine.second_version[2] = static_cast<std::uint8_t>(word & 0xFF);
    engine.second_version[3] = static_cast<std::uint8_t>((word >> 8) & 0xFF);
}

// Sends the second version word, which carries the security word; `failed`
// names when it was sent.
StepResult writeSecurityMarking(ProcedureContext& ctx, const Failure& failed) {
    if (!ctx.engine.check(ctx.cmd().setEncryption64(ctx.engine.second_version.data()), CommandName::SetEncryption))
        return ctx.fail(failed);
    return StepResult::Next;
}

// Raw 64-byte read of a checksum the device reports in bytes 8..9. A failed
// read is a failed check: its buffer holds no answer.
bool readReportedChecksum(ProcedureContext& ctx, std::uint16_t& sum) {
    ctx.reply.fill(0);
    if (!ctx.cmd().readRaw64(ctx.reply.data())) return false;
    sum = protocol::le16(ctx.reply.data() + 8);
    return true;
}

// --- steps -------------------------------------------------------------------------

StepResult chooseSecurityWord(ProcedureContext& ctx) {
    const int word = securityWord(*ctx.kind9, ctx.job.security_level);
    if (word < 0) return ctx.fail(failures::kSecurityLevelNotSettable);
    putSecurityWord(ctx.engine, word);
    return StepResult::Next;
}

StepResult eraseCodeOption(ProcedureContext& ctx) {
    // Its opcode 0x02 is the 8-byte compare-password opcode, and it logs under that name.
    if (!ctx.engine.check(ctx.cmd().codeOptionErase64(), CommandName::ComparePassword))
        return ctx.fail(failures::kCodeOptionEraseFailed);
    return StepResult::Next;
}

StepResult markBeforeErase(ProcedureContext& ctx) {
    return ctx.kind9->marks_before_erase ? writeSecurityMarking(ctx, failures::kMarkingBeforeEraseFailed)
                                         : StepResult::Next;
}

StepResult eraseChip64(ProcedureContext& ctx) {
    const ISP_ChipParam& p = ctx.param();
    if (!ctx.engine.check(ctx.cmd().enableErase64(p.erase_start, p.erase_count), CommandName::EnableErase))
        return ctx.fail(failures::kChipEraseCommandFailed);
    for (int i = 1; i <= 100; ++i) {
        ctx.engine.progress(i);
        for (int k = 0; k < p.kind9_area; ++k) ctx.spin(ctx.job.erase_step_ms);
        if (ctx.stopping()) return StepResult::Fail;
    }
    return StepResult::Next;
}

StepResult blankCheck64(ProcedureContext& ctx) {
    std::uint16_t sum = 0;
    if (!readReportedChecksum(ctx, sum) || sum != ctx.param().blank_checksum)
        return ctx.logAndFail(failures::kNotBlankKind9);
    ctx.engine.log(kBlankCheckOk);
    return StepResult::Next;
}

StepResult programFrames64(ProcedureContext& ctx) {
    const ISP_ChipParam& p = ctx.param();
    const int n = p.frame_count;
    if (!ctx.engine.check(ctx.cmd().enableProgram64(static_cast<std::uint16_t>(n)), CommandName::EnableProgram))
        return ctx.fail(failures::kProgramCommandFailed);
    ctx.spin(ctx.kind9->settle_before_frames_ms);
    const Pacing* pacing = p.kind9_flag != 0 ? &kPacing[1] : nullptr;
    for (int i = 0; i < n; ++i) {
        if (!ctx.cmd().writeRaw64(ctx.image() + 64 * static_cast<std::size_t>(i)))
            return ctx.logAndFail(failures::kDataFrameNotWritten);
        ctx.engine.progress(100 * i / n + 1);
        if (!pacing) {
            ctx.spin(ctx.job.program_step_ms);
        } else {
            ctx.spin(i % (pacing->r1 + pacing->r3) < pacing->r1 ? pacing->r0 : pacing->r2);
        }
        if (ctx.stopping()) return StepResult::Fail;
    }
    ctx.engine.progress(100);
    ctx.engine.log(kProgramOk);
    return StepResult::Next;
}

StepResult verify64(ProcedureContext& ctx) {
    ctx.spin(ctx.kind9->settle_after_frames_ms);
    std::uint16_t sum = 0;
    const auto size = static_cast<std::size_t>(ctx.param().image_size_bytes);
    if (!readReportedChecksum(ctx, sum) || sum != WordChecksum(ctx.image(), size))
        return ctx.logAndFail(failures::kVerifyMismatch);
    ctx.engine.log(kVerifyOk);
    return StepResult::Next;
}

StepResult markAfterVerify(ProcedureContext& ctx) {
    const MarkAfterVerify when = ctx.kind9->marks_after_verify;
    const bool marks = when == MarkAfterVerify::Always ||
                       (when == MarkAfterVerify::IfLevelChanged && ctx.engine.level_changed);
    return marks ? writeSecurityMarking(ctx, failures::kMarkingAfterVerifyFailed) : StepResult::Next;
}

StepResult returnToUserMode(ProcedureContext& ctx) {
    if (ctx.engine.return_to_user_mode) (void)ctx.cmd().returnUserMode();
    return StepResult::Success;
}

using namespace steps;

constexpr Step kBody9[] = {takeImage,     chooseSecurityWord, eraseCodeOption, beginErase,     markBeforeErase,
                           eraseChip64,   blankCheck64,       beginProgram,    programFrames64, verify64,
                           markAfterVerify, returnToUserMode};
constexpr Step kBody9WithoutErase[] = {takeImage,       chooseSecurityWord, beginProgram, programFrames64,
                                       verify64,        markAfterVerify,    returnToUserMode};

// Device security level from second-word bytes 2..3: 0 unmarked, 1 = 5A 5A, 2 anything else.
int deviceLevel(const std::array<std::uint8_t, 4>& second) {
    if (second[2] == 0x00 && second[3] == 0x00) return 0;
    if (second[2] == 0x5A && second[3] == 0x5A) return 1;
    return 2;
}

void logBanner(ProcedureContext& ctx) {
    char banner[96];
    std::snprintf(banner, sizeof banner, kBanner.data(), static_cast<unsigned>(ctx.job.vid),
                  static_cast<unsigned>(ctx.job.pid), static_cast<int>(ctx.job.sequence_number));
    ctx.engine.log(banner);
}

// The entry's failures end the procedure with 0 once reported.
int failed(StepResult) { return 0; }

int versionNotForThisChip(ProcedureContext& ctx) {
    ctx.logRefusal(CommandName::VersionNotForThisChip);
    ctx.fail(failures::kVersionNotForThisChip);
    return 0;
}

}  // namespace

bool kind9RefusesSecurityMarking(int row, const std::array<std::uint8_t, 4>& second) {
    const Kind9Rule* rule = kind9RuleFor(row);
    return rule && !rule->cs3_accepted && second[2] == kCs3Marking[0] && second[3] == kCs3Marking[1];
}

int runKind9Procedure(ISP_Engine& engine, const ISP_Job& job) {
    ProcedureContext ctx(engine, job, commandSet0x());
    ctx.kind9 = kind9RuleFor(job.chip_row);
    if (!ctx.kind9) return 0;  // a kind 9 row without rules: nothing safe to send
    const Kind9Rule& rule = *ctx.kind9;
    ISP_Command& cmd = ctx.cmd();
    ISP_ChipInfo& row = ctx.row;

    // Device version and image stamp are kept from the last run: kind 9 has no stamp.
    cmd.vid = job.vid;
    cmd.pid = job.pid;
    logBanner(ctx);

    if (!cmd.enter_boot(job.vid, job.pid, job.chip_row, job.boot_command)) {
        engine.log(kKernelModeFailed);
        return failed(ctx.fail(failures::kBootCommandNotSentKind9));
    }
    if (engine.check_data_enabled) {
        std::uint32_t value = 0;
        if (!engine.check(cmd.checkData64(value), CommandName::CheckData))
            return failed(ctx.fail(failures::kCheckDataCommandFailed));
        if (value != engine.check_data_value) {
            // Only logged: no report, no state.
            ctx.logRefusal(CommandName::CheckDataFail);
            return 0;
        }
    }
    if (!engine.check(cmd.getVersion64(engine.device_version.data(), engine.second_version.data()),
                      CommandName::GetVersion))
        return failed(ctx.fail(failures::kGetVersionFailed));
    const auto& version = engine.device_version;
    const auto& second = engine.second_version;
    if (version[0] != row.version0 || version[1] != row.version1) return versionNotForThisChip(ctx);
    if (version[2] != row.version2 || version[3] != row.variant) return versionNotForThisChip(ctx);

    if (kind9RefusesSecurityMarking(job.chip_row, second)) {
        ctx.logRefusal(CommandName::VersionNotForThisChip);
        return failed(ctx.fail(failures::kDeviceAtCs3));
    }
    if (rule.level_locked) {
        const int level = deviceLevel(second);
        engine.level_changed = true;
        const bool marked = level == 1 || level == 2;
        if (marked && job.security_level == level) {
            engine.level_changed = false;
        } else if (marked) {
            ctx.fail(failures::kSecurityLevelChanged);
            (void)cmd.returnUserMode();
            return 0;
        }
    }
    if (rule.marks_in_entry) {
        putSecurityWord(engine, securityWord(rule, job.security_level));
        if (writeSecurityMarking(ctx, failures::kMarkingInEntryFailed) != StepResult::Next) return 0;
    }
    // Kind 9 picks the parameter block by version byte 2, which must be 0.
    const bool known = engine.chips().applyDeviceVersion(job.chip_row, version[2], version[3], version[2]);
    if (!known || version[2] != 0) {
        ctx.logRefusal(CommandName::VersionNotSupported);
        return failed(ctx.fail(failures::kVariantUnsupported));
    }

    const int result = runSteps(ctx, rule.skips_erase ? std::span<const Step>(kBody9WithoutErase)
                                                      : std::span<const Step>(kBody9));
    if (result == 1 && engine.report_mode == ReportMode::Notification) engine.error(kGoodRunNumber);
    return result;
}

}  // namespace isp
