/*
 * Two constant tables let the same procedure steps drive either command family: a step calls
 * through the set's function pointers and passes the matching name to `check`. The entry procedure
 * picks the 0x2x set for kind 6 and the 0x0x set otherwise, which is how body F's step list also
 * serves as body X. The initialisers are positional, so their order must follow the members of
 * CommandSet; two swapped names or flags would still compile.
 */
#include "core/engine/procedures/CommandSet.h"

#include "core/protocol/ISP_Command.h"

namespace isp {

const CommandSet& commandSet0x() {
    // Built on the first call and kept until the program ends, so a caller may hold the reference
    // for a whole run. The lambdas capture nothing, which is what allows them to convert to plain
    // function pointers.
    static const CommandSet set{
        [](ISP_Command& c, std::uint8_t v[4]) { return c.getVersion(v); },
        [](ISP_Command& c, const std::uint8_t p[4]) { return c.comparePassword(p); },
        [](ISP_Command& c, std::uint8_t co[8]) { return c.getCodeOption(co); },
        [](ISP_Command& c) { return c.setEncryption(); },
        [](ISP_Command& c, std::uint16_t a, std::uint8_t b) { return c.enableErase(a, b); },
        [](ISP_Command& c) { return c.readEraseResult(); },
        [](ISP_Command& c, std::uint16_t a, std::uint16_t n) { return c.enableProgram(a, n); },
        [](ISP_Command& c, std::uint16_t& sum) { return c.getChecksum(sum); },
        [](ISP_Command& c, const std::uint8_t co[8]) { return c.setCodeOption(co); },
        [](ISP_Command& c) { return c.returnUserMode(); },
        CommandName::GetVersion, CommandName::ComparePassword, CommandName::GetCodeOption,
        CommandName::SetEncryption, CommandName::EnableErase, CommandName::EnableProgram, CommandName::GetChecksum,
        CommandName::SetCodeOption, CommandName::ReturnUserMode,
        /*recordsFailureStates*/ true, /*codeOptionReadMustWork*/ false, /*framesAcknowledged*/ false,
        /*alwaysReturnsUserMode*/ false,
    };
    return set;
}

// Each entry keeps the signature of its 0x0x counterpart, even where an argument is dropped, so
// steps need not know which set they hold. Where the protocols call for different behaviour, steps
// can test the four flags at the end.
const CommandSet& commandSet2x() {
    static const CommandSet set{
        [](ISP_Command& c, std::uint8_t v[4]) { return c.getVersion2x(v); },
        [](ISP_Command& c, const std::uint8_t p[4]) { return c.comparePassword2x(p); },
        [](ISP_Command& c, std::uint8_t co[8]) { return c.getCodeOption2x(co); },
        [](ISP_Command& c) { return c.setEncryption2x(); },
        [](ISP_Command& c, std::uint16_t a, std::uint8_t b) { return c.enableErase2x(a, b); },
        [](ISP_Command& c) { return c.readEraseResult2x(); },
        // The 0x25 request carries a fixed start address; only n varies.
        [](ISP_Command& c, std::uint16_t, std::uint16_t n) { return c.enableProgram2x(n); },
        [](ISP_Command& c, std::uint16_t& sum) { return c.getChecksum2x(sum); },
        [](ISP_Command& c, const std::uint8_t co[8]) { return c.setCodeOption2x(co); },
        [](ISP_Command& c) { return c.returnUserMode2x(); },
        // The version read logs under the 0x01 name, as the 0x0x set does.
        CommandName::GetVersion, CommandName::ComparePassword2x, CommandName::GetCodeOption2x,
        CommandName::SetEncryption2x, CommandName::EnableErase2x, CommandName::EnableProgram2x,
        CommandName::GetChecksum2x, CommandName::SetCodeOption2x, CommandName::ReturnUserMode2x,
        /*recordsFailureStates*/ false, /*codeOptionReadMustWork*/ true, /*framesAcknowledged*/ true,
        /*alwaysReturnsUserMode*/ true,
    };
    return set;
}

}  // namespace isp
