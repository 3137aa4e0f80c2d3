// The keyboard commands and the help text.
#include <array>

#include "console/console.h"
#include "monitor/core/monitor_state.h"

namespace {

constexpr int KEY_ESC = 27;
constexpr int KEY_EXTENDED = 0;

enum class key_action : std::uint8_t { quit, redraw, help, speed, sats, waypoints, auto_repeat };

struct key_command {
    std::uint8_t scan;  // PC scan code of the extended key
    key_action action;
};

constexpr std::array<key_command, 11> key_commands = {{
    {33, key_action::quit},          // Alt-F
    {46, key_action::redraw},        // Alt-C
    {59, key_action::help},          // F1
    {60, key_action::speed},         // F2
    {61, key_action::sats},          // F3
    {62, key_action::sats},          // F4
    {63, key_action::sats},          // F5
    {64, key_action::waypoints},     // F6
    {65, key_action::waypoints},     // F7
    {66, key_action::waypoints},     // F8
    {134, key_action::auto_repeat},  // F12
}};

// Carries out the command of extended key `scan`.
void extended_key(int scan) {
    for (const key_command& command : key_commands) {
        if (command.scan != scan) continue;
        switch (command.action) {
        case key_action::quit:
            port_close();
        case key_action::redraw:
            screen_mode |= REDRAW_PENDING;
            return;
        case key_action::help:
            show_help();
            return;
        case key_action::speed:
            console_clear();
            screen_mode = SCREEN_SPEED;
            return;
        case key_action::sats:
            console_clear();
            screen_mode = SCREEN_SATS | REDRAW_PENDING;
            return;
        case key_action::waypoints:
            console_clear();
            screen_mode = SCREEN_WAYPOINTS | REDRAW_PENDING;
            return;
        case key_action::auto_repeat:
            auto_repeat = !auto_repeat;
            return;
        }
    }
    console_goto(24, 1);
    console_print("Key 0,%d pressed\n", scan);
}

}  // namespace

// Handles every waiting key: Esc returns to the log, extended keys are
// commands, every other key goes straight to the receiver.
void handle_keys() {
    while (key_ready()) {
        const int key = key_read();
        if (key == KEY_ESC) {
            if (screen_mode != SCREEN_LOG) screen_mode = SCREEN_LOG | REDRAW_PENDING;
        } else if (key != KEY_EXTENDED) {
            // Typed through at once, without waiting for the transmitter.
            outb(port_base[port_index], static_cast<std::uint8_t>(key));
        } else {
            extended_key(key_read());
        }
    }
}

// Prints the help text at the cursor.
void show_help() {
    console_print("Hit Alt-F to exit (from Alt-F X to exit like win programs)\n\n");
    console_print("F1-Help\n");
    console_print("F2-Basic Speed Display\n");
    console_print("F3-View Sat screen\n");
    console_print("F8-View Waypoints\n");
    console_print("F12-Auto repeat\n");
    console_print("Alt-C  Clear screen\n");
}
