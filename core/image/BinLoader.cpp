#include "core/image/BinLoader.h"

#include <cstdio>
#include <memory>

#include "core/image/FirmwareFileOpen.h"
#include "core/image/FirmwareImage.h"

namespace isp {

BinLoadResult ReadBinFile(FirmwareImage& image, const std::filesystem::path& path) {
    using Status = BinLoadResult::Status;
    BinLoadResult result;
    image.FillImage(image.chipId);

    OpenedFirmwareFile opened = openFirmwareFile(path);
    if (!opened) {
        result.status = opened.notAFile ? Status::NotAFile : Status::CannotOpen;
        return result;
    }
    const FirmwareFileHandle file = std::move(opened.file);
    // Read to the end rather than trusting a size taken beforehand: the file
    // may change under us.
    const std::size_t got = std::fread(image.data(), 1, FirmwareImage::kSize, file.get());
    result.length = static_cast<std::uint32_t>(got);
    if (got == FirmwareImage::kSize) {
        unsigned char extra = 0;
        if (std::fread(&extra, 1, 1, file.get()) == 1) {
            result.status = Status::TooLong;
            return result;
        }
    }
    if (std::ferror(file.get())) {
        result.status = Status::ReadError;
        return result;
    }
    if (got == 0) {
        result.status = Status::Empty;
        return result;
    }
    if (const auto outside = image.FindDataOutsideUse()) {
        result.status = Status::OutsideChip;
        result.outside = *outside;
        return result;
    }
    result.status = Status::Loaded;
    return result;
}

std::uint32_t LoadBinFile(FirmwareImage& image, const std::filesystem::path& path) {
    const BinLoadResult result = ReadBinFile(image, path);
    return result ? result.length : 0;
}

}  // namespace isp
