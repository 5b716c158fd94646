/*
 * Maps a DOOR32.SYS comm type to the channel to ask for, and a channel to its fixed log name;
 * neither function keeps state.
 */
#include "comm/drivers.h"

const char* caller_channel_name(CallerChannel channel) {
    switch (channel) {
        case CallerChannel::local:
            return "local";
        case CallerChannel::telnet:
            return "telnet";
        case CallerChannel::raw_socket:
            return "plain socket";
        case CallerChannel::serial:
            return "serial";
        case CallerChannel::standard_streams:
            return "stdio";
        case CallerChannel::fossil:
            return "FOSSIL";
    }
    // Reached only by a value outside the enumeration; having no default label lets compilers warn
    // about an unhandled enumerator.
    return "unknown";
}

std::optional<CallerChannel> door32_channel(int comm_type, bool bbs_decodes_telnet) {
    switch (comm_type) {
        case 0:
            // No caller named; a socket a decoding BBS hands over even so
            // carries its plain bytes.
            return bbs_decodes_telnet ? CallerChannel::raw_socket : CallerChannel::local;
        // The telnet flag plays no part here: type 1 is serial either way.
        case 1:
            return CallerChannel::serial;
        case 2:
            return bbs_decodes_telnet ? CallerChannel::raw_socket : CallerChannel::telnet;
        default:
            return std::nullopt;
    }
}
