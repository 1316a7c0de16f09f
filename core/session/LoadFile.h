// The window's Load File: after the user has picked a chip model and a
// file, loads the file by the chip's image kind and tells the window what to
// show. The dialogs are the window's; this is everything after them.
//
//  - Image kind 0 (the ZT8 family): the interactive ZT8 read. The header
//    must name the chip; the file is read as at most 0x8400 bytes. The
//    password input belongs to this family; the security levels do not.
//  - Image kinds 1 and 2: the type comes from the path (loadFileTypeOf), then
//    the HEX or BIN reader. The security levels belong to these chips; the
//    password does not. A file with data past the chip's flash is refused
//    with pastChipMessage (the readers themselves stay silent about it).
// After a read the companion rolling-code settings file is formed and its
// availability checked (an unreadable ZT8 file and a header naming another
// chip leave the availability as it was; a HEX or BIN file is checked
// whatever its reader said).
#pragma once

#include <filesystem>
#include <string_view>

namespace isp {
class FirmwareImage;
class MessageSink;
}  // namespace isp

namespace isp::session {

// The file type a HEX/BIN load remembers with its path, numbered as the
// window keeps it.
enum class LoadFileType { None = 0, Hex = 1, Bin = 2 };

// HEX when the path contains ".hex" at any position after its first
// character; otherwise BIN when it contains ".bin" there; otherwise None.
// Letter case counts: "FW.HEX" is neither.
LoadFileType loadFileTypeOf(std::string_view path);

// Which of the chip-family inputs the window shows after a load.
enum class FamilyInputs {
    Unchanged,       // the command ended before choosing
    Password,        // ISP password shown, the four security levels disabled (ZT8 family)
    SecurityLevels,  // ISP password hidden, the four security levels enabled
};

struct LoadFileOutcome {
    bool loaded = false;  // the image holds the file; its checksum is set and it is ready
    LoadFileType type = LoadFileType::None;  // kinds 1 and 2: the type remembered with the path
    std::filesystem::path companion;         // the rolling-code settings file; empty when none was formed
    bool rollingCodeChecked = false;         // the availability below replaces the window's
    bool rollingCodeAvailable = false;
    FamilyInputs inputs = FamilyInputs::Unchanged;
};

// Sets the image's chip to `chipName` and loads `path` for it. An empty
// path stands for a cancelled file dialog: for the ZT8 family the image is
// no longer ready and no rolling code is available; for the others nothing
// changes. Readers' messages and the rolling-code check's go to `messages`
// with the application title `caption`.
LoadFileOutcome LoadFile(FirmwareImage& image, std::string_view chipName, const std::filesystem::path& path,
                         MessageSink& messages, std::string_view caption);

}  // namespace isp::session
