/*
 * Checks and converts what a user types: chip models, USB identities and boot commands. Faults
 * come back as results or empty values, so callers decide which step they belong to. An unknown
 * model also gets a suggestion, found by comparing it with each known name.
 */
#include "core/session/Inputs.h"

#include <algorithm>
#include <string>

#include "core/base/HexDigits.h"
#include "core/base/Text.h"
#include "core/chips/ChipTable.h"

namespace isp::session {

namespace {

// Edits (insert, delete, replace) from one text to the other, letter case ignored.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // One row of the edit table is enough: after pass i, row[j] is the distance between the first
    // i characters of `a` and the first j of `b`. For "abc" and "abd" the last cell ends at 1.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before the cell is overwritten, as it is the diagonal value for the next
            // column.
            const std::size_t above = row[j];
            const bool same = asciiLower(a[i - 1]) == asciiLower(b[j - 1]);
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

Result<int> chipRowOf(std::string_view model) {
    if (const std::optional<int> row = findChipByName(model)) return *row;
    std::string text = "unknown chip model: " + std::string(model);
    const ISP_ChipName* nearest = nullptr;
    std::size_t best = 3;  // more than two edits away is no typo
    for (const ISP_ChipName& entry : chipModelNames()) {
        const std::size_t d = editDistance(model, entry.name);
        // Strictly less, so among equally near names the first in the table wins, and a distance
        // of 3 suggests nothing.
        if (d < best) {
            best = d;
            nearest = &entry;
        }
    }
    if (nearest) text += std::string("; did you mean ") + nearest->name + "?";
    return fail(ErrorCode::InvalidInput, text);
}

// Returns the table's own spelling.
std::optional<std::string> canonicalChipName(std::string_view typed) {
    for (const ISP_ChipName& entry : chipModelNames()) {
        if (equalsNoCase(typed, entry.name)) return std::string(entry.name);
    }
    return std::nullopt;
}

std::vector<std::string> chipsWithBootLoader(UsbIdentity identity) {
    std::vector<std::string> names;
    for (const ISP_ChipName& entry : chipModelNames()) {
        const ISP_ChipInfo& row = initialChipRow(entry.id);
        if (row.vid == identity.first && row.pid == identity.second) names.emplace_back(entry.name);
    }
    return names;
}

Result<std::optional<UsbIdentity>> parseIdentity(std::string_view vid, std::string_view pid) {
    // Both empty is a success without an identity, not an error.
    if (vid.empty() && pid.empty()) return std::optional<UsbIdentity>{};
    const auto v = hex::parse(vid, 4), p = hex::parse(pid, 4);
    if (!v || !p) return fail(ErrorCode::InvalidInput, "VID and PID go together and take 1 to 4 hex digits each");
    // Four hex digits reach at most FFFF, 65535, so the casts lose nothing.
    return std::optional<UsbIdentity>{UsbIdentity{static_cast<std::uint16_t>(*v), static_cast<std::uint16_t>(*p)}};
}

bool isBootCommand(std::string_view text) { return text.size() == 16 && hex::allDigits(text); }

}  // namespace isp::session
