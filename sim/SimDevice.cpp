/*
 * Emulates a chip's boot loader and user firmware at the level of HID feature reports. A handle
 * passes each transfer to setFeature or getFeature with the generation it was opened under; admit
 * applies due restarts and refuses stale handles, then a write goes through onWrite, which changes
 * the memory and prepares a reply, and a later read fetches that reply through currentReply.
 * Restarts, unplugging and the vanish fault raise the generation, which invalidates open handles.
 * All of this lives in State, whose methods take no lock themselves: SimDevice's methods hold
 * mutex_ around them, so the node and listener callbacks run under that lock too. Time is looked
 * at when a call comes in; nothing runs in the background.
 */
#include "sim/SimDevice.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/chips/ChipTable.h"
#include "core/base/Clock.h"
#include "core/protocol/ISP_Command.h"
#include "core/protocol/Protocol.h"
#include "core/image/Checksum.h"

namespace isp::sim {

using namespace protocol;

namespace {

using Frame = std::array<std::uint8_t, 64>;

// Erase unit of the 64-byte family's 0x04 command (x and y count these).
constexpr std::size_t kKind9EraseUnit = 1024;
// Code-option pages and the area checksum work on 512-byte pages.
constexpr std::size_t kPageSize = 512;
// Smallest flash a device gets: room for every code-option page of the 8-bit rows.
constexpr std::size_t kMinFlashSize = 0x10000;

// End of the code-option page whose last 16 bytes are the code option the
// 4-frame read returns, or 0 for rows that keep it apart from flash.
std::size_t codeOptionPageEnd(int procedureKind) {
    // Word addresses are doubled to get bytes: word 0x0F00 is byte 0x1E00, and 512 bytes on is the
    // end, 0x2000. In the same way word 0x3F00 gives 0x7E00 and the end 0x8000.
    if (procedureKind == 8) return 0x2000;   // page at word 0x0F00
    if (procedureKind == 10) return 0x8000;  // page at word 0x3F00
    return 0;
}

// Null for an index outside the table; callers take that as a chip without a main array instead of
// reading past the end.
const ISP_ChipParam* blockAt(int index) {
    if (index < 0 || index >= kParamBlockCount) return nullptr;
    return &chipParams()[static_cast<std::size_t>(index)];
}

std::size_t flashSizeForRow(const ISP_ChipInfo& row) {
    std::size_t size = kMinFlashSize;
    // Any variant the device may be told to report must fit.
    for (int i = row.base_param_index; i < row.base_param_index + 4 && i < kParamBlockCount; ++i)
        size = std::max(size, static_cast<std::size_t>(chipParams()[static_cast<std::size_t>(i)].image_size_bytes));
    // Rounds up to whole erase units: 65537 bytes become 65 units, 66560 bytes.
    return (size + kKind9EraseUnit - 1) / kKind9EraseUnit * kKind9EraseUnit;
}

// A thin forwarder that holds a reference to the device, so it must not outlive it. It does no
// checks of its own: the device compares the generation at each transfer.
class SimHandle final : public HidHandle {
public:
    SimHandle(SimDevice& device, std::uint64_t generation) : device_(device), generation_(generation) {}
    HidError setFeature(const std::uint8_t* data, std::size_t length) override {
        return device_.setFeature(generation_, data, length);
    }
    HidError getFeature(std::uint8_t* data, std::size_t length) override {
        return device_.getFeature(generation_, data, length);
    }

private:
    SimDevice& device_;
    std::uint64_t generation_;
};

}  // namespace

// ---------------------------------------------------------------------------

SimDeviceConfig SimDeviceConfig::forRow(int row) {
    const ISP_ChipInfo& info = initialChipRow(row);
    SimDeviceConfig c;
    c.row = row;
    // Gives each row its own product id in user mode, e.g. 0x1015 for row 21.
    c.user_pid = static_cast<std::uint16_t>(0x1000 + row);
    c.boot_command = ISP_Command::bootCommandBytes(row, {});
    c.boot_vid = info.vid;
    c.boot_pid = info.pid;
    // The variant sits in byte 3, where block() looks for it when choosing the parameter block.
    c.version = {info.version0, info.version1, info.version2, info.variant};
    c.code_option.fill(0xFF);
    // The one row whose blank checksum is the word sum of an all-zero array.
    c.erased_value = row == 21 ? 0x00 : 0xFF;
    return c;
}

std::optional<SimDeviceConfig> SimDeviceConfig::forModel(std::string_view model) {
    const std::optional<int> row = findChipByName(model);
    if (!row) return std::nullopt;
    return forRow(*row);
}

// ---------------------------------------------------------------------------

struct SimDevice::State {
    // `row` is looked up from cfg.row, not from the moved-from parameter. This relies on cfg being
    // declared before row, since members are initialised in declaration order.
    State(SimDeviceConfig c, Clock& k, NodeNames n, ChangeListener l)
        : cfg(std::move(c)), clock(k), nodes(std::move(n)), onChange(std::move(l)), row(initialChipRow(cfg.row)) {}

    SimDeviceConfig cfg;
    Clock& clock;
    NodeNames nodes;
    ChangeListener onChange;
    const ISP_ChipInfo& row;
    std::size_t reportLength = 8;
    // One more than reportLength, for the report id byte in front of the payload.
    int featureLength = 9;

