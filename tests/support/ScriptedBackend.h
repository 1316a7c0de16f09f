// A one-device HID backend for command-layer tests: records every frame the
// host sends and answers reads from a responder the test supplies.
#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/Clock.h"
#include "core/link/HidBackend.h"

namespace isp::test {

using Frame = std::vector<std::uint8_t>;

class ScriptedBackend final : public HidBackend {
public:
    explicit ScriptedBackend(int reportLength = 8) : reportLength_(reportLength) {}

    // Called for each get-feature with the frames written so far; returns the
    // reply data (without report ID). Unset: replies come from `replies`.
    std::function<Frame(const std::vector<Frame>& written)> responder;
    std::deque<Frame> replies;
    std::vector<Frame> written;
    int reads = 0;
    int failWriteAt = -1;  // 0-based index of the write that fails
    int failReadAt = -1;
    // When set, the time of every write (failed ones too) goes into writeTimes.
    Clock* clock = nullptr;
    std::vector<std::int64_t> writeTimes;

    std::vector<HidDeviceInfo> enumerate(HidInterfaceClass cls) override {
        if (cls != HidInterfaceClass::Hid) return {};
        HidDeviceInfo info;
        info.path = "scripted:0";
        info.vid = 0x5EA1;
        info.pid = 0x7300;
        info.feature_report_length = reportLength_ + 1;
        return {info};
    }

    HidOpenResult open(const std::string&) override {
        HidOpenResult r;
        r.error = HidError::None;
        r.handle = std::make_unique<Handle>(*this);
        return r;
    }

    std::string name() const override { return "scripted"; }

private:
    struct Handle final : HidHandle {
        explicit Handle(ScriptedBackend& b) : b(b) {}
        HidError setFeature(const std::uint8_t* data, std::size_t length) override {
            if (b.clock) b.writeTimes.push_back(b.clock->nowMicros());
            if (static_cast<int>(b.written.size()) == b.failWriteAt) {
                b.written.emplace_back();  // counts as an attempt
                return HidError::Io;
            }
            b.written.emplace_back(data + 1, data + length);
            return HidError::None;
        }
        HidError getFeature(std::uint8_t* data, std::size_t length) override {
            const int index = b.reads++;
            if (index == b.failReadAt) return HidError::Io;
            Frame reply;
            if (b.responder) {
                reply = b.responder(b.written);
            } else if (!b.replies.empty()) {
                reply = b.replies.front();
                b.replies.pop_front();
            }
            std::memset(data + 1, 0, length - 1);
            std::memcpy(data + 1, reply.data(), std::min(reply.size(), length - 1));
            return HidError::None;
        }
        ScriptedBackend& b;
    };
    int reportLength_;
};

}  // namespace isp::test
