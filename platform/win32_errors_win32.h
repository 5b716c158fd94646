// Windows error codes as the C library's error numbers (ENOENT, EACCES, ...),
// the values the POSIX build reports, so callers read alike on both systems.
#pragma once

/// The error number for a GetLastError() code; EIO for one with no match.
int errno_of_win32(unsigned long error);
/// The error number for the calling thread's GetLastError() now.
int errno_of_last_win32_error();
