// The interrupt vector table with the DOS services on it, and the passing of
// an interrupt on to a vector's previous owner.
#include "machine/machine.h"
#include "machine/bus.h"

void bios_default_handler() {}

void vectors_reset() {
    for (int v = 0; v < VECTOR_COUNT; ++v) {
        vector_table[v] = bios_default_handler;
        vector_set_by_program[v] = false;
    }
    ++config_epoch;
}

interrupt_handler dos_getvect(std::uint8_t vector) {
    if (trace_on) [[unlikely]]
        trace_printf("getvect 0x%02x", vector);
    return vector_table[vector];
}

void dos_setvect(std::uint8_t vector, interrupt_handler handler) {
    if (trace_on) [[unlikely]]
        trace_printf("setvect 0x%02x", vector);
    vector_table[vector] = handler;
    vector_set_by_program[vector] = true;
    ++config_epoch;
}

// The previous owner runs inside the same interrupt, so it sees the state
// and the vector the interrupt came with, and its interrupt return is the
// one that ends the interrupt. An empty vector would hold a jump to address
// 0; the machine treats it as an interrupt return instead.
void chain_intr_traced(interrupt_handler previous) {
    if (cpu.servicing_vector >= 0) trace_printf("prev 0x%02x", cpu.servicing_vector);
    if (previous != nullptr) previous();
}
