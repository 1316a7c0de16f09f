#include "apps/cli/CliContext.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "core/chips/ChipTable.h"
#include "apps/common/Backends.h"

namespace isp::cli {

void addDeviceOptions(CLI::App* command, DeviceOptions& options) {
    command->add_option("--simulate", options.simulate,
                        "Use the simulated device MODEL[:key=value,...] instead of hardware");
    command->add_option("--trace", options.tracePath, "Record every transfer in FILE (also: ISPTOOL_TRACE=FILE)");
}

std::optional<std::uint16_t> parseHex16(const std::string& text) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return static_cast<std::uint16_t>(value);
}

bool parseIdentityOptions(const std::string& vid, const std::string& pid, std::optional<UsbIdentity>& identity) {
    identity.reset();
    if (vid.empty() && pid.empty()) return true;
    const std::optional<std::uint16_t> v = parseHex16(vid), p = parseHex16(pid);
    if (!v || !p) {
        std::fprintf(stderr, "isptool-cli: --vid and --pid go together and take 1 to 4 hex digits each\n");
        return false;
    }
    identity = UsbIdentity{*v, *p};
    return true;
}

std::optional<int> chipRowOf(const std::string& model) {
    const std::optional<int> row = findChipByName(model);
    if (!row) std::fprintf(stderr, "isptool-cli: unknown chip model: %s (see: isptool-cli chips)\n", model.c_str());
    return row;
}

CliContext::CliContext(Clock& clock) : clock_(clock) {}

CliContext::~CliContext() {
    // The transport refers to the backend: drop it first.
    transport_.reset();
    backend_.reset();
}

bool CliContext::open(const DeviceOptions& options) {
    std::string error;
    backend_ = apps::openBackend(options.simulate, clock_, error);
    if (!backend_) {
        std::fprintf(stderr, "isptool-cli: bad --simulate text \"%s\": %s\n", options.simulate.c_str(), error.c_str());
        return false;
    }
    transport_ = std::make_unique<HidTransport>(*backend_, clock_);

    const std::string tracePath = options.tracePath.empty() ? Trace::pathFromEnvironment() : options.tracePath;
    if (!tracePath.empty()) {
        trace_ = std::make_unique<Trace>(clock_);
        if (!trace_->open(tracePath)) {
            std::fprintf(stderr, "isptool-cli: %s\n", trace_->error().c_str());
            return false;
        }
        transport_->set_trace(trace_.get());
    }
    return true;
}

void CliContext::explainNoDevice(std::uint16_t vid, std::uint16_t pid, const char* what) {
    std::fprintf(stderr, "Can't Find USB HID Device!!\n");
    std::fprintf(stderr, "isptool-cli: no %s with VID:PID %04X:%04X and a %d-byte feature report (%s backend)\n", what,
                 vid, pid, transport_->required_feature_length(), backend_->name().c_str());
}

void CliContext::explainTransportError() {
    const TransportStatus& status = transport_->last_error();
    if (status.error == HidError::None) return;
    std::fprintf(stderr, "isptool-cli: %s: %s\n", hidErrorText(status.error), status.detail.c_str());
}

}  // namespace isp::cli
