// A probe: finds a chip's device the way a run does (the product's own
// VID/PID when given, then the chip's boot-loader identity), optionally
// sends a device running its firmware into its boot loader, reads the boot
// loader's firmware version with the chip row's command set and checks it
// against the chip table. Changes nothing on the device except by the boot
// command.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/base/Result.h"
#include "core/session/FindTargetDevice.h"
#include "core/session/OpenDevices.h"
#include "core/session/Step.h"

namespace isp::session {

struct ProbeRequest {
    std::string chipName;
    std::string vidText, pidText;  // the product's own identity; both empty: none
    bool enterBoot = false;        // send the boot command to a device found running its firmware
    std::string bootCommand;       // 16 hex digits replacing the built-in one; anything else keeps it
    std::string devicePath;        // only the node at this path; empty: any
    bool refuseSeveral = false;    // several matching nodes: End::SeveralDevices
};

struct ProbeReport {
    enum class End {
        UserMode,           // found running its firmware; no boot command asked for
        BootCommandFailed,  // the boot command could not be sent
        NoBootLoader,       // no device under the chip's boot-loader identity
        SeveralDevices,     // several nodes match and none was named (`problem` lists them)
        CommandFailed,      // the version command failed
        WrongVersion,       // the version is not one this chip row programs
        Ok,                 // the boot loader's version fits the chip row
    };
    End end = End::NoBootLoader;

    std::string chipName;
    int row = 0;
    const char* family = "";
    int procedureKind = 0;
    int reportLength = 0;

    // Found under the product's own identity, running its firmware.
    std::optional<TargetDevice> user;
    std::optional<std::uint16_t> revision;  // its answer to the get-version request
    std::optional<Error> revisionError;     // ... or why there is none
    bool bootCommandSent = false;

    UsbIdentity bootLoader{};  // the chip's boot-loader identity
    std::string bootLoaderPath;
    std::string failureText;             // CommandFailed: the engine's text for it; BootCommandFailed: its report text
    std::optional<Error> transferError;  // BootCommandFailed, CommandFailed: why the transfer failed, when one did
    std::array<std::uint8_t, 4> version{};
    std::array<std::uint8_t, 4> second{};  // 64-byte family: bytes 2..3 are the security marking
    std::string problem;                   // WrongVersion: the engine's text
    int paramIndex = 0;                    // Ok: the parameter block the version selects
    std::uint16_t blankChecksum = 0;
    int frameCount = 0;
};

// Steps that stop it before any report: Chip, Identity, Devices.
StepResult<ProbeReport> Probe(const ProbeRequest& request, const OpenDevices& openDevices);

}  // namespace isp::session
