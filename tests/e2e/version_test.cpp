// The programs say which version they are: the one the build wrote from
// VERSION (and the commit), the same the door writes in its log.
#include <gtest/gtest.h>

#include <string>

#include "platform/version.h"
#include "support/child_process.h"
#include "support/staged_game.h"

namespace {

TEST(Version, TheSysopProgramsPrintIt) {
    const std::string version = zep_version();
    // "0.9.0", or "0.9.0 (commit 1f0fdf2)" from a checkout.
    EXPECT_EQ(version.rfind(zep_release(), 0), 0u) << version;
    for (const char* program : {"zep-config", "zep-telnetd"}) {
        SCOPED_TRACE(program);
        ChildOptions o;
        o.argv = {staged_program(program), "--version"};
        o.streams = ChildOptions::Streams::pipes;
        ChildProcess child;
        ASSERT_TRUE(child.start(o));
        const auto exit = child.wait_exit(10000);
        ASSERT_TRUE(exit.has_value());
        EXPECT_EQ(*exit, (ChildExit{true, 0, 0}));
        EXPECT_EQ(child.output(), std::string(program) + " " + version + "\n");
    }
}

}  // namespace
