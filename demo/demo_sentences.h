// The demo receiver's sentences: which kinds go out in which second, and
// their text, written from the state of the receiver's motion.
#pragma once

#include <cstddef>

#include "demo/demo_receiver.h"

namespace demo {

// Writes the sentences due in rx's present cycle to out, whole sentences
// only (the first that does not fit ends the output), and moves the WPL on
// to the next route point when one went out. Returns the byte count.
std::size_t write_sentences(demo_receiver& rx, char* out, std::size_t capacity);

}  // namespace demo
