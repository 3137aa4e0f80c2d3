// The kinds of line attachment that a --comN option can name, one line
// each: LINE_KIND(match, text, create, help).
//   match   exact: the LINE text is `text`; prefix: it starts with `text`,
//           and the rest is the argument that `create` gets; whole_prefix:
//           it starts with `text`, and `create` gets all of it
//   create  serial_line* create(const char* argument, const line_config&,
//                               char* error, std::size_t error_size)
//   help    the line of --help that describes it
// This file is read twice by line.cpp and has no include guard.
LINE_KIND(exact, "none", line_none_create, "none              nothing")
LINE_KIND(prefix, "file:", line_file_create, "file:PATH         replay a capture, paced at the port's programmed speed")
LINE_KIND(exact, "-", line_stdin_create, "-                 standard input")
