#include "core/image/BinLoader.h"

#include <cstdio>
#include <memory>

#include "core/image/FirmwareImage.h"

namespace isp {

namespace {
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

BinLoadResult ReadBinFile(FirmwareImage& image, const std::filesystem::path& path) {
    using Status = BinLoadResult::Status;
    BinLoadResult result;
    image.FillImage(image.chipId);

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        result.status = Status::CannotOpen;
        return result;
    }
    // Read to the end rather than trusting a size taken beforehand: the file
    // may not be a regular one, or may change under us.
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
    const std::size_t chipBytes = FirmwareImage::ChipBytes(image.chipId);
    if (const auto last = image.LastByteOtherThan(FirmwareImage::FillValue(image.chipId), chipBytes)) {
        result.status = Status::PastChip;
        result.lastAddress = *last;
        result.chipBytes = chipBytes;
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
