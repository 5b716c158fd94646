// The DOOR32.SYS a front end writes for each door it starts.
#pragma once

#include <string>

namespace front {

struct Door32Caller {
    int descriptor = -1;  ///< the caller's socket (or relay end) as the door inherits it
    std::string name;     ///< already cleaned (clean_caller_name)
    int minutes = 60;
    int node = 1;
    std::string bbs_name = "zep-telnetd";
    std::string alias;  ///< line 7; empty: the name
};

/// The eleven DOOR32.SYS lines for a socket caller (comm type 2, ANSI), each
/// ended by CR LF.
std::string door32_text(const Door32Caller& caller);

}  // namespace front
