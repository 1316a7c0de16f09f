// One update session against simulated devices in virtual time: a whole run
// from a firmware file with its rolling code and record, the inputs checked
// before any device work, a product whose special-PID entry chooses the chip,
// and a device version without firmware ending as a failed run that never
// touches the device.
#include "core/session/UpdateSession.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "core/base/Clock.h"
#include "core/files/IniFile.h"
#include "core/image/FirmwareImage.h"
#include "core/link/HidTransport.h"
#include "core/product/EmbeddedItems.h"
#include "core/session/EmbeddedProduct.h"
#include "sim/SimBackend.h"
#include "tests/support/EngineHarness.h"
#include "tests/support/FirmwareFiles.h"
#include "tests/support/SettingsText.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipMakers.h"

namespace isp::session {
namespace {

using isp::test::makeHex;
using isp::test::pattern;
using isp::test::readText;
using isp::test::TempDir;
using isp::test::writeFile;

// Whether another station could take the lock on `folder` right now.
bool folderLockFree(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return free;
}

class UpdateSessionTest : public ::testing::Test {
protected:
    UpdateSessionTest() : backend(clock), transport(backend, clock) {}

    sim::SimDevice& attach(const std::string& model, const std::function<void(sim::SimDeviceConfig&)>& change = {}) {
        sim::SimDeviceConfig config = *sim::SimDeviceConfig::forModel(model);
        if (change) change(config);
        return backend.addDevice(config);
    }

    OpenDevices opener() {
        return [this]() -> Result<HidTransport*> {
            ++opens;
            return &transport;
        };
    }

    // A product embedded in items: firmware `fw` for `chip`, and a settings
    // package with `ini` (LF line ends) and firmware files.
    std::unique_ptr<EmbeddedProduct> product(const std::string& chip, const std::string& ini,
                                             const isp::test::ZipEntries& fwFiles = {},
                                             const std::string& password = {}) {
        isp::test::ZipEntries entries{{"Settings/UISettings.ini", isp::test::shippedSettingsText(ini)}};
        for (const auto& [name, content] : fwFiles) entries.emplace_back("Settings/FWFiles/" + name, content);
        const config::EmbeddedItems items(
            {{config::kItemFirmware, pattern(0x400, 1)},
             {config::kItemChipName, config::EmbeddedItems::textItem(chip)},
             {config::kItemPassword, config::EmbeddedItems::textItem(password)},
             {config::kItemSettingsPackage, isp::test::zipBytesWithMinizip(dir / "p.zip", entries)}});
        auto opened = EmbeddedProduct::open(items, image, messages, config::DeviceVersionStore(dir / "DeviceVersion.ini"),
                                            dir.path());
        EXPECT_TRUE(opened) << opened.error().message;
        return opened ? std::move(*opened) : nullptr;
    }

    UpdateOutcome run(const UpdateRequest& request, EmbeddedProduct* embedded = nullptr) {
        UpdateSession session(image, messages, listener, embedded);
        session.start(request, opener());
        return session.finish();
    }

    std::vector<std::string> recordLines() const {
        std::istringstream lines(readText(dir / "record.txt"));
        std::vector<std::string> out;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind('#', 0) != 0) out.push_back(line);
        return out;
    }

