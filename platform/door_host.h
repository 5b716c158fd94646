// What the door asks about the process a BBS started it in: whether its
// standard streams are a terminal that may be the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// True when standard input and standard output are both terminals.
bool standard_streams_are_terminal();

/// True when descriptor `handle` is standard input, output or error, or
/// refers to the same device or file as one of them. False for a negative
/// handle or one that is not open.
bool shares_standard_stream(std::int64_t handle);

/// Reads one line from standard input (without its line end; at most
/// `max_bytes` kept, the rest of a longer line dropped), waiting while
/// nothing arrives. False at the end of input, on a read error, or once a
/// hang-up or termination signal arrived (install_signal_handlers).
bool read_standard_input_line(std::string& line, std::size_t max_bytes);

/// True when a BBS on this system may put a caller on the standard streams
/// (a "stdio door"). False where the door's drivers never serve them, so a
/// console there is always the operator's.
bool callers_may_use_standard_streams();

/// True when descriptors `a` and `b` are both open and refer to the same
/// device or file (a copy of one another, or the same terminal opened twice).
bool same_open_file(std::int64_t a, std::int64_t b);

/// True when descriptor `handle` is an open socket (on Windows: a handle of
/// the kind sockets are, a pipe, as opposed to a comm port's character device).
bool handle_is_socket(std::int64_t handle);
