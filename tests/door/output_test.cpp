#include <gtest/gtest.h>

#include <string>

#include "door/output.h"
#include "door/session.h"
#include "support/door_fixture.h"

namespace {

const std::string ESC = "\x1b";

class OutputTest : public DoorFixture {};

TEST_F(OutputTest, PipeAndGraveCodesToAnAnsiCaller) {
    struct Case {
        const char* text;
        std::string sent;
    };
    const Case cases[] = {
        {"|14Hello|CR", ESC + "[1;33m" + ESC + "[40mHello\r\n"},
        {"|cr|99|AB", "|cr|99|AB"},
        {"|1|14", "|1" + ESC + "[1;33m" + ESC + "[40m"},
        {"end|1", "end|1"},
        {"end|", "end|"},
        {"`!x", ESC + "[1;36m" + ESC + "[40mx"},
        {"`0", ESC + "[1;32m" + ESC + "[40m"},
        {"`x", "`x"},
        {"`|14", "`|14"},
        {"tail`", "tail`"},
        {"|00|07|08|15", ESC + "[0;30m" + ESC + "[40m" + ESC + "[0;37m" + ESC + "[40m" + ESC +
                             "[1;30m" + ESC + "[40m" + ESC + "[1;37m" + ESC + "[40m"},
        {"|16|23", ESC + "[0;37m" + ESC + "[40m" + ESC + "[0;37m" + ESC + "[47m"},
        {"|24", "|24"},
    };
    for (const Case& c : cases) {
        start_remote();
        take_caller_bytes();
        door_write(c.text);
        EXPECT_EQ(take_caller_bytes(), c.sent) << c.text;
    }
}

}  // namespace
