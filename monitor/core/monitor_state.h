// The monitor's global state and its operations. Every variable has one
// writer (named beside it); all of them are defined in monitor_state.cpp.
#pragma once

#include <atomic>
#include <cstdint>

#include "monitor/core/build_settings.h"
#include "machine/pc.h"

// ---- screen mode (writer: handle_keys sets it, render_sentence clears the bit)
constexpr std::uint16_t SCREEN_LOG = 0;
constexpr std::uint16_t SCREEN_SPEED = 2;
constexpr std::uint16_t SCREEN_SATS = 3;
constexpr std::uint16_t SCREEN_WAYPOINTS = 8;
constexpr std::uint16_t REDRAW_PENDING = 0x80;
constexpr std::uint16_t SCREEN_MODE_START = SCREEN_LOG | REDRAW_PENDING;
extern std::uint16_t screen_mode;

// F12's auto-repeat setting (writer: handle_keys); nothing else reads it.
extern bool auto_repeat;

// ---- quit flag (writer: on_signal)
static_assert(std::atomic<std::int16_t>::is_always_lock_free);
extern std::atomic<std::int16_t> quit_requested;

// ---- port table (constant)
constexpr int PORT_COUNT = 4;
extern const std::uint16_t port_base[PORT_COUNT];
extern const std::uint16_t pic_mask[PORT_COUNT];
extern const std::uint8_t port_vector[PORT_COUNT];
// Previous owner of each port's vector (writer: port_open).
extern interrupt_handler saved_vector[PORT_COUNT];

// ---- receive rings
constexpr int RING_SIZE = 256;
extern std::uint8_t rx_ring[PORT_COUNT * RING_SIZE];
// Where each port's handler stores its next byte (writer: rx_handler, and
// the start-up before the handler is installed).
static_assert(std::atomic<std::uint8_t*>::is_always_lock_free);
extern std::atomic<std::uint8_t*> rx_head[PORT_COUNT];
// The loop's position in the selected ring (writer: drain_rx_ring, start-up).
extern std::uint8_t* rx_tail;

// ---- sentence assembler (writer: the assembler)
constexpr int LINE_SIZE = 256;
extern char line_buf[LINE_SIZE];
extern std::int16_t line_len;

// ---- command script (writer: step_tx_script; tx_arg: the entry)
extern const std::int16_t* tx_cursor;
extern std::uint8_t tx_sum;
extern std::int32_t tx_arg;

// ---- decoded state (writer: decode_sentence)
struct sat_entry {
    std::int16_t prn;
    std::int16_t elevation;
    std::int16_t azimuth;
    std::int16_t snr;
};
constexpr int SAT_TABLE_SIZE = 32;
extern sat_entry sat_table[SAT_TABLE_SIZE];
extern std::int16_t sat_count;

struct fix_record {
    std::int32_t time;
    double latitude;
    double longitude;
    float speed;
    float course;
    std::int32_t date;
};
extern fix_record fix;

// ---- satellite screen (writer: draw_sky_background and show_satellites)
// The entries whose bars the screen has drawn since its background.
extern std::int16_t sat_bars_drawn;

// ---- waypoint table (writer: update_waypoints)
struct wpt_entry {
    char name[8];
    double latitude;
    double longitude;
};
constexpr int WPT_TABLE_SIZE = 100;
extern wpt_entry wpt_table[WPT_TABLE_SIZE];
extern std::int16_t wpts;

// ---- operations
// core/
int monitor_main(int argc, char** argv);
void on_signal(int signum);
void handle_keys();
void show_help();
// serial/
void port_open();
[[noreturn]] void port_close();
void rx_handler_0();
void rx_handler_1();
void rx_handler_2();
void rx_handler_3();
void step_tx_script();
std::int32_t read_tx_arg(const char* text);
// nmea/
void drain_rx_ring();
void assemble_byte(std::uint8_t b);
void decode_sentence(const char* sentence, std::int16_t length);
// screens/
void render_sentence(const char* sentence, std::int16_t length);
void show_sentence_log(const char* sentence);
void show_speed(const char* sentence);
void draw_sky_background();
void show_satellites(const char* sentence);
void show_waypoints(const char* sentence);
void update_waypoints(const char* sentence);
