// The message contract between keyblind and the program that receives its
// key events. That program is not ours; docs/keyblind.md describes the same
// contract for its authors, so change neither without the other.
#pragma once

namespace isp::keyblind {

// Exact title (_NET_WM_NAME or WM_NAME) of the window that receives the events.
inline constexpr char kTargetTitle[] = "CustomKeyDlg";

// Name of the atom in the message_type field of every message.
inline constexpr char kMessageAtomName[] = "KEYBLIND_MESSAGE";

// data.l[0] of every message.
inline constexpr long kMessageNumber = 5689;

// data.l[1]: which key the event belongs to. The message does not say
// whether the key went down or up; data.l[2] is always 0.
inline constexpr long kLeftSuperKey = 0x5B;
inline constexpr long kRightSuperKey = 0x5C;

inline constexpr char kVersion[] = "1.0.0.1";

}  // namespace isp::keyblind
