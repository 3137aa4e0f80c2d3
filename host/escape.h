// Text from outside made fit for the host's messages and files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// `text` from outside (a path, a word of a script, a host name) fit for a
// message on a terminal: control bytes, DEL and every byte above 0x7F as
// \xHH (so escaping twice changes nothing more); cut after `max` bytes of
// `text` with "...".
std::string escape_controls(std::string_view text, std::size_t max = std::string_view::npos);
