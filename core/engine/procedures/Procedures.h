// The programming procedures by kind (the chip table's procedure kind).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace isp {

class ISP_Engine;
struct ISP_Job;

// A procedure programs one device; 1 success, 0 failure. It reports its own
// failures through the engine.
using Procedure = int (*)(ISP_Engine& engine, const ISP_Job& job);

// The procedure of `kind` 0..11 (2 and 5 are the same one); null for any
// other kind.
Procedure procedureForKind(int kind);

// Whether the 8-byte entry programs a device of chip row `row` that reports
// `variant` (with a matching image stamp). False for kind 9 rows, which
// select by version byte 2 instead.
bool eightByteEntrySupportsVariant(int row, std::uint8_t variant);

// Whether some device of chip row `row` passes the 8-byte entry's stamp
// comparison with `image` (the whole image): its version bytes 0 and 1 are
// the row's, bytes 2 and 3 (the variant) its own. False when every device
// of the row would refuse the image ("Firmware Version in ZT8 file does not
// match that of USB Device!"), which a file without the stamp its chip
// looks for gets. True for rows that compare no stamp (kind 9).
bool eightByteEntryStampCanPass(int row, std::span<const std::uint8_t> image);

// Whether the kind 9 procedure refuses a device of chip row `row` whose
// second version word is `second` (bytes 2..3: the security marking of CS3,
// on the rows that do not program a CS3 device). False for other rows.
bool kind9RefusesSecurityMarking(int row, const std::array<std::uint8_t, 4>& second);

// Whether the procedure of `kind` sends the ISP password to the device. Every
// 8-byte-entry body compares it first; kind 9 never sends one, so a password
// given for such a chip has no effect.
bool procedureSendsPassword(int kind);

// 8-byte entry and bodies: kinds 0..8 (8-byte family), 10 and 11 (64-byte
// reports, 8-byte entry).
int runEightByteEntryProcedure(ISP_Engine& engine, const ISP_Job& job);
// Kind 9: 64-byte family with security levels.
int runKind9Procedure(ISP_Engine& engine, const ISP_Job& job);

}  // namespace isp
