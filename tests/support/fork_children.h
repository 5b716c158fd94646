// Runs a piece of a test in several real processes at once (fork), for tests
// of what two nodes do to one shared file at the same moment.
#pragma once

#include <functional>

/// Forks `count` children; child i runs body(i) and exits 0 when it returns
/// true (1 when it returns false or throws). The children start as close
/// together as possible. Returns true when every child exited 0. Children
/// must not use GoogleTest assertions; they report through their result.
bool run_in_child_processes(int count, const std::function<bool(int)>& body);
