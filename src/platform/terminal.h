// The terminal a program was started from, kept beside a run log that takes
// over its standard streams: what goes into the log goes to the terminal too.
#pragma once

namespace platform {

// A descriptor of standard error's terminal, to be taken before the streams
// are redirected (close-on-exec); -1 when standard error is not a terminal.
int keep_standard_error_terminal();

// From now on every write through the C streams stdout and stderr still
// goes to its descriptor (1 or 2, wherever they point) and is copied to
// `terminal`; both streams stay unbuffered. False when a stream could not
// be replaced (it then writes as before).
bool copy_standard_streams_to(int terminal);

// Points standard output and standard error (descriptors 1 and 2, so also
// what programs started later inherit) at `fd` and makes both C streams
// unbuffered. False when a descriptor could not be replaced (it then stays
// as it was).
bool send_standard_streams_to(int fd);

// Makes `terminal` standard error again, for a program that replaces this
// process: it starts on the terminal, as this one did. Returns a copy of
// what standard error was (-1 when nothing changed), which
// restore_standard_error puts back when the start failed.
int give_standard_error_back(int terminal);
void restore_standard_error(int saved);

}  // namespace platform
