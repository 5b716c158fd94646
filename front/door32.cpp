#include "front/door32.h"

namespace front {

std::string door32_text(const Door32Caller& caller) {
    const std::string lines[] = {
        "2",                                // comm type: telnet
        std::to_string(caller.descriptor),  // the inherited socket
        "115200",
        caller.bbs_name,
        std::to_string(caller.node),  // user record number: unused by the door
        caller.name,
        caller.alias.empty() ? caller.name : caller.alias,
        "10",
        std::to_string(caller.minutes),
        "1",  // ANSI
        std::to_string(caller.node),
    };
    std::string out;
    for (const auto& line : lines) out += line + "\r\n";
    return out;
}

}  // namespace front