    // Presence.
    SimMode mode = SimMode::BootLoader;
    std::string path;
    std::string serial;
    std::string port;
    // Raised by a restart, unplug, plug and the vanish fault. A handle works while its own number
    // equals this one.
    std::uint64_t generation = 1;
    // Three separate reasons to be absent, besides the gone time: unplugged by a call, vanished
    // through a fault (until plug()), and needNewPath while the old node is given back and no new
    // one is taken yet.
    bool unplugged = false;
    bool vanished = false;
    bool needNewPath = false;
    // The lowest value means no wait: any clock reading is past it.
    std::int64_t goneUntilUs = std::numeric_limits<std::int64_t>::min();
    std::int64_t accessibleAtUs = std::numeric_limits<std::int64_t>::min();
    // What the listener was last told: present or not, and under which path.
    bool toldPresent = false;
    // Kept apart from `path`, so that a removal names the node the listener knows even after the
    // device has left it.
    std::string toldPath;

    // Boot-loader memory.
    std::vector<std::uint8_t> flash;
    std::array<std::uint8_t, 32> codeOption{};  // bytes 0..15 live in flash on page rows
    // End of the flash page holding code option bytes 0..15, or 0 when all 32 bytes are kept in
    // codeOption.
    std::size_t coPageEnd = 0;
    std::array<std::uint8_t, 4> version{};
    std::array<std::uint8_t, 4> secondWord{};
    std::uint32_t checkData = 0;
    // True until the main array is programmed and again after it is erased; checksum() then
    // answers with the row's blank constant.
    bool blank = true;

    // Reply state.
    Frame reply{};
    bool replyWordChecksum = false;  // bytes 8..9 = word sum of the image area, taken at read time
    // While above 0, each boot-loader write is taken as flash data, whatever its bytes look like.
    int framesLeft = 0;
    std::size_t frameOffset = 0;
    // 0x2x set.
    Frame pollReply{};
    // Reads of a pending 0x2x reply that still have to answer busy.
    int busyLeft = 0;
    // Set by the poll command and cleared by the next command or data frame; while set, reads take
    // pollReply instead of reply.
    bool polling = false;
    // Frames announced by 0x25: data mode starts once the poll has answered.
    int armedFrames = -1;

    SimFaults faults;
    int badHeaderUsed = 0;
    SimCounters counters;
    std::vector<SimFrame> log;

    // The read is counted before this is asked, so mute_read_at = 5 fails the fifth read and those
    // after it, unlike fail_read_at, which hits one read.
    bool muted() const { return faults.mute_read_at > 0 && counters.reads >= faults.mute_read_at; }

    int kind() const { return row.procedure_kind; }
    bool isKind9() const { return kind() == 9; }
    bool is2xSet() const { return kind() == 6; }

    // The parameter block follows the version bytes the device reports, so setVersion() also
    // changes the checksum and image lengths. Null when the offset leads outside the table.
    const ISP_ChipParam* block() const {
        const int offset = isKind9() ? version[2] : version[3];
        return blockAt(row.base_param_index + offset);
    }
    // End of the area covered by the program checksum. It is limited to the flash size so that
    // sums and fills stay inside the vector, and is 0 without a parameter block.
    std::size_t mainEnd() const {
        const ISP_ChipParam* b = block();
        return b ? std::min(flash.size(), static_cast<std::size_t>(b->checksum_length_bytes)) : 0;
    }
    std::size_t imageEnd() const {
        const ISP_ChipParam* b = block();
        return b ? std::min(flash.size(), static_cast<std::size_t>(b->image_size_bytes)) : 0;
    }

    std::int64_t now() const { return clock.nowMicros(); }

    // Applies a restart whose gone time is over.
    void refresh() {
        // The new node is taken before tell(), so the arrival carries the new path. A device that
        // keeps its path skips this, and tell() alone reports it back once the gone time is over.
        if (needNewPath && !unplugged && !vanished && now() >= goneUntilUs) {
            path = nodes.take(cfg.return_path, this);
            needNewPath = false;
        }
        tell();
    }
    // Says nothing of a restart that is due but not yet applied: needNewPath stays set until
    // refresh() has run, so callers refresh first.
    bool present() const { return !unplugged && !vanished && !needNewPath && now() >= goneUntilUs; }

    // Tells the listener when presence differs from what it was last told.
    void tell() {
        const bool now = present();
        // Compares with the last report, so repeated calls stay quiet and refresh() can be called
        // as often as needed.
        if (now == toldPresent) return;
        if (now)
            toldPath = path;
        toldPresent = now;
        if (onChange) onChange(DeviceEvent{now ? DeviceChange::Arrival : DeviceChange::Removal, toldPath});
    }
    // A restart is a removal even when the device is back at once.
    void tellGone() {
        // With a gone time of 0, tell() would see the device present before and after and report
        // nothing. Clearing toldPresent here makes the following refresh() report an arrival as
        // well.
        if (!toldPresent) return;
        toldPresent = false;
        if (onChange) onChange(DeviceEvent{DeviceChange::Removal, toldPath});
    }

    // Gone from its node, to come back as a new one: the node is free for
    // another device from now on.
    void leaveNode() {
        // The check keeps the node from being given back twice, for example when plug() is called
        // while a restarted device is still waiting for its new path.
        if (!needNewPath) nodes.give(path, this);
        needNewPath = true;
    }