    TempDir dir;
    VirtualClock clock;
    sim::SimBackend backend;
    HidTransport transport;
    FirmwareImage image;
    RecordingMessageSink messages;
    isp::test::RecordingListener listener;
    int opens = 0;
};

TEST_F(UpdateSessionTest, ARunFromAFileStampsProgramsRecordsAndAdvances) {
    sim::SimDevice& device = attach("ZT32A05");
    writeFile(dir / "fw.hex", makeHex(pattern(0x100, 1)));
    writeFile(dir / "fw.INI", "[Rolling Code]\r\nAddress=0x1000\r\nWord_Length=1\r\nCount=0000000A\r\nStep=00000001\r\n");
    UpdateRequest request;
    request.chipName = "ZT32A05";
    request.firmwareFile = dir / "fw.hex";
    request.rollingCode = true;
    request.recordFile = dir / "record.txt";
    std::thread::id workerThread;
    request.onWorkerStart = [&] { workerThread = std::this_thread::get_id(); };

    const UpdateOutcome outcome = run(request);
    ASSERT_FALSE(outcome.stopped) << outcome.stopped->error.message;
    EXPECT_TRUE(outcome.ran);
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_FALSE(outcome.failedRun());
    EXPECT_TRUE(outcome.record);
    EXPECT_TRUE(outcome.advance);
    EXPECT_EQ(outcome.rollingValue, "0000000A");
    EXPECT_NE(workerThread, std::thread::id());
    EXPECT_NE(workerThread, std::this_thread::get_id());

    // The device holds the firmware with the value stamped, least significant byte first.
    EXPECT_EQ(device.flash(0, 0x100), pattern(0x100, 1));
    EXPECT_EQ(device.flash(0x1000, 4), (std::vector<std::uint8_t>{0x0A, 0, 0, 0}));
    EXPECT_EQ(listener.values(WM_ISP_DONE), std::vector<int>{1});
    EXPECT_EQ(config::IniFile::load(dir / "fw.INI").value().getString("Rolling Code", "Count"), "0000000b");
    // The value was named before the device was programmed, then the result.
    const std::vector<std::string> lines = recordLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\tsim:1\t5EA1:7040\tZT32A05\t"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\t0000000A\tstarted"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\tsim:1\t5EA1:7040\tZT32A05\t"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("\t0000000A\tsuccess"), std::string::npos) << lines[1];
}

// A window keeps one session for many presses: a press that finds no device
// must not keep the rolling-code folder locked (another station would wait
// for ever), a started run must be collected before the next start, and
// collecting twice must not record or advance twice.
TEST_F(UpdateSessionTest, EachRunIsCollectedOnceAndAStoppedStartHoldsNoLock) {
    writeFile(dir / "fw.hex", makeHex(pattern(0x100, 1)));
    writeFile(dir / "fw.INI", "[Rolling Code]\r\nAddress=0x1000\r\nWord_Length=1\r\nCount=0000000A\r\nStep=00000001\r\n");
    UpdateRequest request;
    request.chipName = "ZT32A05";
    request.firmwareFile = dir / "fw.hex";
    request.rollingCode = true;
    request.recordFile = dir / "record.txt";
    UpdateSession session(image, messages, listener);

    const std::optional<StepError> noDevice = session.start(request, opener());
    ASSERT_TRUE(noDevice);
    EXPECT_EQ(noDevice->step, Step::Search);
    EXPECT_TRUE(folderLockFree(dir.path()));

    attach("ZT32A05");
    const std::optional<StepError> started = session.start(request, opener());
    ASSERT_FALSE(started) << started->error.message;
    EXPECT_FALSE(folderLockFree(dir.path()));
    const std::optional<StepError> again = session.start(request, opener());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->step, Step::Worker);

    const UpdateOutcome first = session.finish();
    EXPECT_TRUE(first.succeeded);
    EXPECT_TRUE(folderLockFree(dir.path()));
    const UpdateOutcome second = session.finish();
    EXPECT_TRUE(second.succeeded);
    EXPECT_EQ(recordLines().size(), 2u);  // started, success
    EXPECT_EQ(config::IniFile::load(dir / "fw.INI").value().getString("Rolling Code", "Count"), "0000000b");

    // Collected: the next unit's press starts a new run with the next value
    // (the first unit now runs its firmware, out of the search).
    attach("ZT32A05");
    const std::optional<StepError> next = session.start(request, opener());
    ASSERT_FALSE(next) << next->error.message;
    EXPECT_EQ(session.finish().rollingValue, "0000000b");
    EXPECT_EQ(recordLines().size(), 4u);
}

TEST_F(UpdateSessionTest, AFailedRunIsRecordedSaysWhyAndDoesNotAdvance) {
    attach("ZT32A05", [](sim::SimDeviceConfig& c) { c.faults.deny_open = true; });
    writeFile(dir / "fw.hex", makeHex(pattern(0x100, 1)));
    writeFile(dir / "fw.INI", "[Rolling Code]\r\nAddress=0x1000\r\nWord_Length=1\r\nCount=0000000A\r\nStep=00000001\r\n");
    UpdateRequest request;
    request.chipName = "ZT32A05";
    request.firmwareFile = dir / "fw.hex";
    request.rollingCode = true;
    request.recordFile = dir / "record.txt";

    const UpdateOutcome outcome = run(request);
    EXPECT_TRUE(outcome.ran);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.failedRun());
    ASSERT_TRUE(outcome.transferFailure);
    EXPECT_EQ(outcome.transferFailure->code, ErrorCode::PermissionDenied);
    EXPECT_EQ(config::IniFile::load(dir / "fw.INI").value().getString("Rolling Code", "Count"), "0000000A");
    const std::vector<std::string> lines = recordLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\t0000000A\tstarted"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\t0000000A\tfail"), std::string::npos) << lines[1];
}

