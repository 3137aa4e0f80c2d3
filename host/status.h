// What the status line and the taps share: which port the program drives.
#pragma once

#include "machine/uart.h"

// The port the program drives: the first with its interrupt gate (OUT2)
// open, else the first it has reached at all; nullptr before it reaches any.
const uart_state* driven_uart();
// Forgets the rate samples of the status line, for a fresh boot.
void status_reset();