    // Common to both directions. With gone_ms 300 and access_delay_ms 200, a restart at 1,000,000
    // us makes the device present from 1,300,000 us and openable from 1,500,000 us. Flash, code
    // option and version bytes are kept.
    void restart(SimMode to) {
        mode = to;
        ++counters.restarts;
        ++generation;
        goneUntilUs = now() + static_cast<std::int64_t>(cfg.gone_ms) * 1000;
        accessibleAtUs = goneUntilUs + static_cast<std::int64_t>(cfg.access_delay_ms) * 1000;
        if (cfg.reenumeration == Reenumeration::NewPath) leaveNode();
        tellGone();
        // The new mode starts without a half-finished program run or an old answer; otherwise the
        // first writes after the restart could be stored as flash data.
        framesLeft = 0;
        polling = false;
        armedFrames = -1;
        reply.fill(0);
        replyWordChecksum = false;
        refresh();
    }

    // --- code option storage -------------------------------------------------
    std::uint8_t coByte(std::size_t i) const {
        // With the page ending at 0x2000, bytes 0..15 are read from 0x1FF0..0x1FFF, so erasing or
        // programming that page also changes the code option. Bytes 16..31 come from the array.
        if (coPageEnd && i < 16) return flash[coPageEnd - 16 + i];
        return codeOption[i];
    }
    void setCoByte(std::size_t i, std::uint8_t v) {
        if (coPageEnd && i < 16)
            flash[coPageEnd - 16 + i] = v;
        else
            codeOption[i] = v;
    }
    std::array<std::uint8_t, 32> coBytes() const {
        std::array<std::uint8_t, 32> out{};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = coByte(i);
        return out;
    }

    // --- flash ---------------------------------------------------------------
    void fill(std::size_t from, std::size_t to, std::uint8_t v) {
        // The end is cut to the flash size and an empty or reversed range does nothing, so erase
        // commands may pass any range.
        to = std::min(to, flash.size());
        if (from < to) std::fill(flash.begin() + static_cast<std::ptrdiff_t>(from),
                                 flash.begin() + static_cast<std::ptrdiff_t>(to), v);
    }
    // Stores the bytes as they come, without requiring an erase first; bytes past the end of flash
    // are dropped. Flip faults are applied here, so the wrong byte really is in memory and shows
    // in checksums and read-backs.
    void program(std::size_t offset, const std::uint8_t* data, std::size_t n) {
        for (std::size_t i = 0; i < n && offset + i < flash.size(); ++i) {
            std::uint8_t v = data[i];
            for (const FlashFlip& f : faults.flips)
                if (f.address == offset + i) v ^= f.mask;
            flash[offset + i] = v;
        }
        if (offset < mainEnd()) blank = false;
    }
    // 8-byte erase: an address inside the main array erases all of it; one
    // beyond it erases b 512-byte pages from there (the code-option page).
    void erase8(std::uint16_t a, std::uint8_t b) {
        ++counters.erases;
        // `a` is a word address: 0x0F00 means byte 0x1E00.
        const std::size_t start = 2u * a;
        const std::size_t end = mainEnd();
        if (start < end) {
            fill(start, end, cfg.erased_value);
            blank = true;
        } else {
            // With a = 0x0F00, b = 1 and a main array ending at or before 0x1E00, this clears
            // 0x1E00..0x1FFF. On kind 8 that includes code option bytes 0..15. `blank` is left
            // alone, as the main array is not touched.
            fill(start, start + kPageSize * b, cfg.erased_value);
        }
    }
    std::uint16_t checksum() const {
        const ISP_ChipParam* b = block();
        if (!b) return 0;
        // An erased 8-bit chip answers with a constant of its own, not a sum.
        if (blank) return b->blank_checksum;
        return ByteChecksum(flash.data(), mainEnd());
    }
    // From byte 2a up to the end of the 512-byte page holding it.
    std::uint16_t areaChecksum(std::uint16_t a) const {
        const std::size_t start = 2u * a;
        if (start >= flash.size()) return 0;
        // For a = 0x0F10 the sum starts at byte 0x1E20 and ends before 0x2000, the next multiple
        // of 512. The start check above keeps the length from going negative.
        const std::size_t end = std::min(flash.size(), (start / kPageSize + 1) * kPageSize);
        return ByteChecksum(flash.data() + start, end - start);
    }
    // Covers the whole image, unlike checksum(), which stops at mainEnd().
    std::uint16_t imageWordChecksum() const { return WordChecksum(flash.data(), imageEnd()); }

    void startData(std::uint16_t a, std::uint16_t n) {
        // `n` counts frames, not bytes; with 0 the boot loader stays in command mode.
        framesLeft = n;
        // Frames are page-aligned: 16 on an 8-byte frame stays 16, 16 on a
        // 64-byte frame means the array start.
        frameOffset = (2u * a) / reportLength * reportLength;
    }

