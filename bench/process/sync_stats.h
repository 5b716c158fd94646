/* The counters the sync shim (sync_shim.c) keeps for the many-node
 * benchmark, in a file every door of a run maps. */
#pragma once

#include <stdint.h>

struct SyncStats {
    uint64_t syncs;            /* fsync and fdatasync calls */
    uint64_t syncs_under_lock; /* of them, made holding the player file's exclusive lock */
    uint64_t held_ns;          /* time the player file's exclusive lock was held */
    uint64_t holds;            /* exclusive holds of it */
};
