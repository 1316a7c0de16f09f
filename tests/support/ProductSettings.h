// A product's settings folder for the session tests: UISettings.ini written
// as the shipped one is (UTF-16LE, CR LF) and firmware files in FWFiles, read
// into a FirmwareSelection over the test's image.
#pragma once

#include <filesystem>
#include <string>

#include "core/base/MessageSink.h"
#include "core/files/IniFile.h"
#include "core/image/FirmwareImage.h"
#include "core/product/DeviceVersionStore.h"
#include "core/product/FirmwareSelection.h"
#include "core/product/UiSettings.h"
#include "tests/support/TempDir.h"
#include "tests/support/SettingsText.h"

namespace isp::test {

struct ProductSettings {
    ProductSettings() : store(dir / "state" / "DeviceVersion.ini") { settings = dir / "Settings"; }

    void fwFile(const std::string& name, const std::string& bytes) {
        isp::test::writeFile(settings / "FWFiles" / name, bytes);
    }

    // Lists of `iniText` (LF line ends) read into a new selection.
    config::FirmwareSelection read(const std::string& iniText) {
        isp::test::writeFile(settings / "UISettings.ini", shippedSettingsText(iniText));
        const config::IniFile ini = config::IniFile::load(settings / "UISettings.ini").value();
        config::FirmwareSelection selection(image, messages, ui, store);
        selection.ReadSpecialPidList(settings, ini);
        selection.ReadVersionFirmwareList(settings, ini);
        return selection;
    }

    isp::test::TempDir dir;
    std::filesystem::path settings;
    FirmwareImage image;
    RecordingMessageSink messages;
    config::UiSettings ui;
    config::DeviceVersionStore store;
};

}  // namespace isp::test