    // --- reply helpers ---------------------------------------------------------
    void header(Frame& f, const Frame& rq) {
        // A reply repeats the first four bytes of its request, which is what lets a host match the
        // two. The fault inverts the top bit of byte 3, so the reply no longer matches.
        std::memcpy(f.data(), rq.data(), 4);
        // bad_header_times = 0 means no limit; otherwise badHeaderUsed counts the spoiled replies
        // until setFaults() or resetCounters() clears it.
        if (faults.bad_header_opcode == rq[0] &&
            (faults.bad_header_times == 0 || badHeaderUsed < faults.bad_header_times)) {
            ++badHeaderUsed;
            f[3] ^= 0x80;
        }
    }
    // Gives the refusal code when the command failed or when the bad-status fault names this
    // opcode, even though the command has been carried out.
    std::uint32_t status(std::uint8_t opcode, bool ok = true) const {
        return (ok && faults.bad_status_opcode != opcode) ? kAck : kNak;
    }
    void ack(Frame& f, std::uint8_t opcode, bool ok = true) { putLe32(f.data() + 4, status(opcode, ok)); }
    void checksumReply(Frame& f, std::uint8_t opcode, std::uint16_t sum) {
        // Just the low 16 bits of the status fit here, because the sum takes bytes 6..7.
        putLe16(f.data() + 4, static_cast<std::uint16_t>(status(opcode)));
        putLe16(f.data() + 6, sum);
    }
    void codeOptionReply(Frame& f, std::uint8_t sub) {
        // Word `sub` in bytes 4..7; the 64-byte read takes all 32 bytes from byte 4.
        const std::array<std::uint8_t, 32> co = coBytes();
        // For sub = 3 the copy starts at code option byte 12; an 8-byte frame then shows bytes
        // 12..15. From sub = 8 on nothing is copied and the reply keeps zeros there.
        const std::size_t from = std::min<std::size_t>(4u * sub, co.size());
        std::memcpy(f.data() + 4, co.data() + from, co.size() - from);
    }
    void writeCoWord(std::uint8_t sub, const std::uint8_t* bytes) {
        // Eight words of four bytes make up the 32 bytes, so sub ends at 7. The callers
        // acknowledge in either case, so an ignored write shows up when the code option is read
        // back.
        if (faults.ignore_code_option_write || sub > 7) return;
        for (std::size_t i = 0; i < 4; ++i) setCoByte(4u * sub + i, bytes[i]);
    }

    // --- frames ------------------------------------------------------------------
    void onWrite(const Frame& f) {
        // The order of these checks matters: user firmware knows none of the boot-loader commands,
        // and data frames must be taken before the marker check, since flash data may hold any
        // bytes.
        if (mode == SimMode::UserFirmware) return onUserFrame(f);
        if (framesLeft > 0) return onDataFrame(f);
        // Clearing the reply first means that a frame nobody answers reads back as zeros instead
        // of the previous answer.
        reply.fill(0);
        replyWordChecksum = false;
        if (f[1] != kMarker1 || f[2] != kMarker2) return;  // not a command frame: no answer
        if (is2xSet())
            on2x(f);
        else
            on0x(f);
    }

    void onUserFrame(const Frame& f) {
        reply.fill(0);
        // Compares just the length of boot_command; the rest of the frame does not matter. The
        // restart makes the handle that sent it stale, though this write itself still succeeds.
        if (std::equal(cfg.boot_command.begin(), cfg.boot_command.end(), f.begin())) {
            ++counters.boot_commands;
            restart(SimMode::BootLoader);
            return;
        }
        // The version goes into bytes 0 and 1, low byte first. Other user-mode frames leave the
        // reply at zero.
        if (std::equal(kUserModeSignature.begin(), kUserModeSignature.end(), f.begin()) && f[7] == kUserGetVersion)
            putLe16(reply.data(), cfg.user_firmware_version);
    }

    void onDataFrame(const Frame& f) {
        ++counters.data_frames;
        // Makes the next read return the acknowledge prepared here instead of the older poll
        // reply.
        polling = false;
        program(frameOffset, f.data(), reportLength);
        // Moves on by a full report even if the host sent less, because setFeature pads short
        // payloads with zeros.
        frameOffset += reportLength;
        --framesLeft;
        reply.fill(0);
        if (is2xSet()) {
            // Each frame is acknowledged; the host looks at byte 4 only.
            putHeader(reply.data(), kEnableProgram2x);
            putLe32(reply.data() + 4, kAck);
        } else if (isKind9()) {
            // The read after the frames carries the word sum of what arrived.
            putHeader(reply.data(), kEnableProgram);
            putLe32(reply.data() + 4, kAck);
            // currentReply computes the sum at read time, so one read after the last frame covers
            // all of them. Rows that are neither kind 9 nor the 0x2x set leave the reply at zero.
            replyWordChecksum = true;
        }
    }