// Every input is checked, in the order of the Start sequence, before the
// devices are reached.
TEST_F(UpdateSessionTest, InputsAreCheckedBeforeAnyDeviceWork) {
    writeFile(dir / "fw.hex", makeHex(pattern(0x100, 1)));
    writeFile(dir / "fw.elf", std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(200, '\0'));
    struct Case {
        const char* name;
        std::function<void(UpdateRequest&)> change;
        Step step;
        const char* message;
    };
    const Case cases[] = {
        {"unknown chip and bad password", [](UpdateRequest& r) { r.chipName = "zt32a05"; r.password = "1"; },
         Step::Chip, "unknown chip model: zt32a05; did you mean ZT32A05?"},
        {"short password", [](UpdateRequest& r) { r.password = "1234567"; }, Step::Password,
         "Password should be 8 characters!!"},
        {"letter in the password and a bad boot command",
         [](UpdateRequest& r) { r.password = "1234567x"; r.bootCommand = "12"; }, Step::Password,
         "Only 0 ~ 9 can be filled!!"},
        {"boot command not 16 hex digits", [](UpdateRequest& r) { r.bootCommand = "5A544953504D4CCX"; },
         Step::BootCommand, nullptr},
        {"VID without PID", [](UpdateRequest& r) { r.vidText = "5EA1"; }, Step::Identity, nullptr},
        {"PID of five digits", [](UpdateRequest& r) { r.vidText = "5EA1"; r.pidText = "0x12345"; }, Step::Identity,
         nullptr},
        {"HEX text given as BIN", [&](UpdateRequest& r) { r.firmwareType = "bin"; }, Step::FirmwareType, nullptr},
        {"missing file", [&](UpdateRequest& r) { r.firmwareFile = dir / "missing.hex"; }, Step::Firmware, nullptr},
        {"a folder", [&](UpdateRequest& r) { r.firmwareFile = dir.path(); }, Step::Firmware, nullptr},
        {"an ELF file given as BIN", [&](UpdateRequest& r) { r.firmwareFile = dir / "fw.elf"; r.firmwareType = "bin"; },
         Step::Firmware, nullptr},
        {"a record in a missing folder", [&](UpdateRequest& r) { r.recordFile = dir / "no" / "record.txt"; },
         Step::Record, nullptr},
        {"a record that is a folder", [&](UpdateRequest& r) { r.recordFile = dir.path(); }, Step::Record, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRequest request;
        request.chipName = "ZT32A05";
        request.firmwareFile = dir / "fw.hex";
        c.change(request);
        opens = 0;
        const UpdateOutcome outcome = run(request);
        ASSERT_TRUE(outcome.stopped);
        EXPECT_EQ(outcome.stopped->step, c.step) << outcome.stopped->error.message;
        if (c.message) {
            EXPECT_EQ(outcome.stopped->error.message, c.message);
        }
        EXPECT_EQ(opens, 0);
        EXPECT_FALSE(outcome.failedRun());
    }
}

TEST_F(UpdateSessionTest, NoDeviceTellsWhatWasLookedFor) {
    attach("ZT8A01");
    writeFile(dir / "fw.hex", makeHex(pattern(0x100, 1)));
    UpdateRequest request;
    request.chipName = "ZT32A05";
    request.firmwareFile = dir / "fw.hex";
    request.vidText = "5EA1";
    request.pidText = "9413";
    const UpdateOutcome outcome = run(request);
    ASSERT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.stopped->step, Step::Search);
    EXPECT_EQ(outcome.stopped->error.code, ErrorCode::NoDevice);
    ASSERT_EQ(outcome.searched.size(), 2u);
    EXPECT_EQ(outcome.searched[0].identity, (UsbIdentity{0x5EA1, 0x9413}));
    EXPECT_FALSE(outcome.searched[0].bootLoader);
    EXPECT_TRUE(outcome.searched[1].bootLoader);
    EXPECT_FALSE(outcome.failedRun());
    EXPECT_EQ(backend.device().counters().transfers(), 0);
}

