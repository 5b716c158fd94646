#include "support/fork_children.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

bool run_in_child_processes(int count, const std::function<bool(int)>& body) {
    // A pipe holds the children back until all of them exist, so their work
    // overlaps instead of running one after another.
    int gate[2];
    if (pipe(gate) != 0) return false;
    std::fflush(nullptr);
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        pid_t pid = fork();
        if (pid < 0) break;
        if (pid == 0) {
            close(gate[1]);
            char c;
            while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
            }
            bool ok = false;
            try {
                ok = body(i);
            } catch (...) {
                ok = false;
            }
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);  // end of file: every child starts now
    bool all_ok = static_cast<int>(children.size()) == count;
    for (pid_t pid : children) {
        int status = 0;
        pid_t got;
        while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (got != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) all_ok = false;
    }
    return all_ok;
}