    void on0x(const Frame& rq) {
        const std::uint8_t op = rq[0];
        Frame& r = reply;
        switch (op) {
            case kGetVersion:
                // Answers for the older command set are ready as soon as the write returns, with
                // no poll in between.
                header(r, rq);
                // 4..7 for the 8-byte command, 8..15 (two words) for the 64-byte one.
                std::memcpy(r.data() + 4, version.data(), 4);
                // getFeature cuts the reply at reportLength, so with 8-byte frames these two words
                // do not reach the host.
                std::memcpy(r.data() + 8, version.data(), 4);
                std::memcpy(r.data() + 12, secondWord.data(), 4);
                break;
            case kComparePassword:
                if (isKind9()) {
                    // Code-option erase: the security marking and code option go blank.
                    secondWord[2] = secondWord[3] = 0xFF;
                    for (std::size_t i = 0; i < codeOption.size(); ++i) setCoByte(i, 0xFF);
                    // Leaves without a header, so a read after this command returns zeros.
                    break;
                }
                header(r, rq);
                ack(r, op, std::equal(cfg.password.begin(), cfg.password.end(), rq.begin() + 4));
                break;
            case kSetEncryption:
                if (isKind9()) {
                    secondWord[2] = rq[6];
                    secondWord[3] = rq[7];
                } else if (kind() == 11) {
                    // The whole code option arrives in one frame, from byte 4 on, and nothing is
                    // acknowledged; the host has to read it back to see the result.
                    if (!faults.ignore_code_option_write)
                        for (std::size_t i = 0; i < 32; ++i) setCoByte(i, rq[4 + i]);
                } else {
                    header(r, rq);
                    ack(r, op);
                }
                break;
            case kEnableErase:
                if (isKind9()) {
                    ++counters.erases;
                    const std::size_t x = le16(rq.data() + 4), y = le16(rq.data() + 8);
                    // Start and length count 1024-byte units: x = 2, y = 3 erases bytes 2048 up to
                    // 5120.
                    fill(x * kKind9EraseUnit, (x + y) * kKind9EraseUnit, cfg.erased_value);
                    blank = true;
                    replyWordChecksum = true;
                } else {
                    erase8(le16(rq.data() + 4), rq[6]);
                }
                // The erase result read expects 04 AA 55 00 and the acknowledge.
                header(r, rq);
                ack(r, op);
                break;
            case kEnableProgram:
                if (isKind9())
                    startData(0, le16(rq.data() + 8));
                else
                    startData(le16(rq.data() + 4), le16(rq.data() + 6));
                // startData has already run, so after this acknowledge the next writes count as
                // data until framesLeft reaches 0.
                header(r, rq);
                ack(r, op);
                break;
            case kGetChecksum:
                header(r, rq);
                // Byte 3 = 1 asks for the rest of one 512-byte page from the given word address;
                // other values ask for the main array.
                checksumReply(r, op, rq[3] == 1 ? areaChecksum(le16(rq.data() + 4)) : checksum());
                break;
            case kReturnUserMode:
                // No header is written: the restart clears the reply, and the sender's handle
                // cannot read any more.
                restart(SimMode::UserFirmware);
                break;
            case kSetCodeOption:
                writeCoWord(rq[3], rq.data() + 4);
                header(r, rq);
                ack(r, op);
                break;
            case kGetCodeOption:
                header(r, rq);
                codeOptionReply(r, rq[3]);
                break;
            case kCheckData:
                header(r, rq);
                putLe32(r.data() + 8, checkData);
                break;
            default:
                break;  // unknown to this boot loader: no answer
        }
    }

    // 0x2x set: the reply is prepared now and handed out by the 0x2A poll.
    void on2x(const Frame& rq) {
        const std::uint8_t op = rq[0];
        if (op == kPoll2x) {
            ++counters.polls;
            // A poll leaves pollReply and the busy count alone; these advance when the host reads.
            polling = true;
            return;
        }
        polling = false;
        // A new command drops frames announced by a program command whose poll was not read to the
        // end.
        armedFrames = -1;
        Frame& r = pollReply;
        int busy = cfg.command_busy_polls;
        switch (op) {
            case kEnterIsp2x:
            case kSetEncryption2x:
                r.fill(0);
                header(r, rq);
                ack(r, op);
                break;
            case kGetVersion2x:
                r.fill(0);
                header(r, rq);
                std::memcpy(r.data() + 4, version.data(), 4);
                break;
            case kComparePassword2x:
                r.fill(0);
                header(r, rq);
                ack(r, op, std::equal(cfg.password.begin(), cfg.password.end(), rq.begin() + 4));
                break;
            case kEnableErase2x:
                erase8(le16(rq.data() + 4), rq[6]);
                r.fill(0);
                header(r, rq);
                ack(r, op);
                busy = cfg.erase_busy_polls;
                break;
            case kEnableProgram2x:
                startData(le16(rq.data() + 4), le16(rq.data() + 6));
                // The count is moved out of framesLeft because the host's next write is the poll.
                // With framesLeft set now, that poll frame would be programmed into flash.
                armedFrames = framesLeft;
                framesLeft = 0;
                r.fill(0);
                header(r, rq);
                ack(r, op);
                break;
            case kGetChecksum2x:
                r.fill(0);
                header(r, rq);
                checksumReply(r, op, rq[3] == 1 ? areaChecksum(le16(rq.data() + 4)) : checksum());
                break;
            case kReturnUserMode2x:
                // The restart has reset the reply state, so this returns without setting a busy
                // count.
                restart(SimMode::UserFirmware);
                return;
            case kSetCodeOption2x:
                writeCoWord(rq[3], rq.data() + 4);
                r.fill(0);
                header(r, rq);
                ack(r, op);
                break;
            case kGetCodeOption2x:
                r.fill(0);
                header(r, rq);
                codeOptionReply(r, rq[3]);
                break;
            default:
                r.fill(0);
                return;
        }
        // Set after the command has run: the memory has already changed while the polls still
        // answer busy.
        busyLeft = busy;
    }

