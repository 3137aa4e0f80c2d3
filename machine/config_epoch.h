// The machine's configuration count: the delivery of received bytes takes a
// direct path while the devices' configuration stays as it found it.
#pragma once

#include <cstdint>

// Counts every write that may change how a received byte reaches its
// handler: a UART's IER, LCR and MCR, the interrupt controller's
// initialisation and mask, a request it latches, the vector table, tracing
// on or off, the processor's sti, and every reset of them. A copy taken
// earlier tells whether any of them may have changed (writers: uart_write,
// uart_reset, pic_write, pic_set_input, pic_reset, the vector services,
// trace_open, trace_close, sti).
extern std::uint32_t config_epoch;
