// key_ready and key_read, the C run-time's keyboard over the BIOS keyboard
// services: an extended key comes as 0 and then its scan code.
#include "console/console.h"
#include "machine/keyboard.h"
#include "machine/pc.h"

namespace {

// ---- the two-code form ----------------------------------------------------

// Character codes of a BIOS keystroke word that mark an extended key: 0, and
// 0xE0 for the grey keys of the enhanced keyboard. A word 0xE0 with scan code
// 0 is the character 224 typed on the numeric pad, not an extended key.
constexpr std::uint8_t ENHANCED_CHAR = 0xE0;
using machine_keyboard::CHAR_MASK;
using machine_keyboard::EXTENDED_CHAR;

bool scan_pending = false;
std::uint8_t pending_scan = 0;

}  // namespace

// Non-zero when a key (or the second code of an extended key) is waiting.
int key_ready() { return scan_pending || bios_key_check() != 0; }

// The next key's character code, or 0 and then the scan code.
int key_read() {
    if (scan_pending) {
        scan_pending = false;
        return pending_scan;
    }
    std::uint16_t word = bios_key_read();
    auto ascii = static_cast<std::uint8_t>(word & CHAR_MASK);
    const std::uint8_t scan = machine_keyboard::scan_of(word);
    if (ascii == EXTENDED_CHAR || (ascii == ENHANCED_CHAR && scan != 0)) {
        scan_pending = true;
        pending_scan = scan;
        return 0;
    }
    return ascii;
}

void key_reset() {
    scan_pending = false;
    pending_scan = 0;
}
