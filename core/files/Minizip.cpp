/*
 * Fills a table of function pointers from libminizip on first use and hands the same table, or the
 * same error, to every caller.
 */
#include "core/files/Minizip.h"

#include <string>

#include "core/base/SharedLibrary.h"

namespace isp::config {

namespace {

Result<const Minizip*> load() {
    static Minizip functions{};
    // Never destroyed: the library stays loaded until the program ends.
    static SharedLibrary library("libminizip.so.1");
    Minizip& f = functions;
    // The && chain stops at the first name that cannot be bound, leaving later members null; the
    // table is therefore given out only when all of them succeeded. A function added to the struct
    // must be added here too.
    const bool all = library.bind(f.unzOpen64, "unzOpen64") && library.bind(f.unzClose, "unzClose") &&
                     library.bind(f.unzGetGlobalInfo64, "unzGetGlobalInfo64") &&
                     library.bind(f.unzGoToFirstFile, "unzGoToFirstFile") &&
                     library.bind(f.unzGoToNextFile, "unzGoToNextFile") &&
                     library.bind(f.unzGetCurrentFileInfo64, "unzGetCurrentFileInfo64") &&
                     library.bind(f.unzOpenCurrentFile, "unzOpenCurrentFile") &&
                     library.bind(f.unzReadCurrentFile, "unzReadCurrentFile") &&
                     library.bind(f.unzCloseCurrentFile, "unzCloseCurrentFile") &&
                     library.bind(f.zipOpen64, "zipOpen64") && library.bind(f.zipClose, "zipClose") &&
                     library.bind(f.zipOpenNewFileInZip4_64, "zipOpenNewFileInZip4_64") &&
                     library.bind(f.zipWriteInFileInZip, "zipWriteInFileInZip") &&
                     library.bind(f.zipCloseFileInZip, "zipCloseFileInZip");
    if (!all) return fail(ErrorCode::Io, library.failure());
    return &functions;
}

}  // namespace

const Result<const Minizip*>& LoadMinizip() {
    // A local static is initialized once, even with several threads calling at the same time. A
    // failure is kept as well, so loading is not tried again.
    static const Result<const Minizip*> loaded = load();
    return loaded;
}

}  // namespace isp::config
