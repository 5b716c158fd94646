/*
 * Drives ScriptedBackend, which gives out key codes from a queue filled beforehand in place of a
 * keyboard. type and press_extended add to the queue, read_key takes from its front, and
 * key_pressed, wait_key and keys_left look at it without taking anything. Calls such as present
 * and suspend are counted so that a test can ask about them afterwards.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/scripted_backend.h"

namespace {

TEST(ScriptedBackend, KeysComeOutInOrderWithExtendedKeysAsTwoCodes) {
    ScriptedBackend b;
    EXPECT_TRUE(b.is_operator_terminal());
    EXPECT_FALSE(ScriptedBackend(false).is_operator_terminal());
    EXPECT_FALSE(b.key_pressed());
    b.type("a\xe9");
    b.press_extended(scan::alt_k);
    EXPECT_TRUE(b.key_pressed());
    EXPECT_TRUE(b.wait_key(30));
    // One for 'a', one for the byte 0xe9 and two for the extended key, whose leading 0 counts as a
    // code of its own.
    EXPECT_EQ(b.keys_left(), 4u);
    EXPECT_EQ(b.read_key(), 'a');
    EXPECT_EQ(b.read_key(), 0xe9);  // bytes above 127 stay positive
    EXPECT_EQ(b.read_key(), 0);
    EXPECT_EQ(b.read_key(), scan::alt_k);
    EXPECT_FALSE(b.key_pressed());
}

// With no keys and no on_empty, a read throws, so a test whose script is too short ends with an
// error rather than hanging.
TEST(ScriptedBackend, AnEmptyScriptFailsInsteadOfBlocking) {
    ScriptedBackend b;
    EXPECT_THROW(b.read_key(), std::runtime_error);
    EXPECT_FALSE(b.wait_key(1000));
}

TEST(ScriptedBackend, OnEmptyMayQueueMoreKeys) {
    ScriptedBackend b;
    int calls = 0;
    // Called when a read finds the queue empty. The first call adds a key, which that same read
    // returns. The second adds none, so the read throws after asking just once more.
    b.on_empty = [&](ScriptedBackend& self) {
        if (++calls == 1) self.type("x");
    };
    EXPECT_EQ(b.read_key(), 'x');
    EXPECT_THROW(b.read_key(), std::runtime_error);
    EXPECT_EQ(calls, 2);
}

TEST(ScriptedBackend, CountsPresentsSuspendsAndShutdown) {
    ScriptedBackend b;
    TextConsole con;
    b.present(con);
    b.present(con);
    b.suspend();
    b.resume();
    EXPECT_EQ(b.presents(), 2);
    EXPECT_EQ(b.suspends(), 1);
    EXPECT_FALSE(b.was_shut_down());
    b.shutdown();
    // A second shutdown is allowed and changes nothing.
    b.shutdown();
    EXPECT_TRUE(b.was_shut_down());
}

}  // namespace
