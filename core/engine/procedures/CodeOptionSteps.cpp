#include "core/engine/procedures/CodeOptionSteps.h"

#include <algorithm>
#include <cstring>

#include "core/chips/ImageUse.h"
#include "core/protocol/ISP_Command.h"
#include "core/engine/ISP_Engine.h"
#include "core/engine/ISP_Job.h"
#include "core/engine/procedures/BodySteps.h"
#include "core/engine/procedures/CodeOptionPage.h"
#include "core/image/Checksum.h"

namespace isp::steps {

using namespace texts;

namespace {

// An erased code-option area of 512 bytes sums to 512 x 0xFF = 0x1FE00.
constexpr std::uint16_t kErasedAreaChecksum = 0xFE00;
constexpr int kAreaEraseSteps = 10;

// Kind 8 page: word addresses of the page and of its last 8-byte frame;
// image bytes 0x1FF8..0x1FFF are the image's code option there.
constexpr std::uint16_t kPageWords = 0x0F00;
// Doubling a word address gives the byte address: 0x0FFC is byte 0x1FF8, which lies 0x1F8 past the
// page start at 0x1E00.
constexpr std::uint16_t kPageLastFrameWords = 0x0FFC;
constexpr std::size_t kPageLastFrame = 0x1F8;
// Image offset that lines up with page byte 0x1F0: 0x1E00 + 0x1F0.
constexpr std::size_t kImagePageTail = 0x1FF0;
// 63 x 8 = 504 = 0x1F8, so these frames stop exactly where the last one begins.
constexpr int kPageFramesBeforeLast = 63;

// Kind 10 code-option area: word address 0x3F00 = image bytes 0x7E00..0x7FFF.
constexpr std::uint16_t kAreaWords = 0x3F00;
constexpr std::size_t kAreaImageOffset = kKind10CodeOptionAreaOffset;
static_assert(kAreaImageOffset == 2u * kAreaWords);
constexpr int kAreaFrames = 8;

// Kind 11: the 32-byte code option.
constexpr std::size_t kCodeOption32Offset = kKind11CodeOptionOffset;
constexpr int kCodeOption32SettleMs = 3300;

// A code-option area to erase, and how each of its erase steps fails.
struct AreaErase {
    std::uint16_t words;             // word address of the area
    const Failure& commandFailed;    // the enable-erase command
    const Failure& checksumFailed;   // the area checksum command
    const Failure& notBlank;         // the checksum is not that of an erased area
};

constexpr AreaErase kPageErase{kPageWords, failures::kEraseCommandFailed, failures::kPageBlankReadFailed,
                               failures::kPageNotBlank};
constexpr AreaErase kAreaErase{kAreaWords, failures::kAreaEraseCommandFailed, failures::kAreaChecksumReadFailed,
                               failures::kAreaNotBlank};

// Enable erase of one code-option area, its wait, and the blank check.
StepResult eraseArea(ProcedureContext& ctx, const AreaErase& area) {
    if (!ctx.engine.check(ctx.cmd().enableErase(area.words, 1), CommandName::EnableErase))
        return ctx.fail(area.commandFailed);
    // The wait has to be over before the checksum is requested, since that checksum is the only
    // evidence that the erase worked.
    for (int i = 0; i < kAreaEraseSteps; ++i) ctx.spin(ctx.job.erase_step_ms);
    std::uint16_t sum = 0;
    if (!ctx.engine.check(ctx.cmd().getAreaChecksum(area.words, sum), CommandName::GetChecksum))
        return ctx.fail(area.checksumFailed);
    // The sum is kept in 16 bits, so 0x1FE00 is compared as 0xFE00. A single byte left at 0xFE
    // would give 0xFDFF and end the run.
    if (sum != kErasedAreaChecksum) return ctx.logAndFail(area.notBlank);
    ctx.engine.log(kCodeOptionBlankOk);
    return StepResult::Next;
}

// Common ending of the page and area verifies. The frame plans of body K and kind 10 have a
// progress span of 95, and the move to 100 is made here.
StepResult codeOptionVerified(ProcedureContext& ctx) {
    ctx.engine.progress(100);
    ctx.engine.log(kCodeOptionVerifyOk);
    return ctx.succeed();
}

}  // namespace

// --- body K ---------------------------------------------------------------------

StepResult eraseChipByPageRule(ProcedureContext& ctx) {
    if (!ctx.pageRule->erases_chip) return StepResult::Next;
    const StepResult r = eraseChip(ctx);
    // The blank check runs only after a good erase; any other erase result is returned unchanged.
    return r == StepResult::Next ? blankCheck(ctx) : r;
}

StepResult readCodeOptionWordsForPage(ProcedureContext& ctx) {
    if (!ctx.engine.check(ctx.cmd().getCodeOption4(ctx.codeOptionWords.data()), CommandName::GetCodeOption))
        return ctx.fail(failures::kCodeOptionUpdateFailed);
    return StepResult::Next;
}

StepResult securityGate(ProcedureContext& ctx) {
    const auto mask = static_cast<std::uint8_t>(ctx.param().security_mask & 0xFF);
    // The data is already programmed and verified here, and the code option is still untouched, so
    // stopping leaves it as it was. With mask 0x01, a byte 14 of 0xFE ends the run and 0x01 lets
    // it go on.
    if ((ctx.codeOptionWords[14] & mask) == 0) {
        ctx.engine.progress(100);
        ctx.engine.log(kSecurityEnabled);
        return ctx.succeed();
    }
    ctx.engine.log(kSecurityDisabled);
    return StepResult::Next;
}

StepResult erasePageArea(ProcedureContext& ctx) {
    // The other rows send only the last 8 bytes, so an erase here would lose 504 bytes that
    // nothing writes back.
    if (!ctx.pageRule->writes_whole_page) return StepResult::Next;
    return eraseArea(ctx, kPageErase);
}

StepResult rebuildPage(ProcedureContext& ctx) {
    const CodeOptionPageRule& rule = *ctx.pageRule;
    const auto& co = ctx.codeOptionWords;
    const std::uint8_t* img = ctx.image() + kImagePageTail;  // img[k] = I[0x1FF0 + k]
    auto& page = ctx.page;
    // Overwrites all 512 bytes, so it has to come before the patches below.
    page = codeOptionPageTemplate();
    std::copy_n(co.begin(), 8, page.begin() + 0x1F0);
    page[0x1F8] = img[0x8];
    page[0x1F9] = img[0x9];
    page[0x1FA] = co[10];
    page[0x1FB] = static_cast<std::uint8_t>((img[0xB] | rule.or_1fb) & (co[11] | rule.and_1fb));
    // A bit set only in the or mask comes from the device, one set only in the and mask from the
    // image. With or 0x01 and and 0xFE, image 0x54 and device 0xAB give 0x55 & 0xFF = 0x55.
    page[0x1FC] = img[0xC];
    page[0x1FD] = img[0xD];
    // The masks need not be complements: a bit in both comes out 1, a bit in neither is 1 only if
    // image and device both have it. With or 0x70 and and 0x1F, image 0xFF and device 0x00 give
    // 0x1F, image 0x00 and device 0xFF give 0x70.
    page[0x1FE] = static_cast<std::uint8_t>((img[0xE] | rule.or_1fe) & (co[14] | rule.and_1fe));
    page[0x1FF] = img[0xF];
    return StepResult::Next;
}

StepResult programPage(ProcedureContext& ctx) {
    const bool wholePage = ctx.pageRule->writes_whole_page;
    if (!ctx.engine.check(ctx.cmd().enableProgram(kPageLastFrameWords, 1), CommandName::EnableProgram))
        return ctx.fail(failures::kPageLastFrameProgramFailed);
    // A failed write of the last frame skips the rest of this step's setup;
    // the checksum below tells whether the page arrived.
    if (ctx.cmd().writeRaw8(ctx.page.data() + kPageLastFrame)) {
        ctx.spin(ctx.job.program_step_ms);
        if (wholePage &&
            !ctx.engine.check(ctx.cmd().enableProgram(kPageWords, kPageFramesBeforeLast), CommandName::EnableProgram))
            return ctx.fail(failures::kPageRestProgramFailed);
    }
    if (!wholePage) return StepResult::Next;
    // Frame 62 starts at 62 x 8 = 0x1F0, so the device's own first eight bytes go out last.
    for (int i = 0; i < kPageFramesBeforeLast; ++i) {
        if (!ctx.cmd().writeRaw8(ctx.page.data() + 8 * i)) {
            // Only logged: the step still returns Next, and verifyPage decides the outcome by
            // checksum.
            ctx.engine.log(reports::kCodeOptionProgramFailed.text);
            break;
        }
        ctx.spin(ctx.job.program_step_ms);
    }
    return StepResult::Next;
}

StepResult verifyPage(ProcedureContext& ctx) {
    const bool wholePage = ctx.pageRule->writes_whole_page;
    const std::uint16_t words = wholePage ? kPageWords : kPageLastFrameWords;
    // The checksum command takes a start address and no length. The expected sum covers everything
    // from that address to the page end: 512 bytes or the last 8.
    const std::uint16_t expected = wholePage ? ByteChecksum(ctx.page.data(), ctx.page.size())
                                             : ByteChecksum(ctx.page.data() + kPageLastFrame, 8);
    std::uint16_t sum = 0;
    if (!ctx.engine.check(ctx.cmd().getAreaChecksum(words, sum), CommandName::GetChecksum))
        return ctx.fail(failures::kPageVerifyReadFailed);
    if (sum != expected) return ctx.logAndFail(failures::kPageVerifyMismatch);
    return codeOptionVerified(ctx);
}

// --- kind 10 ---------------------------------------------------------------------

StepResult readCodeOptionWordsForArea(ProcedureContext& ctx) {
    // Same command as for the page, but a failure is reported as a failed read, not a failed
    // update.
    if (!ctx.engine.check(ctx.cmd().getCodeOption4(ctx.codeOptionWords.data()), CommandName::GetCodeOption))
        return ctx.fail(failures::kCodeOptionReadFailed);
    return StepResult::Next;
}

StepResult eraseCodeOptionArea(ProcedureContext& ctx) {
    return eraseArea(ctx, kAreaErase);
}

StepResult patchCodeOptionArea(ProcedureContext& ctx) {
    const auto& co = ctx.codeOptionWords;
    auto& area = ctx.page;
    // Bytes not patched below, 0x1FE and 0x1FF among them, keep the image's values.
    std::copy_n(ctx.image() + kAreaImageOffset, area.size(), area.begin());
    std::copy_n(co.begin(), 11, area.begin() + 0x1F0);
    // Bits 0 and 1 come from the device, the rest from the image copied above: device 0x02 and
    // image 0xFD give 0x02 | 0xFC = 0xFE.
    area[0x1FB] = static_cast<std::uint8_t>((co[11] & 0x03) | (area[0x1FB] & 0xFC));
    area[0x1FC] = co[12];
    area[0x1FD] = co[13];
    return StepResult::Next;
}

StepResult programCodeOptionArea(ProcedureContext& ctx) {
    if (!ctx.engine.check(ctx.cmd().enableProgram(kAreaWords, kAreaFrames), CommandName::EnableProgram))
        return ctx.fail(failures::kAreaProgramCommandFailed);
    for (int i = 0; i < kAreaFrames; ++i) {
        if (!ctx.cmd().writeRaw64(ctx.page.data() + 64 * i)) {
            ctx.engine.log(reports::kCodeOptionProgramFailed.text);
            break;
        }
        ctx.spin(ctx.job.program_step_ms);
    }
    return StepResult::Next;
}

StepResult verifyCodeOptionArea(ProcedureContext& ctx) {
    std::uint16_t sum = 0;
    if (!ctx.engine.check(ctx.cmd().getAreaChecksum(kAreaWords, sum), CommandName::GetChecksum))
        return ctx.fail(failures::kAreaChecksumReadFailed);
    // Summed over the patched buffer, not the image, because the two can differ in bytes
    // 0x1F0..0x1FD.
    if (sum != ByteChecksum(ctx.page.data(), ctx.page.size()))
        return ctx.logAndFail(failures::kCodeOptionVerifyMismatch);
    return codeOptionVerified(ctx);
}

// --- kind 11 ---------------------------------------------------------------------

StepResult readCodeOption32(ProcedureContext& ctx) {
    if (!ctx.engine.check(ctx.cmd().getCodeOption64(ctx.codeOption32.data()), CommandName::GetCodeOption))
        return ctx.fail(failures::kCodeOptionReadFailed);
    return StepResult::Next;
}

StepResult writeCodeOption32(ProcedureContext& ctx) {
    const std::uint8_t* wanted = ctx.image() + kCodeOption32Offset;
    if (!ctx.engine.check(ctx.cmd().setEncryption64Long(wanted), CommandName::SetEncryption))
        return ctx.fail(failures::kCodeOption32WriteFailed);
    // Compares with the value read before the write, so readCodeOption32 must have run first. Old
    // 0x00 and new 0x01 wait; old 0x01 does not.
    if ((wanted[31] & 0x01) != 0 && (ctx.codeOption32[31] & 0x01) == 0) ctx.spin(kCodeOption32SettleMs);
    return StepResult::Next;
}

StepResult verifyCodeOption32(ProcedureContext& ctx) {
    // Replaces the old value in the context with what the device now holds.
    const StepResult read = readCodeOption32(ctx);
    if (read != StepResult::Next) return read;
    if (std::memcmp(ctx.codeOption32.data(), ctx.image() + kCodeOption32Offset, ctx.codeOption32.size()) != 0)
        return ctx.fail(failures::kCodeOptionVerifyMismatch);
    ctx.engine.log(kCodeOptionVerifyOk);
    // Goes on where the other verifies end the run, because kind 11 programs its data after the
    // code option.
    return StepResult::Next;
}

}  // namespace isp::steps
