#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/forwarding_port.h"
#include "comm/memory_port.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "door/settings.h"
#include "door/time_allowance.h"
#include "platform/system.h"
#include "support/door_fixture.h"
#include "support/fake_clock.h"

namespace {

// The date is the same for all tests, so two start times differ only in their time of day and a
// midnight crossing comes from advancing the clock.
LocalTime at(int hour, int minute, int second = 0) {
    LocalTime t{2026, 12, 23, 3, hour, minute, second, 0};
    return t;
}

class TimingTest : public DoorFixture {
  protected:
    // Sets just the start and the allowance; everything else keeps the defaults of SessionSetup,
    // and a test that needs more changes the returned value before starting.
    SessionSetup remote_at(LocalTime start, std::int16_t minutes) {
        SessionSetup s;
        s.start = start;
        s.minutes = minutes;
        return s;
    }
    /// The caller types `key` once the clock has run `seconds` from now.
    void caller_types_after(std::int64_t seconds, std::string key) {
        // The due time is fixed here, when the key is armed, not when the key wait begins. It uses
        // the monotonic reading, so a test that sets the wall clock first still gets its key after
        // the intended delay.
        const std::uint64_t due =
            clock().monotonic_ms() + static_cast<std::uint64_t>(seconds) * 1000;
        // The hook runs after this function has returned, so the due time and key are captured by
        // value. Until the due time it feeds nothing and the door goes on idling.
        port().on_empty = [this, due, key](MemoryPort& p) {
            if (clock().monotonic_ms() >= due) {
                const std::string typed = key;  // the closure dies with on_empty
                // Clearing the hook makes the key arrive once; otherwise every later look at the
                // empty port would type it again.
                p.on_empty = nullptr;
                p.feed(typed);
            }
        };
    }
    // Whole seconds on the monotonic clock, rounded down. Tests compare it directly with limits
    // such as 180, even in a second round of a loop, so they rely on start_remote beginning from a
    // reading of zero.
    std::int64_t elapsed_seconds() const {
        return static_cast<std::int64_t>(clock_ref().monotonic_ms() / 1000);
    }
    // The fixture's clock() is not const, and this lets the const elapsed_seconds read it. The
    // fixture object itself is never const, so the cast is well defined.
    FakeClock& clock_ref() const { return const_cast<TimingTest*>(this)->clock(); }
};

TEST_F(TimingTest, ClockFunctions) {
    start_remote(remote_at(at(13, 45, 12), 30));
    EXPECT_EQ(minutes_since_midnight(), 13 * 60 + 45);
    EXPECT_EQ(seconds_since_midnight(), 13 * 3600 + 45 * 60 + 12);
    EXPECT_EQ(door_time_left(), 30);
    clock().advance_seconds(10 * 60);
    EXPECT_EQ(door_time_left(), 20);
    // A new allowance counts from the current minute, not from the session's start: at 13:55 the
    // limits become 835 and 835 + 90 = 925. After 100 more minutes the time left is 90 - 100 =
    // -10; it goes below zero instead of stopping there.
    door_set_time_left(90);
    EXPECT_EQ(session.limit_start, 13 * 60 + 55);
    EXPECT_EQ(session.limit_end, 13 * 60 + 55 + 90);
    clock().advance_seconds(100 * 60);
    EXPECT_EQ(door_time_left(), -10);
}

TEST_F(TimingTest, HugeAllowanceDoesNotWrapIntoTimeUp) {
    // The largest 16-bit allowance is cut to 30000 minutes. Two minutes later, past midnight,
    // 29998 remain and a key is still delivered, so neither the large sum nor the new day looks
    // like expired time.
    start_remote(remote_at(at(23, 59), 32767));
    EXPECT_EQ(door_time_left(), 30000);
    clock().advance_seconds(2 * 60);  // past midnight
    EXPECT_EQ(door_time_left(), 29998);
    caller_types_after(5, "a");
    EXPECT_EQ(door_get_key(), 'a');
    // The other end of the 16-bit range must stay negative and not wrap round into a large
    // allowance.
    door_set_time_left(-32768);
    EXPECT_LT(door_time_left(), 0);
}

TEST_F(TimingTest, TimeLeftAcrossMidnight) {
    start_remote(remote_at(at(23, 58), 10));
    EXPECT_EQ(door_time_left(), 10);
    // The minute of the day falls from 1438 to 0 here while the limit lies at 1438 + 10 = 1448.
    // The day's 1440 minutes have to be taken into account to get 1448 - 1440 = 8.
    clock().advance_seconds(2 * 60);  // 00:00
    EXPECT_EQ(door_time_left(), 8);
    clock().advance_seconds(8 * 60);  // 00:08
    EXPECT_EQ(door_time_left(), 0);
}

TEST_F(TimingTest, SessionExpiresAfterMidnightWithTheTimeUpText) {
    start_remote(remote_at(at(23, 58), 10));
    // The caller keeps typing, once a minute, so inactivity never strikes.
    const ProgramEnd end = expect_program_end([this] {
        // Twenty rounds would last twenty minutes, twice the allowance, so the loop can only be
        // left by the session ending. With 10 minutes from 23:58 that happens at 00:08.
        for (int i = 0; i < 20; ++i) {
            caller_types_after(60, "k");
            door_get_key();
        }
    });
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(clock().now().hour, 0);
    EXPECT_EQ(clock().now().minute, 8);
    EXPECT_TRUE(caller_screen_contains("* You have 0 minutes remaining."));
    // The five-minute warning came on the way.
    EXPECT_TRUE(caller_screen_contains("* You have 5 minutes remaining."));
    EXPECT_EQ(session.port, nullptr);  // the session was ended
}

// Daylight saving or a corrected clock: the time left and the idle time run
// on as real time does, without a time-up or an inactivity end.
TEST_F(TimingTest, AClockThatIsSetChangesNeitherTheTimeLeftNorTheIdleTime) {
    struct Case {
        const char* name;
        std::function<void(FakeClock&)> set;
        int tolerance;  // a step smaller than a minute may round one minute
    };
    const Case cases[] = {
        {"back an hour", [](FakeClock& c) { c.advance_ms(-3600 * 1000); }, 0},
        {"forward an hour", [](FakeClock& c) { c.set(at(13, 1, 20)); }, 0},
        {"back 40 seconds across a minute", [](FakeClock& c) { c.advance_ms(-40 * 1000); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_remote(remote_at(at(12, 0, 20), 30));
        clock().advance_seconds(60);
        EXPECT_EQ(door_time_left(), 29);
        c.set(clock());
        EXPECT_NEAR(door_time_left(), 29, c.tolerance);
        EXPECT_FALSE(caller_screen_contains("minutes remaining"));
        // 170 seconds is just under the 180-second inactivity limit, so even a small part of the
        // clock change counted as idle time would end the session here.
        caller_types_after(170, "k");
        EXPECT_EQ(door_get_key(), 'k');
        EXPECT_FALSE(caller_screen_contains("Inactivity"));
        clock().advance_seconds(60);
        // In all 60 + 170 + 60 = 290 seconds have passed since 12:00:20. That is 12:05:10 by an
        // undisturbed clock, five minute changes later, so 30 - 5 = 25 remain.
        EXPECT_NEAR(door_time_left(), 25, c.tolerance);
    }
}

TEST_F(TimingTest, FiveMinuteWarningOnlyOnce) {
    // Starting with exactly five minutes makes the warning due in the first key wait. The four
    // waits take 20 seconds together, so the time left is still five throughout and a repeated
    // warning would have every chance to appear.
    start_remote(remote_at(at(12, 0), 5));
    for (int i = 0; i < 4; ++i) {
        caller_types_after(5, "k");
        EXPECT_EQ(door_get_key(), 'k');
    }
    // The raw bytes are searched, not the screen, because a second sending has to be told apart
    // from the first. The text therefore includes the colour sequences around the number.
    const std::string sent = caller_bytes();
    const std::string text = "You have \x1b[1;37m\x1b[40m5 \x1b[1;33m\x1b[40mminutes remaining.";
    const auto first = sent.find(text);
    ASSERT_NE(first, std::string::npos) << sent;
    EXPECT_EQ(sent.find(text, first + 1), std::string::npos);
    EXPECT_TRUE(session.warned_five);
}

TEST_F(TimingTest, InactivityEndsTheSessionAfter180Seconds) {
    struct Case {
        const char* name;
        LocalTime start;
    };
    // The second start reaches the limit at 00:01:30, so the idle time must not be worked out from
    // the time of day alone. An hour's allowance keeps the five-minute warning out of both cases.
    const Case cases[] = {{"noon", at(12, 0, 0)}, {"across midnight", at(23, 58, 30)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_remote(remote_at(c.start, 60));
        const ProgramEnd end = expect_program_end([] { door_get_key(); });
        EXPECT_EQ(end.exit_code, 0);
        EXPECT_EQ(elapsed_seconds(), 180);
        EXPECT_TRUE(caller_screen_contains("* Inactivity timeout."));
        EXPECT_FALSE(caller_screen_contains("minutes remaining"));
    }
}

// zep-bbs.cfg's "inactivity" sets the limit; what it cannot mean keeps 180 s.
TEST_F(TimingTest, TheInactivityLimitIsTheSettingsFiles) {
    struct Case {
        const char* settings;
        int seconds;
    };
    const Case cases[] = {
        {"", 180},
        {"#inactivity = 60\n", 180},
        {"charset = utf8\r\nInactivity = 45 ; sysop's own\r\n", 45},
        {"inactivity=3600\n", 3600},
        {"inactivity = 29\n", 180},
        {"inactivity = 3601\n", 180},
        {"inactivity = three minutes\n", 180},
        {"inactivity = 60\ninactivity = 90\n", 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        EXPECT_EQ(inactivity_seconds_from_settings(c.settings), c.seconds);
        start_remote(remote_at(at(12, 0, 0), 120));
        session.inactivity_seconds = inactivity_seconds_from_settings(c.settings);
        if (c.seconds > 1000) continue;  // the time limit comes first
        caller_types_after(c.seconds - 1, "a");
        EXPECT_EQ(door_get_key(), 'a');
        const ProgramEnd end = expect_program_end([] { door_get_key(); });
        EXPECT_EQ(end.exit_code, 0);
        EXPECT_EQ(elapsed_seconds(), c.seconds - 1 + c.seconds);
        EXPECT_TRUE(caller_screen_contains("* Inactivity timeout."));
    }
    session.inactivity_seconds = kDefaultInactivitySeconds;
}

TEST_F(TimingTest, AKeyBeforeTheLimitRestartsTheInterval) {
    start_remote(remote_at(at(12, 0, 0), 60));
    caller_types_after(179, "a");
    EXPECT_EQ(door_get_key(), 'a');
    EXPECT_EQ(elapsed_seconds(), 179);
    expect_program_end([] { door_get_key(); });
    // The second wait gets a full 180 seconds from the key at 179, not the one second left of the
    // first interval.
    EXPECT_EQ(elapsed_seconds(), 179 + 180);
}

TEST_F(TimingTest, IdleWaitGivesTheProcessorAwayInSlices) {
    start_remote(remote_at(at(12, 0, 0), 60));
    caller_types_after(3, "a");
    EXPECT_EQ(door_get_key(), 'a');
    // Every idle pass sleeps (on the session's clock) for at most 30 ms.
    EXPECT_GE(clock().slept_ms(), 3000);
    // The key is due at 3000 ms and is noticed on the first pass after that, so the total can
    // overshoot by one slice of 30 ms at most.
    EXPECT_LE(clock().slept_ms(), 3030);

    // A profile's idle procedure replaces the default one.
    int idles = 0;
    // The replacement has to move the clock itself, or the key would never fall due. At 500 ms a
    // call, the two seconds take four calls, and the unchanged sleep total shows that the default
    // sleep did not run as well.
    profile().idle = [&](DoorSession&) {
        ++idles;
        clock().advance_ms(500);
    };
    const auto slept = clock().slept_ms();
    caller_types_after(2, "b");
    EXPECT_EQ(door_get_key(), 'b');
    EXPECT_EQ(idles, 4);
    EXPECT_EQ(clock().slept_ms(), slept);
}

// A connection whose byte arrives while the door waits for input.
class ByteDuringWaitPort : public MemoryPort {
  public:
    int waits = 0;
    // Delivers the byte inside the wait and reports it, without moving the clock. The timeout must
    // be a short slice because this port does not announce that it wakes on input.
    bool wait_input(int timeout_ms) override {
        ++waits;
        EXPECT_LE(timeout_ms, 30);
        feed("w");
        return true;
    }
};

TEST_F(TimingTest, AByteArrivingDuringTheIdleWaitWakesTheDoorAtOnce) {
    // The wait must behave alike with and without an operator keyboard to watch.
    for (bool operator_keyboard : {false, true}) {
        SessionSetup setup = remote_at(at(12, 0, 0), 60);
        setup.operator_terminal = operator_keyboard;
        start_remote(setup);
        auto port = std::make_unique<ByteDuringWaitPort>();
        // The reference is taken before ownership moves to the session, so the counter can still
        // be read afterwards.
        ByteDuringWaitPort& waiting = *port;
        session.port = std::move(port);
        EXPECT_EQ(door_get_key(), 'w');
        EXPECT_EQ(waiting.waits, 1);
        EXPECT_EQ(clock().slept_ms(), 0);  // no sleep on top of the wait
    }
}

// A connection that wakes its waits when input comes, as the drivers do: the
// key wait may give it the whole time until its next piece of work. Each
// wait here lets that time pass on the session's clock (nobody types) and
// records how long it was asked to be.
// What it records outlives it (the end of a session frees the port).
struct SleepRecord {
    // The timeouts in milliseconds, in the order the door asked for them.
    std::vector<int> waits;
    std::string sent;
};

class SleepingPort : public MemoryPort {
  public:
    SleepingPort(FakeClock& clock, SleepRecord& record) : clock_(clock), record_(record) {}
    bool wakes_on_input() const override { return true; }
    bool wait_input(int timeout_ms) override {
        record_.waits.push_back(timeout_ms);
        clock_.advance_ms(timeout_ms);
        return char_available();
    }
    bool send_char(std::uint8_t ch) override {
        record_.sent += static_cast<char>(ch);
        return MemoryPort::send_char(ch);
    }

  private:
    // Both references must outlive the port. The record is a member of the fixture for that
    // reason, and stays readable once the session has freed the port.
    FakeClock& clock_;
    SleepRecord& record_;
};

// The key wait of a caller with no operator keyboard, on such a connection.
class EventWaitTest : public TimingTest {
  protected:
    // Starts the session without any operator side, then swaps in the port. What was sent during
    // the start is therefore not in the record, and the returned reference is valid only while the
    // session holds the port.
    SleepingPort& start(LocalTime at_start, std::int16_t minutes) {
        SessionSetup setup = remote_at(at_start, minutes);
        setup.operator_console = false;
        setup.operator_terminal = false;
        start_remote(setup);
        auto owned = std::make_unique<SleepingPort>(clock(), record);
        SleepingPort& port = *owned;
        session.port = std::move(owned);
        return port;
    }
    int minute_of_day() { return minutes_since_midnight(); }
    SleepRecord record;
};

TEST_F(EventWaitTest, SleepsUntilTheNextMinuteInOneWait) {
    SleepingPort& port = start(at(12, 0, 30), 60);
    port.on_empty = [&](MemoryPort& p) {
        // The third wait ends about 150 seconds in, before the inactivity limit could add a
        // shorter wait of its own.
        if (record.waits.size() == 3) p.feed("a");
    };
    EXPECT_EQ(door_get_key(), 'a');
    // 12:00:30 to 12:01, then a whole minute each: no slices in between.
    EXPECT_EQ(record.waits, (std::vector<int>{30005, 60000, 60000}));
    EXPECT_EQ(clock().slept_ms(), 0);  // nothing slept on top of the waits
}

TEST_F(EventWaitTest, WarningAndEndOfTimeComeOnTheirMinute) {
    SleepingPort& port = start(at(12, 0, 30), 7);
    std::vector<int> warned, expired;
    // Replacing the hooks keeps the session alive past the limits that would end it, so one key
    // wait can run through all of them.
    session.hooks.on_inactivity = [] {};  // the caller is only slow
    session.hooks.on_five_minute_warning = [&] { warned.push_back(minute_of_day()); };
    session.hooks.on_time_expired = [&] {
        expired.push_back(minute_of_day());
        port.feed("x");  // ends this key wait
    };
    EXPECT_EQ(door_get_key(), 'x');
    EXPECT_EQ(warned, (std::vector<int>{12 * 60 + 2}));   // 5 minutes left
    // The nine waits end at 12:01, 12:02, 12:03, 12:03:30, 12:04, 12:05, 12:06, 12:06:30 and
    // 12:07. The second inactivity limit shows that the interval starts again after the first, and
    // the single entries show that each event came once.
    EXPECT_EQ(expired, (std::vector<int>{12 * 60 + 7}));  // none left
    // One wait a minute, and one to each inactivity limit (12:03:30, 12:06:30).
    EXPECT_EQ(record.waits.size(), 9U);
}

TEST_F(EventWaitTest, InactivityEndsTheSessionOnTheSecond) {
    SleepingPort& port = start(at(12, 0, 30), 60);
    clock().advance_ms(250);  // not on a whole second
    port.feed("a");
    EXPECT_EQ(door_get_key(), 'a');
    const std::uint64_t typed_at = clock().monotonic_ms();
    // Drops any waits made for the first key, so that the count below covers the idle stretch
    // alone.
    record.waits.clear();
    expect_program_end([] { door_get_key(); });
    // The last wait is cut short to hit the limit exactly. With wake-ups 5 ms after each minute
    // the waits are 29755, 60000, 60000 and 30245 ms, which add up to 180000.
    EXPECT_EQ(clock().monotonic_ms() - typed_at, 180000U);
    EXPECT_NE(record.sent.find("Inactivity timeout."), std::string::npos);
    // To 12:01, 12:02, 12:03 and the limit at 12:03:30.25.
    EXPECT_EQ(record.waits.size(), 4U);
}

TEST_F(TimingTest, LostCarrierIsShownOnlyToTheOperator) {
    start_remote(remote_at(at(12, 0, 0), 60));
    door_write("Some text|CR|CR");
    // Empties what has been sent so far, so the later check for no caller bytes covers only what
    // follows the lost line.
    take_caller_bytes();
    port().on_empty = [](MemoryPort& p) { p.set_carrier(false); };
    const ProgramEnd end = expect_program_end([] { door_get_key(); });
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(caller_bytes(), "");
    EXPECT_TRUE(operator_screen_contains("Connection lost.")) << operator_screen();
    EXPECT_EQ(clock().slept_ms(), 3000);
    EXPECT_EQ(session.port, nullptr);
}

TEST_F(TimingTest, HangupSignalCountsAsLostCarrier) {
    // The handlers must be in place before the signal is raised, since the default action of
    // SIGHUP would end the test program. raise returns after the handler has run, and the next key
    // wait then acts on it.
    install_signal_handlers();
    start_remote(remote_at(at(12, 0, 0), 60));
    door_write("Some text|CR|CR");
    std::raise(SIGHUP);
    const ProgramEnd end = expect_program_end([] { door_get_key(); });
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_TRUE(operator_screen_contains("Connection lost."));
    EXPECT_TRUE(port().carrier());  // the line itself never dropped
}

TEST_F(TimingTest, TerminationSignalEndsTheSessionCleanly) {
    install_signal_handlers();
    for (int sig : {SIGTERM, SIGINT}) {
        start_remote(remote_at(at(12, 0, 0), 60));
        take_caller_bytes();
        std::raise(sig);
        const ProgramEnd end = expect_program_end([] { door_get_key(); });
        EXPECT_EQ(end.exit_code, 0) << sig;
        EXPECT_EQ(end.report, "");
        EXPECT_EQ(session.port, nullptr);
        EXPECT_EQ(caller_bytes(), "");
        EXPECT_FALSE(operator_screen_contains("Connection lost."));
        // Without this the first signal would still be pending in the second round and would end
        // that session before its own signal was tested.
        reset_signal_flags();
    }
}

TEST_F(TimingTest, StatusLineForms) {
    struct Case {
        const char* name;
        bool local;
        std::uint8_t comm_type;
        std::int32_t baud;
        std::string alias;
        std::string row;
    };
    // The fields stand at fixed columns: the name from 8, the baud rate from 44 and the time from
    // 61. The name has 25 places, so 30 characters fill columns 8 to 37, covering the bracket and
    // the gap, and "Baud" still starts at 38.
    const Case cases[] = {
        {"local", true, 0, 38400, "Sysop",
         " User [Sysop                    ]    Baud [LOCAL ]    Time [999 ]    Alt-Z Help"},
        {"telnet", false, 2, 115200, "Tester",
         " User [Tester                   ]    Baud [TELNET]    Time [60  ]    Alt-Z Help"},
        {"serial", false, 1, 19200, "Tester",
         " User [Tester                   ]    Baud [19200 ]    Time [60  ]    Alt-Z Help"},
        {"a 30-character alias runs past the brackets", false, 1, 2400,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234",
         " User [ABCDEFGHIJKLMNOPQRSTUVWXYZ1234Baud [2400  ]    Time [60  ]    Alt-Z Help"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionSetup setup = c.local ? local_setup() : SessionSetup{};
        setup.alias = c.alias;
        setup.comm_type = c.comm_type;
        setup.baud = c.baud;
        if (c.local) {
            start_local(setup);
        } else {
            start_remote(setup);
        }
        EXPECT_EQ(operator_row(25), c.row);
        // The row's outer cells have one attribute, labels and brackets a second and the values a
        // third, so cells on both sides of each opening bracket are checked.
        EXPECT_EQ(console().cell(1, 25).attr, 112);
        EXPECT_EQ(console().cell(7, 25).attr, 113);
        EXPECT_EQ(console().cell(8, 25).attr, 120);
        EXPECT_EQ(console().cell(43, 25).attr, 113);
        EXPECT_EQ(console().cell(44, 25).attr, 120);
        EXPECT_EQ(console().cell(60, 25).attr, 113);
        EXPECT_EQ(console().cell(61, 25).attr, 120);
        EXPECT_EQ(console().cell(80, 25).attr, 112);
        EXPECT_EQ(console().cursor_row(), 1);  // drawing it leaves the cursor alone
    }
    // Draws the other form of the row, which lists the operator's keys, in the session left
    // running by the last case.
    session.hooks.draw_status_line(true);
    EXPECT_EQ(operator_row(25),
              " Alt-C  Chat     Alt-K  Kick     Alt +/- Time     Alt-J  Shell       Alt-Z Help");
    EXPECT_EQ(console().cell(80, 25).attr, 112);
    EXPECT_EQ(caller_bytes(), "");  // none of it reaches the caller
}

TEST_F(TimingTest, StatusLineFollowsTheClockOnceAMinute) {
    start_remote(remote_at(at(12, 0, 30), 60));
    EXPECT_NE(operator_row(25).find("Time [60  ]"), std::string::npos);
    caller_types_after(95, "a");  // 12:02:05
    door_get_key();
    EXPECT_NE(operator_row(25).find("Time [58  ]"), std::string::npos) << operator_row(25);
    // The session stores the minute at which the next redraw is due, here the one after 12:02.
    EXPECT_EQ(session.next_status_minute, 12 * 60 + 3);
}

TEST_F(TimingTest, StatusLineCatchesUpAfterMinutesWithoutAKeyWait) {
    start_remote(remote_at(at(12, 0, 30), 60));
    caller_types_after(1, "a");
    door_get_key();
    EXPECT_EQ(session.next_status_minute, 12 * 60 + 1);
    clock().advance_seconds(5 * 60);  // busy elsewhere (a shell, say) until 12:05:31
    caller_types_after(1, "b");
    door_get_key();
    EXPECT_NE(operator_row(25).find("Time [55  ]"), std::string::npos) << operator_row(25);
    // The redraw was due at 12:01 and the clock next shows 12:05, so that exact minute is never
    // seen by a key wait. The row must still be redrawn, and the next one is counted from the
    // current minute, not from the missed one.
    EXPECT_EQ(session.next_status_minute, 12 * 60 + 6);
}

TEST_F(TimingTest, StatusLineFollowsTheClockAfterItIsSet) {
    struct Case {
        const char* name;
        std::function<void(FakeClock&)> set;
        // The time left shown a minute after the clock was set, and a minute
        // later.
        const char* shown_after_set;
        const char* shown_a_minute_later;
    };
    const Case cases[] = {
        {"back an hour (daylight saving ends)", [](FakeClock& c) { c.set(at(11, 1, 35)); },
         "Time [58  ]", "Time [57  ]"},
        {"forward an hour", [](FakeClock& c) { c.set(at(13, 1, 35)); }, "Time [58  ]",
         "Time [57  ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_remote(remote_at(at(12, 0, 30), 60));
        caller_types_after(65, "a");  // 12:01:35
        door_get_key();
        ASSERT_NE(operator_row(25).find("Time [59  ]"), std::string::npos) << operator_row(25);
        // The redraw pending at this point is for 12:02. After going back to 11:01:35 that minute
        // is an hour away, yet the row must change within the next minute, and the time left must
        // fall by one a minute as before.
        c.set(clock());
        caller_types_after(60, "b");
        door_get_key();
        EXPECT_NE(operator_row(25).find(c.shown_after_set), std::string::npos) << operator_row(25);
        caller_types_after(60, "c");
        door_get_key();
        EXPECT_NE(operator_row(25).find(c.shown_a_minute_later), std::string::npos)
            << operator_row(25);
    }
}

TEST_F(TimingTest, StatusMinuteAfterTheDaysLastMinuteIsOne) {
    start_remote(remote_at(at(23, 59, 0), 60));
    caller_types_after(1, "a");
    door_get_key();
    // After minute 1439 the stored value is 1, neither 1440 nor 0.
    EXPECT_EQ(session.next_status_minute, 1);
}

TEST_F(TimingTest, OperatorTimeKeys) {
    struct Case {
        std::int16_t minutes;
        int scan_code;
        std::int16_t after;
    };
    // Each key moves the time by one minute within 1 to 1440; at either end the key leaves it as
    // it is.
    const Case cases[] = {
        {30, scan::alt_minus, 29},  {2, scan::alt_minus, 1},        {1, scan::alt_minus, 1},
        {30, scan::alt_equals, 31}, {1439, scan::alt_equals, 1440}, {1440, scan::alt_equals, 1440},
    };
    for (const Case& c : cases) {
        start_remote(remote_at(at(12, 0, 0), c.minutes));
        press_operator(c.scan_code);
        // The time keys are handled inside the key wait, which returns 0 and passes no character
        // on to the game.
        EXPECT_EQ(door_get_key(), 0);
        EXPECT_EQ(door_time_left(), c.after) << c.minutes << " " << c.scan_code;
        // The closing bracket is left out because the number is padded to the field's width. A
        // prefix alone would let 1 match 1440, so the exact value is checked through
        // door_time_left above.
        EXPECT_NE(operator_row(25).find("Time [" + std::to_string(c.after)), std::string::npos);
    }
}

TEST_F(TimingTest, KickEndsTheSessionSilently) {
    start_remote();
    take_caller_bytes();
    press_operator(scan::alt_k);
    const ProgramEnd end = expect_program_end([] { door_get_key(); });
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(caller_bytes(), "");
    EXPECT_EQ(session.port, nullptr);
    EXPECT_FALSE(port().was_closed());  // a DOOR32.SYS handle stays the BBS's
}

}  // namespace

namespace {

// A caller's line that takes nothing once the caller stops reading: each send
// then waits, asking the session's stall procedure every 50 ms of the test
// clock (with how long nothing moved), until the caller is given up.
class UnreadLine : public MemoryPort {
  public:
    explicit UnreadLine(FakeClock& clock) : clock_(clock) {}
    bool reading = true;
    std::int64_t stalled_ms = 0;  // test clock spent in sends that waited

    bool send_char(std::uint8_t ch) override { return offer(&ch, 1); }
    void send_chars(const std::uint8_t* data, std::size_t count) override { offer(data, count); }

  private:
    /// Takes every byte while the caller reads; otherwise none, after
    /// waiting until the stall procedure gives the caller up.
    bool offer(const std::uint8_t* data, std::size_t count) {
        if (reading) {
            for (std::size_t i = 0; i < count; ++i) MemoryPort::send_char(data[i]);
            return true;
        }
        // An hour at most: a session that would wait for ever fails the test.
        for (std::uint64_t still = 0; !send_stall_gives_up(still) && still < 3'600'000;
             still += 50) {
            clock_.advance_ms(50);
            stalled_ms += 50;
        }
        return false;
    }

    FakeClock& clock_;
};

class StalledOutputTest : public TimingTest {
  protected:
    UnreadLine& start(LocalTime start_at, std::int16_t minutes) {
        start_remote(remote_at(start_at, minutes));
        line_ = std::make_unique<UnreadLine>(clock());
        session.port = std::make_unique<ForwardingPort>(*line_);
        session.port->set_send_stall_proc(door_send_stalled);
        return *line_;
    }
    std::unique_ptr<UnreadLine> line_;
};

// A caller who stops reading while the door writes: the send waits as long
// as a silent caller is given (or until the time runs out), then the caller
// is given up, nothing more waits, and the next key wait ends the session as
// for a silent caller, keys typed meanwhile or not.
TEST_F(StalledOutputTest, ASendNobodyTakesEndsTheSessionAsSilenceWould) {
    struct Case {
        const char* name;
        std::int16_t minutes;
        bool keys_typed;
        std::int64_t waited_s;
        SessionEnd end;
    };
    const Case cases[] = {
        {"the inactivity limit", 60, false, 180, SessionEnd::inactivity},
        {"keys typed meanwhile count for nothing", 60, true, 180, SessionEnd::inactivity},
        {"the time runs out first", 2, false, 120, SessionEnd::time_up},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnreadLine& line = start(at(12, 0, 0), c.minutes);
        line.reading = false;
        if (c.keys_typed) line.feed("???");
        door_write_line("A screen the caller never reads");
        EXPECT_EQ(line.stalled_ms, c.waited_s * 1000);
        EXPECT_TRUE(session.port->output_abandoned());
        EXPECT_TRUE(session.port->carrier());
        EXPECT_FALSE(door_caller_still_there());
        // More output drops at once, the farewell included.
        door_write_line("More of it");
        const ProgramEnd end = expect_program_end([] { door_get_key(); });
        EXPECT_EQ(end.exit_code, 0);
        EXPECT_EQ(session.end_reason, c.end);
        EXPECT_EQ(line.stalled_ms, c.waited_s * 1000);
        EXPECT_EQ(elapsed_seconds(), c.waited_s);
        EXPECT_EQ(line.sent(), "");
    }
}

}  // namespace
