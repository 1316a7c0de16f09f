// The ZIP functions of libminizip, loaded when a ZIP file is first read or
// written rather than at start: most commands of the programs (info, chips)
// never touch a ZIP file, and mapping libminizip and zlib at every start is
// a fair part of a short command's run.
//
// The functions are looked up by name with the types of the library's own
// header, so a mismatch between the header and the code is a compile error
// as with ordinary linking. The library stays loaded until the program ends.
#pragma once

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include "core/base/Result.h"

namespace isp::config {

struct Minizip {
    decltype(&::unzOpen64) unzOpen64;
    decltype(&::unzClose) unzClose;
    decltype(&::unzGetGlobalInfo64) unzGetGlobalInfo64;
    decltype(&::unzGoToFirstFile) unzGoToFirstFile;
    decltype(&::unzGoToNextFile) unzGoToNextFile;
    decltype(&::unzGetCurrentFileInfo64) unzGetCurrentFileInfo64;
    decltype(&::unzOpenCurrentFile) unzOpenCurrentFile;
    decltype(&::unzReadCurrentFile) unzReadCurrentFile;
    decltype(&::unzCloseCurrentFile) unzCloseCurrentFile;
    decltype(&::zipOpen64) zipOpen64;
    decltype(&::zipClose) zipClose;
    decltype(&::zipOpenNewFileInZip4_64) zipOpenNewFileInZip4_64;
    decltype(&::zipWriteInFileInZip) zipWriteInFileInZip;
    decltype(&::zipCloseFileInZip) zipCloseFileInZip;
};

// The library's functions, loaded at the first call (safe from any thread).
// Fails with Io, saying which library or function is missing and why, when
// it cannot be loaded; every later call gives the same answer.
const Result<const Minizip*>& LoadMinizip();

}  // namespace isp::config
