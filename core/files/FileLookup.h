// Finding files whose names a settings file or a package gives in another
// letter case than the files themselves have (the products were made on a
// file system that ignores case; Linux does not).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace isp::config {

// `relative` below `folder`, each component matched first exactly, then
// without regard to (ASCII) letter case; "\" and "/" both separate
// components. Nullopt when some component has no match. An absolute
// `relative` is looked up as it stands.
std::optional<std::filesystem::path> findPathIgnoreCase(const std::filesystem::path& folder,
                                                        std::string_view relative);

// "a\b/c" -> "a/b/c".
std::string toSlashes(std::string_view path);

}  // namespace isp::config
