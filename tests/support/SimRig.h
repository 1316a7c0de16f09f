// A simulated device driven through the real transport and command layer in
// virtual time: backend from a description, transport on the device's report
// length, ISP_Command aimed at its boot-loader identity.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/chips/ChipTable.h"
#include "core/base/Clock.h"
#include "core/link/HidTransport.h"
#include "core/protocol/ISP_Command.h"
#include "sim/SimBackend.h"
#include "sim/SimDescription.h"

namespace isp::sim::test {

inline std::unique_ptr<SimBackend> backendFor(const std::string& description, Clock& clock) {
    Result<std::unique_ptr<SimBackend>> backend = createFromDescription(description, clock);
    if (!backend) throw std::runtime_error("bad description \"" + description + "\": " + backend.error().message);
    return std::move(*backend);
}

struct SimRig {
    explicit SimRig(const std::string& description)
        : backend(backendFor(description, clock)), transport(*backend, clock), cmd(transport, clock) {
        const ISP_ChipInfo& row = initialChipRow(device().row());
        transport.set_report_length(row.report_length);
        cmd.vid = row.vid;
        cmd.pid = row.pid;
    }

    SimDevice& device(std::size_t i = 0) { return backend->device(i); }
    const ISP_ChipInfo& row() { return initialChipRow(device().row()); }

    // Selects the device under its boot-loader identity; the count found.
    int findBootLoader() { return transport.find_devices(row().vid, row().pid); }

    VirtualClock clock;
    std::unique_ptr<SimBackend> backend;
    HidTransport transport;
    ISP_Command cmd;
};

// Random image bytes; the first `head` bytes hold the erased value, because
// the updater never sends them and the device keeps them erased.
inline std::vector<std::uint8_t> randomImage(std::size_t size, std::size_t head, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> image(size);
    for (auto& b : image) b = static_cast<std::uint8_t>(rng());
    for (std::size_t i = 0; i < head && i < size; ++i) image[i] = 0xFF;
    return image;
}

}  // namespace isp::sim::test
