// Queueing a file for the mailer in a BinkleyTerm-style outbound: the flow
// file of the destination node lists it with "^" (the mailer deletes the
// file once sent), changed only while this program holds the node's busy
// flag.
#pragma once

#include <functional>
#include <string>

#include "league/address.h"

/// Where the flow file of `to` lives: `outbound` itself for `default_zone`,
/// `outbound.zzz` (three hex digits) for other zones, and the boss node's
/// "NNNNnnnn.pnt" folder inside that for a point. `base` is the flow file's
/// name without its extension.
struct FlowPlace {
    std::string folder;
    std::string base;
};
FlowPlace flow_place(const std::string& outbound, int default_zone, const FtnAddress& to);

enum class QueueResult { queued, busy, failed };

/// A busy flag this program holds says who holds it: the process id on its
/// first line (as BSO tools write it), then this word and the machine's name.
inline constexpr const char* kBusyFlagHolder = "zepboard";
/// A busy flag unchanged for this long was left by a program that died (a
/// mailer touches the flags of its live sessions; this program holds one
/// for a moment) and is taken over.
inline constexpr long long kBusyFlagStaleSeconds = 12 * 3600;

/// Runs `write_payload` and makes sure the normal flow file of `place` lists
/// `payload_path` (an absolute path) once, all while holding the node's busy
/// flag. busy when another program (the mailer) holds the flag: nothing is
/// done then. A flag left behind is taken over: one of this program's whose
/// process is gone from this machine, or any unchanged for
/// kBusyFlagStaleSeconds (a sentence saying so in `*taken_over`). failed
/// when a folder or file could not be made or written, or `write_payload`
/// returned non-zero (the error number in `*error`).
QueueResult queue_for_mailer(const FlowPlace& place, const std::string& payload_path,
                             const std::function<int()>& write_payload, int* error,
                             std::string* taken_over = nullptr);