// The product's special-PID entry whose device is attached chooses chip and
// firmware; the run goes to that chip under the entry's identity.
TEST_F(UpdateSessionTest, ASpecialPidEntryChoosesTheChipOfTheRun) {
    sim::SimDevice& device = attach("ZT32A04", [](sim::SimDeviceConfig& c) {
        c.start_in_user_mode = true;
        c.user_pid = 0x2222;
    });
    auto embedded = product("ZT32A05",
                            "[UISettings]\nCheckBootLoaderID=1\n[SpecialPID]\nCount=1\n"
                            "[SpecialPID0]\nVID=0x5EA1\nPID=0x2222\nChipName=ZT32A04\nFWName=a04.hex\nFWType=HEX\n",
                            {{"a04.hex", makeHex(pattern(0x200, 4))}});
    ASSERT_TRUE(embedded);
    UpdateRequest request;
    request.recordFile = dir / "record.txt";
    const UpdateOutcome outcome = run(request, embedded.get());
    ASSERT_FALSE(outcome.stopped) << outcome.stopped->error.message;
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.chipName, "ZT32A04");
    ASSERT_TRUE(outcome.device);
    EXPECT_EQ(outcome.device->pid, 0x2222);
    EXPECT_TRUE(listener.logged("----VID: 5EA1  PID: 2222-----  No. 001"));
    EXPECT_EQ(device.flash(0, 0x200), pattern(0x200, 4));
    EXPECT_NE(recordLines().at(0).find("\tZT32A04\t"), std::string::npos);
}

// A device version no entry of the list has: the run ends as failed, the
// engine never starts, the device sees no transfer.
TEST_F(UpdateSessionTest, NoFirmwareForTheDeviceVersionIsAFailedRunWithoutTraffic) {
    sim::SimDevice& device = attach("ZT32A05", [](sim::SimDeviceConfig& c) {
        c.start_in_user_mode = true;
        c.user_pid = 0x9413;
        c.user_release = 0x0700;
    });
    auto embedded = product("ZT32A05",
                            "[UISettings]\nCheckBootLoaderID=1\n[ProgramByDeviceVersionInfo]\nCount=1\n"
                            "[DeviceVersion0]\nVersion=3\nFWName=v3.hex\nFWType=HEX\n",
                            {{"v3.hex", makeHex(pattern(0x200, 6))}});
    ASSERT_TRUE(embedded);
    UpdateRequest request;
    request.recordFile = dir / "record.txt";
    const UpdateOutcome outcome = run(request, embedded.get());
    ASSERT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.stopped->step, Step::DeviceVersion);
    EXPECT_EQ(outcome.stopped->error.message, "no firmware of the product loads for device version 7");
    EXPECT_EQ(outcome.deviceVersion, 7);
    EXPECT_TRUE(outcome.failedRun());
    EXPECT_FALSE(outcome.ran);
    EXPECT_TRUE(listener.entries.empty()) << "the engine never started";
    EXPECT_EQ(device.counters().transfers(), 0);
    EXPECT_EQ(config::IniFile::load(dir / "DeviceVersion.ini").value().getInt("DeviceVersion", "Version"), 7);
    const std::vector<std::string> lines = recordLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\t5EA1:9413\tZT32A05\t"), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("\t-\tno-firmware-for-version")) << lines[0];
}

// The product's values apply unless the request gives its own.
TEST_F(UpdateSessionTest, TheProductsPasswordAndIdentityUnlessGiven) {
    attach("ZT32A05", [](sim::SimDeviceConfig& c) {
        c.start_in_user_mode = true;
        c.user_pid = 0x9413;  // the product's default PID
    });
    auto embedded = product("ZT32A05", "[UISettings]\nCheckBootLoaderID=1\n", {}, "1234");
    ASSERT_TRUE(embedded);
    UpdateRequest request;
    const UpdateOutcome productPassword = run(request, embedded.get());
    ASSERT_TRUE(productPassword.stopped);
    EXPECT_EQ(productPassword.stopped->step, Step::Password);

    request.password = "11223344";
    const UpdateOutcome given = run(request, embedded.get());
    EXPECT_TRUE(given.succeeded);
    ASSERT_TRUE(given.device);
    EXPECT_EQ(given.device->pid, 0x9413) << "found under the product's own identity";
    EXPECT_FALSE(given.device->bootMode);

    // Back in its firmware after the run; another identity replaces the product's.
    request.vidText = "1234";
    request.pidText = "5678";
    const UpdateOutcome other = run(request, embedded.get());
    ASSERT_TRUE(other.stopped);
    EXPECT_EQ(other.stopped->error.code, ErrorCode::NoDevice);
    ASSERT_FALSE(other.searched.empty());
    EXPECT_EQ(other.searched[0].identity, (UsbIdentity{0x1234, 0x5678}));
}