    // Builds what the next read returns. With two busy polls set, the first two reads answer busy
    // and the third gives the prepared reply; reading again without a new command repeats it.
    Frame currentReply() {
        if (mode == SimMode::BootLoader && polling) {
            if (faults.busy_forever || busyLeft > 0) {
                // busy_forever may be on with the count already at 0, so the count must not drop
                // below it.
                if (busyLeft > 0) --busyLeft;
                ++counters.busy_replies;
                Frame busyFrame{};
                std::memcpy(busyFrame.data(), pollReply.data(), 4);
                putLe32(busyFrame.data() + 4, kBusy);
                return busyFrame;
            }
            if (armedFrames >= 0) {
                // Data mode starts with the read that delivers the final answer, so polls before
                // it are still understood as polls.
                framesLeft = armedFrames;
                armedFrames = -1;
            }
            return pollReply;
        }
        Frame out = reply;
        // Taken from the flash as it is now, so it includes frames that arrived since the reply
        // was prepared.
        if (replyWordChecksum) putLe16(out.data() + 8, imageWordChecksum());
        return out;
    }

    void record(bool write, bool ok, const std::uint8_t* data, std::size_t n) {
        // Without log_frames nothing is kept, so frameLog() and writtenFrames() stay empty.
        if (!cfg.log_frames) return;
        SimFrame f;
        f.time_us = now();
        f.write = write;
        f.ok = ok;
        f.mode = mode;
        if (data) f.data.assign(data, data + n);
        log.push_back(std::move(f));
    }

    // Common checks of one transfer; false when it fails.
    bool admit(std::uint64_t gen) {
        // Must come first: a restart whose gone time has just ended has to take its new node
        // before presence is tested.
        refresh();
        const int index = counters.transfers();
        // Both callers count the transfer before calling, so this one is included in the index.
        // The device then stays away until plug(), and the raised generation keeps old handles
        // dead after that.
        if (faults.vanish_at > 0 && index == faults.vanish_at) {
            vanished = true;
            ++generation;
            tell();
            return false;
        }
        // Presence alone is not enough: after a quick restart the device is there again, but a
        // handle from before it must still fail.
        return present() && gen == generation;
    }
};

// ---------------------------------------------------------------------------

SimDevice::SimDevice(SimDeviceConfig config, Clock& clock, NodeNames nodes, ChangeListener onChange)
    : s_(std::make_unique<State>(std::move(config), clock, std::move(nodes), std::move(onChange))) {
    State& s = *s_;
    s.reportLength = static_cast<std::size_t>(s.row.report_length);
    s.featureLength = s.cfg.feature_report_length > 0 ? s.cfg.feature_report_length
                                                      : static_cast<int>(s.reportLength) + 1;
    s.mode = s.cfg.start_in_user_mode ? SimMode::UserFirmware : SimMode::BootLoader;
    // The State's address identifies the holder of the node, and the same address gives it back
    // later in leaveNode().
    s.path = s.nodes.take({}, &s);
    // From "sim:3" come the serial "SIM3" and the port "1-3". Both are set once, so they still
    // identify the device after a restart onto another path.
    s.serial = s.cfg.serial.empty() ? "SIM" + s.path.substr(s.path.find(':') + 1) : s.cfg.serial;
    s.port = s.cfg.port.empty() ? "1-" + s.path.substr(s.path.find(':') + 1) : s.cfg.port;
    // Flash and coPageEnd must be ready before the code option is stored below, because setCoByte
    // may write bytes 0..15 into the flash.
    s.flash.assign(flashSizeForRow(s.row), s.cfg.erased_value);
    s.coPageEnd = codeOptionPageEnd(s.kind());
    s.version = s.cfg.version;
    s.secondWord = s.cfg.second_word;
    s.checkData = s.cfg.check_data;
    s.faults = s.cfg.faults;
    for (std::size_t i = 0; i < s.codeOption.size(); ++i) s.setCoByte(i, s.cfg.code_option[i]);
    // Comes last, so the arrival is reported for a fully set up device; the listener is called
    // from within the constructor.
    s.tell();
}

// Defined here because deleting the State needs its full definition, which this source file holds.
SimDevice::~SimDevice() = default;

SimDeviceConfig SimDevice::config() const {
    std::lock_guard lock(mutex_);
    return s_->cfg;
}
// Takes no lock: the configuration's row is not changed after construction.
int SimDevice::row() const { return s_->cfg.row; }
SimMode SimDevice::mode() const {
    std::lock_guard lock(mutex_);
    return s_->mode;
}
bool SimDevice::present() const {
    std::lock_guard lock(mutex_);
    // Although the method is const, this may take a new node and call the listener.
    s_->refresh();
    return s_->present();
}
std::string SimDevice::path() const {
    std::lock_guard lock(mutex_);
    s_->refresh();
    return s_->path;
}

std::optional<HidDeviceInfo> SimDevice::info() const {
    std::lock_guard lock(mutex_);
    State& s = *s_;
    s.refresh();
    if (!s.present()) return std::nullopt;
    HidDeviceInfo i;
    i.path = s.path;
    i.serial = s.serial;
    i.port = s.port;
    // The two modes appear as different USB devices; serial and port stay the same, so a host can
    // recognise the device across a restart.
    const bool user = s.mode == SimMode::UserFirmware;
    i.vid = user ? s.cfg.user_vid : s.cfg.boot_vid;
    i.pid = user ? s.cfg.user_pid : s.cfg.boot_pid;
    i.release = user ? s.cfg.user_release : s.cfg.boot_release;
    i.product = user ? s.cfg.user_product : s.cfg.boot_product;
    // Usage page and usage follow the HID tables: a vendor-defined page for the plain class, and
    // the generic desktop page with mouse (2) or keyboard (6).
    switch (s.cfg.interface_class) {
        case HidInterfaceClass::Hid: i.usage_page = 0xFF00, i.usage = 0x01; break;
        case HidInterfaceClass::Mouse: i.usage_page = 0x01, i.usage = 0x02; break;
        case HidInterfaceClass::Keyboard: i.usage_page = 0x01, i.usage = 0x06; break;
    }
    i.feature_report_length = s.featureLength;
    i.feature_report_id = s.cfg.feature_report_id;
    return i;
}

std::size_t SimDevice::flashSize() const {
    std::lock_guard lock(mutex_);
    return s_->flash.size();
}
std::vector<std::uint8_t> SimDevice::flash() const {
    std::lock_guard lock(mutex_);
    return s_->flash;
}
std::vector<std::uint8_t> SimDevice::flash(std::size_t offset, std::size_t length) const {
    std::lock_guard lock(mutex_);
    const auto& f = s_->flash;
    if (offset >= f.size()) return {};
    // The offset is known to be inside the flash here, so the subtraction cannot wrap; a range
    // running over the end is shortened.
    const std::size_t n = std::min(length, f.size() - offset);
    return {f.begin() + static_cast<std::ptrdiff_t>(offset), f.begin() + static_cast<std::ptrdiff_t>(offset + n)};
}
std::array<std::uint8_t, 32> SimDevice::codeOption() const {
    std::lock_guard lock(mutex_);
    return s_->coBytes();
}
std::array<std::uint8_t, 4> SimDevice::version() const {
    std::lock_guard lock(mutex_);
    return s_->version;
}
std::array<std::uint8_t, 4> SimDevice::secondWord() const {
    std::lock_guard lock(mutex_);
    return s_->secondWord;
}
std::array<std::uint8_t, 2> SimDevice::marking() const {
    std::lock_guard lock(mutex_);
    return {s_->secondWord[2], s_->secondWord[3]};
}
bool SimDevice::blank() const {
    std::lock_guard lock(mutex_);
    return s_->blank;
}
const ISP_ChipParam* SimDevice::paramBlock() const {
    std::lock_guard lock(mutex_);
    return s_->block();
}
SimCounters SimDevice::counters() const {
    std::lock_guard lock(mutex_);
    return s_->counters;
}
bool SimDevice::muted() const {
    std::lock_guard lock(mutex_);
    return s_->muted();
}
std::vector<SimFrame> SimDevice::frameLog() const {
    std::lock_guard lock(mutex_);
    return s_->log;
}
std::vector<std::vector<std::uint8_t>> SimDevice::writtenFrames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::vector<std::uint8_t>> out;
    // Failed writes are in the log but left out here, so the result is what the device really
    // received, report id removed.
    for (const SimFrame& f : s_->log)
        if (f.write && f.ok) out.push_back(f.data);
    return out;
}

