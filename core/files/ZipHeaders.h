// A look at a ZIP archive's central directory before minizip opens it.
//
// minizip reads an entry's header field by field and carries on after a
// read fails: a header that claims a 64 KiB extra field running past the end
// of the file costs it tens of thousands of reads and seeks, at the opening
// already (which reads the first entry) and again for every look at the
// entry. Such an archive is refused here instead, at the cost of one read of
// the file's last 64 KiB and a walk over the directory's fixed-size headers.
//
// The directory is found where minizip finds it: the end record nearest the
// end of the file (the ZIP64 one when its locator is there and sound), with
// any bytes before the archive allowed for. Entries are walked as minizip
// walks them, up to the first that is not a directory header.
#pragma once

#include <filesystem>

#include "core/base/Result.h"

namespace isp::config {

// Fails with BadFormat ("Entry '<name>' of '<archive>' is damaged: its header
// runs past the end of the file", or "Entry <number> ..." when the name
// itself does not fit) for the first directory entry whose header (fixed
// part, name, extra field and comment) does not fit in the file. Anything
// else that is wrong with the file, or a file that cannot be read, is no
// failure here: minizip then says what it says.
Status CheckZipHeadersFit(const std::filesystem::path& archive);

}  // namespace isp::config