// A rolling value the record shows in a device already is refused before
// the run; the image keeps its blank range.
TEST_F(UpdateSessionTest, ARollingValueAlreadyInADeviceIsRefused) {
    sim::SimDevice& device = attach("ZT32A05");
    writeFile(dir / "fw.hex", makeHex(pattern(0x100, 1)));
    writeFile(dir / "fw.INI", "[Rolling Code]\r\nAddress=0x1000\r\nWord_Length=1\r\nCount=0000000A\r\nStep=00000001\r\n");
    writeFile(dir / "record.txt",
              "# time\tdevice\tvid:pid\tchip\tchecksum\trolling\tresult\n"
              "2024-05-01T09:12:44Z\tsim:7\t5EA1:7040\tZT32A05\t0x1234\t0000000a\tsuccess\n");
    UpdateRequest request;
    request.chipName = "ZT32A05";
    request.firmwareFile = dir / "fw.hex";
    request.rollingCode = true;
    request.recordFile = dir / "record.txt";
    const UpdateOutcome outcome = run(request);
    ASSERT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.stopped->step, Step::RollingCode);
    EXPECT_EQ(outcome.stopped->error.message.rfind("rolling code: the value 0000000A is already in a device (", 0), 0u)
        << outcome.stopped->error.message;
    EXPECT_EQ(image.data()[0x1000], 0x00);
    EXPECT_EQ(device.counters().transfers(), 0);
}

// A run that stopped between its "started" line and its result (a crash, a
// kill) may have left its value in a device: the next run moves Count past
// it and says so. A run that ended, even as failed, leaves its value free.
TEST_F(UpdateSessionTest, AValueOfARunThatNeverFinishedIsMovedPast) {
    attach("ZT32A05");
    writeFile(dir / "fw.hex", makeHex(pattern(0x100, 1)));
    writeFile(dir / "fw.INI", "[Rolling Code]\r\nAddress=0x1000\r\nWord_Length=1\r\nCount=00000009\r\nStep=00000001\r\n");
    const std::string head = "# time\tdevice\tvid:pid\tchip\tchecksum\trolling\tresult\n";
    const std::string line = "2024-05-01T09:12:44Z\tsim:7\t5EA1:7040\tZT32A05\t0x1234\t";
    writeFile(dir / "record.txt", head + line + "00000009\tstarted\n" + line + "00000009\tfail\n" + line +
                                      "0000000a\tstarted\n" + line + "0000000B\tstarted\n" + line + "00000008\tstarted\n");
    UpdateRequest request;
    request.chipName = "ZT32A05";
    request.firmwareFile = dir / "fw.hex";
    request.rollingCode = true;
    request.recordFile = dir / "record.txt";

    // 9 was started and ended: it is free.
    UpdateOutcome outcome = run(request);
    ASSERT_FALSE(outcome.stopped) << outcome.stopped->error.message;
    EXPECT_EQ(outcome.rollingValue, "00000009");
    EXPECT_TRUE(messages.notes.empty());

    // Count is now 0000000a: A and B never finished, so the run takes C.
    attach("ZT32A05");
    outcome = run(request);
    ASSERT_FALSE(outcome.stopped) << outcome.stopped->error.message;
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.rollingValue, "0000000c");
    ASSERT_EQ(messages.notes.size(), 2u);
    EXPECT_NE(messages.notes[0].find("value 0000000a was being programmed when a run stopped without a result"),
              std::string::npos)
        << messages.notes[0];
    EXPECT_NE(messages.notes[0].find("line 4); it may be in a device, so Count moves on to 0000000b"), std::string::npos)
        << messages.notes[0];
    EXPECT_NE(messages.notes[1].find("Count moves on to 0000000c"), std::string::npos) << messages.notes[1];
    EXPECT_EQ(config::IniFile::load(dir / "fw.INI").value().getString("Rolling Code", "Count"), "0000000d");
    const std::vector<std::string> lines = recordLines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_NE(lines[7].find("\t0000000c\tstarted"), std::string::npos) << lines[7];
    EXPECT_NE(lines[8].find("\t0000000c\tsuccess"), std::string::npos) << lines[8];
}