SimFaults SimDevice::faults() const {
    std::lock_guard lock(mutex_);
    return s_->faults;
}
void SimDevice::setFaults(const SimFaults& faults) {
    std::lock_guard lock(mutex_);
    s_->faults = faults;
    // The limited bad-header count starts again, while the transfer counters go on. Faults tied to
    // a transfer number therefore still count from the last resetCounters().
    s_->badHeaderUsed = 0;
}
// Puts bytes into memory directly, without flip faults or counters. Loading inside the main array
// ends the blank state, so checksums are then summed from the contents.
void SimDevice::loadFlash(std::size_t offset, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    State& s = *s_;
    if (offset >= s.flash.size()) return;
    const std::size_t n = std::min(bytes.size(), s.flash.size() - offset);
    std::copy_n(bytes.begin(), n, s.flash.begin() + static_cast<std::ptrdiff_t>(offset));
    if (offset < s.mainEnd()) s.blank = false;
}
void SimDevice::setCodeOption(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::lock_guard lock(mutex_);
    // Bytes past index 31 are ignored. The ignore-co-write fault does not apply here, so tests can
    // set up the option under it.
    for (std::size_t i = 0; i < bytes.size() && offset + i < 32; ++i) s_->setCoByte(offset + i, bytes[i]);
}
void SimDevice::setVersion(const std::array<std::uint8_t, 4>& version) {
    std::lock_guard lock(mutex_);
    s_->version = version;
}
void SimDevice::setMarking(std::uint8_t byte2, std::uint8_t byte3) {
    std::lock_guard lock(mutex_);
    s_->secondWord[2] = byte2;
    s_->secondWord[3] = byte3;
}
void SimDevice::setCheckData(std::uint32_t value) {
    std::lock_guard lock(mutex_);
    s_->checkData = value;
}
void SimDevice::unplug() {
    std::lock_guard lock(mutex_);
    s_->unplugged = true;
    // Handles opened before stay dead after a later plug(). The node name is still held meanwhile;
    // plug() gives it back.
    ++s_->generation;
    s_->tell();
}
void SimDevice::plug() {
    std::lock_guard lock(mutex_);
    State& s = *s_;
    s.unplugged = false;
    s.vanished = false;
    // Ends a gone time still running, so the device is present as soon as refresh() below has
    // taken a node. Mode and memory are kept.
    s.goneUntilUs = std::numeric_limits<std::int64_t>::min();
    s.leaveNode();
    ++s.generation;
    s.tellGone();  // plugged again without an unplug: still a new node
    s.refresh();
}
void SimDevice::resetCounters() {
    std::lock_guard lock(mutex_);
    // Faults tied to a transfer number count from here again: fail_write_at = 3 hits the third
    // write after this call.
    s_->counters = {};
    s_->badHeaderUsed = 0;
}
void SimDevice::clearFrameLog() {
    std::lock_guard lock(mutex_);
    s_->log.clear();
}

