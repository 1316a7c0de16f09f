// The settings reader on any bytes, and the writer's promise: after writing
// key K = V, K reads V, every other key reads as before and every byte
// outside K's value is unchanged; a refused write changes nothing.
//
// Input: a value, a section and a key (each a length-prefixed piece; the
// section and key pick an existing one when their first byte is odd), then
// the file's bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "core/files/IniFile.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/IniWriteCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using isp::config::IniFile;
    FuzzedDataProvider input(data, size);
    const bool existing = input.ConsumeBool();
    const std::size_t pick = input.ConsumeIntegral<std::uint16_t>();
    std::string value = input.ConsumeRandomLengthString(64);
    std::string section = input.ConsumeRandomLengthString(32);
    std::string key = input.ConsumeRandomLengthString(32);
    const std::string file = input.ConsumeRemainingBytesAsString();

    const IniFile ini = IniFile::fromBytes(file);
    const auto keys = ini.keys();
    for (const auto& [s, k] : keys) {
        isp::fuzz::check(ini.rawValue(s, k).has_value(), "a listed key does not read");
        (void)ini.getString(s, k);
        (void)ini.getInt(s, k);
    }
    isp::fuzz::check(ini.toBytes() == file, "an untouched file is not written back byte for byte");
    if (existing && !keys.empty()) std::tie(section, key) = keys[pick % keys.size()];

    bool written = false;
    const std::string broken = isp::test::checkIniWrite(file, section, key, value, &written);
    if (!broken.empty()) isp::fuzz::broken(broken);
    return 0;
}
