// Finding files whose names a settings file or a package gives in another
// letter case than the files themselves have (the products were made on a
// file system that ignores case; Linux does not).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/base/Result.h"

namespace isp::config {

// `relative` below `folder`, each component matched first exactly, then
// without regard to (ASCII) letter case; "\" and "/" both separate
// components. Nullopt when some component has no match. An absolute
// `relative` is looked up as it stands.
std::optional<std::filesystem::path> findPathIgnoreCase(const std::filesystem::path& folder,
                                                        std::string_view relative);

// A file name from a settings file (folders separated by "\" or "/"),
// looked up below `folder` as findPathIgnoreCase does, when it stays inside
// `folder`. InvalidInput, naming the name, for one that would lead outside:
// absolute, with a drive letter, with a ".." component, or reaching through
// a symbolic link to a place outside. A name that is simply not there gives
// `folder`/name, so that reading it fails as a missing file.
Result<std::filesystem::path> resolveInside(const std::filesystem::path& folder, std::string_view name);

// "a\b/c" -> "a/b/c".
std::string toSlashes(std::string_view path);

}  // namespace isp::config