// --- HID side -----------------------------------------------------------------

std::optional<HidDeviceInfo> SimDevice::enumerate(HidInterfaceClass cls) {
    {
        // The lock ends with this block because info() takes it again. If the device leaves in
        // between, info() simply returns nothing.
        std::lock_guard lock(mutex_);
        if (cls != s_->cfg.interface_class) return std::nullopt;
    }
    return info();
}

HidOpenResult SimDevice::open(const std::string& path) {
    std::lock_guard lock(mutex_);
    State& s = *s_;
    s.refresh();
    HidOpenResult r;
    if (!s.present() || path != s.path) {
        r.error = HidError::NotFound;
        r.detail = "no simulated device at " + path;
        // Counts an attempt on this device's own path while it is absent; a path belonging to
        // another device is not its refusal.
        if (path == s.path) ++s.counters.refused_opens;
        return r;
    }
    if (s.faults.deny_open || s.now() < s.accessibleAtUs) {
        ++s.counters.refused_opens;
        r.error = HidError::AccessDenied;
        r.detail = "permission denied opening " + path + " (simulated: " +
                   (s.faults.deny_open ? "access refused" : "access not granted yet") + ")";
        return r;
    }
    ++s.counters.opens;
    r.error = HidError::None;
    // The handle keeps the current generation, so the next restart or unplug invalidates it
    // without the device having to track its handles.
    r.handle = std::make_unique<SimHandle>(*this, s.generation);
    return r;
}

HidError SimDevice::setFeature(std::uint64_t generation, const std::uint8_t* data, std::size_t length) {
    std::lock_guard lock(mutex_);
    State& s = *s_;
    // Counted before admit(), and failed transfers count too, so fault positions refer to
    // attempts.
    ++s.counters.writes;
    // The first byte is the report id and is not passed on. A length of 0 or 1 has no payload and
    // becomes an all-zero frame.
    const std::uint8_t* payload = length > 1 ? data + 1 : nullptr;
    const std::size_t n = length > 1 ? length - 1 : 0;
    // A device that has gone fails the way a removed hidraw node does (ENODEV),
    // so the transport's re-selection sees what it sees on hardware.
    const HidError e = !s.admit(generation)                          ? HidError::NotFound
                       : s.counters.writes == s.faults.fail_write_at ? HidError::Io
                                                                     : HidError::None;
    // A refused write is logged with its payload but does not reach onWrite, so the memory and the
    // prepared reply stay unchanged.
    if (e != HidError::None) {
        ++s.counters.failed_writes;
        s.record(true, false, payload, n);
        return e;
    }
    s.record(true, true, payload, n);
    Frame frame{};
    // A short payload is followed by zeros and a long one is cut at reportLength, which keeps the
    // copy inside the 64-byte frame.
    if (payload) std::memcpy(frame.data(), payload, std::min(n, s.reportLength));
    s.onWrite(frame);
    return HidError::None;
}

HidError SimDevice::getFeature(std::uint64_t generation, std::uint8_t* data, std::size_t length) {
    std::lock_guard lock(mutex_);
    State& s = *s_;
    ++s.counters.reads;
    const HidError e = !s.admit(generation)                        ? HidError::NotFound
                       : s.counters.reads == s.faults.fail_read_at ? HidError::Io
                       : s.muted()                                 ? HidError::Io
                                                                   : HidError::None;
    // Returns before currentReply, so a failed read uses up no busy poll, and the caller's buffer
    // is left as it was.
    if (e != HidError::None) {
        ++s.counters.failed_reads;
        s.record(false, false, nullptr, 0);
        return e;
    }
    Frame reply = s.currentReply();
    // Spoils one read by its number, whatever the opcode. The change is made in a copy, so reading
    // again gives the right header.
    if (s.counters.reads == s.faults.bad_header_read) reply[3] ^= 0x80;
    if (length == 0) return HidError::Io;
    data[0] = static_cast<std::uint8_t>(s.cfg.feature_report_id);
    const std::size_t n = length - 1;
    std::memset(data + 1, 0, n);
    // A 9-byte buffer on an 8-byte row gets the report id and all 8 reply bytes; a longer one
    // keeps zeros at its end, and a shorter one gets a cut reply.
    std::memcpy(data + 1, reply.data(), std::min(n, s.reportLength));
    s.record(false, true, data + 1, n);
    return HidError::None;
}

}  // namespace isp::sim