// A value stamped where the chip has no flash never reaches the device: the
// run must not start, so Count does not move and no record says it was
// stamped.
TEST_F(UpdateSessionTest, ARollingCodeRangeOutsideTheChipIsRefusedBeforeTheRun) {
    sim::SimDevice& device = attach("ZT32A06");  // 128 KiB
    writeFile(dir / "fw.hex", makeHex(pattern(0x100, 1)));
    writeFile(dir / "fw.INI", "[Rolling Code]\r\nAddress=0x30000\r\nWord_Length=1\r\nCount=0000000A\r\nStep=00000001\r\n");
    UpdateRequest request;
    request.chipName = "ZT32A06";
    request.firmwareFile = dir / "fw.hex";
    request.rollingCode = true;
    request.recordFile = dir / "record.txt";
    const UpdateOutcome outcome = run(request);
    ASSERT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.stopped->step, Step::RollingCode);
    EXPECT_NE(outcome.stopped->error.message.find("outside what the chip programs (image offsets 0x0 to 0x1FFFF)"),
              std::string::npos)
        << outcome.stopped->error.message;
    EXPECT_EQ(opens, 0);
    EXPECT_EQ(device.counters().transfers(), 0);
    EXPECT_EQ(config::IniFile::load(dir / "fw.INI").value().getString("Rolling Code", "Count"), "0000000A");
    EXPECT_TRUE(recordLines().empty());

    // The last four bytes of the chip are still a place for it.
    writeFile(dir / "fw.INI", "[Rolling Code]\r\nAddress=0x1FFFC\r\nWord_Length=1\r\nCount=0000000A\r\nStep=00000001\r\n");
    const UpdateOutcome fits = run(request);
    ASSERT_FALSE(fits.stopped) << fits.stopped->error.message;
    EXPECT_TRUE(fits.succeeded);
    EXPECT_EQ(device.flash(0x1FFFC, 4), (std::vector<std::uint8_t>{0x0A, 0, 0, 0}));
}

// A record that cannot be written is found before the device is touched; and
// when it fails after the run after all, the value in the device is named
// by the run's "started" line, so Count moves on.
TEST_F(UpdateSessionTest, TheRecordIsCheckedBeforeTheDeviceAndItsStartedLineLetsCountMoveOn) {
    sim::SimDevice& device = attach("ZT32A05");
    writeFile(dir / "fw.hex", makeHex(pattern(0x100, 1)));
    writeFile(dir / "fw.INI", "[Rolling Code]\r\nAddress=0x1000\r\nWord_Length=1\r\nCount=0000000A\r\nStep=00000001\r\n");
    UpdateRequest request;
    request.chipName = "ZT32A05";
    request.firmwareFile = dir / "fw.hex";
    request.rollingCode = true;
    request.recordFile = dir / "missing-folder" / "record.txt";
    const UpdateOutcome refused = run(request);
    ASSERT_TRUE(refused.stopped);
    EXPECT_EQ(refused.stopped->step, Step::Record);
    EXPECT_EQ(refused.stopped->error.code, ErrorCode::NotFound) << refused.stopped->error.message;
    EXPECT_EQ(device.counters().transfers(), 0);
    EXPECT_EQ(config::IniFile::load(dir / "fw.INI").value().getString("Rolling Code", "Count"), "0000000A");

    // Created when missing, before the run.
    std::filesystem::create_directory(dir / "records");
    request.recordFile = dir / "records" / "record.txt";
    request.onWorkerStart = [&] {
        EXPECT_TRUE(std::filesystem::exists(request.recordFile));
        // The record's folder goes away while the device is programmed.
        std::filesystem::remove_all(dir / "records");
    };
    const UpdateOutcome ran = run(request);
    ASSERT_FALSE(ran.stopped) << ran.stopped->error.message;
    EXPECT_TRUE(ran.succeeded);
    EXPECT_FALSE(ran.record);
    // Its "started" line names the value in the device, so Count moves on:
    // staying would give the next device the same serial.
    EXPECT_TRUE(ran.advance) << ran.advance.error().message;
    EXPECT_EQ(config::IniFile::load(dir / "fw.INI").value().getString("Rolling Code", "Count"), "0000000b");
}

}  // namespace
}  // namespace isp::session
