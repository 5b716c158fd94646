/* The crash libraries' lists of file names: "scores.dat,scores.dat.jnl", a
 * name of a folder's entry (no slashes) matched whole against each item. */
#pragma once

#include <stdlib.h>
#include <string.h>

/* Whether `name` is one of the comma-separated names in `list`. */
static inline int name_in_list(const char* list, const char* name) {
    if (!list || !name) return 0;
    size_t n = strlen(name);
    for (const char* p = list; *p;) {
        const char* comma = strchr(p, ',');
        size_t len = comma ? (size_t)(comma - p) : strlen(p);
        if (len == n && strncmp(p, name, n) == 0) return 1;
        if (!comma) break;
        p = comma + 1;
    }
    return 0;
}
