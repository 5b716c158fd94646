#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <string>
#include <vector>

#include "platform/console_backend.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

constexpr int kWaitMs = 10000;
const std::string kProbe = ZEP_BINARY_DIR "/tests/probes/console_probe";

ChildOptions probe(int cols = 80, int rows = 25, const std::string& term = "xterm-256color") {
    ChildOptions o;
    o.argv = {kProbe};
    o.cols = cols;
    o.rows = rows;
    o.env["TERM"] = term;
    o.env["LC_ALL"] = "C.UTF-8";
    return o;
}

}  // namespace

// Readable failures for cells.
void PrintTo(const ScreenCell& c, std::ostream* os) {
    *os << "{U+" << std::hex << static_cast<unsigned>(c.ch) << std::dec << " fg " << c.fg << " bg "
        << c.bg << (c.blink ? " blink" : "") << "}";
}

namespace {

struct ShownCell {
    int col, row;
    ScreenCell cell;
};

TEST(TerminalBackend, DrawsTheConsoleInColour) {
    // xterm-256color has 16 colours; plain xterm has 8 and shows bright ones
    // in bold: the picture a person sees is the same.
    for (const char* term : {"xterm-256color", "xterm"}) {
        SCOPED_TRACE(term);
        ChildProcess child;
        ASSERT_TRUE(child.start(probe(80, 25, term)));
        VtermScreen& s = *child.screen();
        // The cursor is put in its place after the last row is drawn, and
        // may come in a later read.
        ASSERT_TRUE(child.wait_until(
            [&] {
                return s.contains("bottom row of the console") && s.cursor_col() == 10 &&
                       s.cursor_row() == 12;
            },
            kWaitMs))
            << s.screen_text() << "cursor " << s.cursor_col() << "," << s.cursor_row();
        EXPECT_EQ(s.row_text(1), "╔══╗ probe");
        EXPECT_EQ(s.row_text(2), "yellow on blue");
        EXPECT_EQ(s.row_text(5), std::string(69, ' ') + "right edge");
        EXPECT_EQ(s.row_text(25), "bottom row of the console");
        const std::vector<ShownCell> cells = {
            {1, 1, {U'╔', 7, 0, false}},   {1, 2, {U'y', 14, 1, false}},
            {1, 3, {U'b', 12, 0, true}},   {1, 4, {U'd', 8, 0, false}},
            {72, 5, {U'g', 10, 0, false}}, {1, 25, {U'b', 0, 7, false}},
            {30, 10, {U' ', 7, 0, false}},
        };
        for (const auto& c : cells) {
            EXPECT_EQ(s.cell(c.col, c.row), c.cell) << c.col << "," << c.row;
        }
        ASSERT_TRUE(child.send("q"));
        auto end = child.wait_exit(kWaitMs);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(*end, (ChildExit{true, 0, 0}));
        EXPECT_NE(child.output().find("modes restored"), std::string::npos);
    }
}

TEST(TerminalBackend, WorksOnTerminalsWithoutColourOrUnknown) {
    // A monochrome terminal shows the text; an unknown TERM is spoken to as
    // xterm rather than left without a console.
    for (const char* term : {"vt100", "no-such-terminal"}) {
        SCOPED_TRACE(term);
        ChildProcess child;
        ASSERT_TRUE(child.start(probe(80, 25, term)));
        ASSERT_TRUE(child.wait_for_text("bottom row of the console", kWaitMs))
            << child.screen()->screen_text();
        EXPECT_EQ(child.screen()->row_text(2), "yellow on blue");
        ASSERT_TRUE(child.send("q"));
        auto end = child.wait_exit(kWaitMs);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(*end, (ChildExit{true, 0, 0}));
    }
}

TEST(TerminalBackend, TurnsKeysIntoPcKeys) {
    ChildProcess child;
    ASSERT_TRUE(child.start(probe()));
    ASSERT_TRUE(child.wait_for_text("probe", kWaitMs));
    // Each key is its own write, as typed; the lone ESC comes last.
    const std::vector<std::string> keys = {"a",
                                           "\r",
                                           "\x7f",
                                           "\x1bj",
                                           "\x1b"
                                           "c",
                                           "\x1b[A",
                                           "\x1bOP",
                                           "\xc3\xa9",
                                           "\x1b[6~",
                                           "\x1b=",
                                           "\x03"};
    for (const auto& k : keys) ASSERT_TRUE(child.send(k));
    const std::string expect = "keys: 97 13 8 0 36 0 46 0 72 0 59 130 0 81 0 131 3";
    ASSERT_TRUE(child.wait_for_text(expect, kWaitMs)) << child.screen()->row_text(20);
    ASSERT_TRUE(child.send("\x1b"));
    ASSERT_TRUE(child.wait_for_text(expect + " 27", kWaitMs)) << child.screen()->row_text(20);
    ASSERT_TRUE(child.send("q"));
    EXPECT_TRUE(child.wait_exit(kWaitMs).has_value());
}

TEST(TerminalBackend, ASmallTerminalShowsWhatFitsAndAResizeShowsAll) {
    ChildProcess child;
    ASSERT_TRUE(child.start(probe(40, 10)));
    ASSERT_TRUE(child.wait_for_text("yellow on blue", kWaitMs));
    EXPECT_EQ(child.screen()->row_text(1), "╔══╗ probe");
    EXPECT_EQ(child.screen()->row_text(5), "");  // "right edge" lies beyond column 40
    // Made large enough, the next picture shows the whole console.
    ASSERT_TRUE(child.resize(80, 25));
    ASSERT_TRUE(child.send("z"));
    // Row 25 is drawn after row 20's "keys", and may come in a later read.
    ASSERT_TRUE(child.wait_until(
        [&] {
            return child.screen()->contains("keys: 122") && !child.screen()->row_text(25).empty();
        },
        kWaitMs))
        << child.screen()->screen_text();
    EXPECT_EQ(child.screen()->row_text(5), std::string(69, ' ') + "right edge");
    EXPECT_EQ(child.screen()->row_text(25), "bottom row of the console");
    EXPECT_EQ(child.screen()->row_text(2), "yellow on blue");
    ASSERT_TRUE(child.send("q"));
    auto end = child.wait_exit(kWaitMs);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, (ChildExit{true, 0, 0}));
}

TEST(TerminalBackend, TheLastPictureLeftOnANarrowTerminalIsCutNotWrapped) {
    ChildProcess child;
    ASSERT_TRUE(child.start(probe(40, 25)));
    ASSERT_TRUE(child.wait_for_text("yellow on blue", kWaitMs));
    ASSERT_TRUE(child.send("q"));
    auto end = child.wait_exit(kWaitMs);
    ASSERT_TRUE(end.has_value());
    const VtermScreen& screen = *child.screen();
    // Row 5's "right edge" lies beyond column 40: cut, it leaves no row of
    // its own behind, and the rows keep their places one under the other.
    EXPECT_FALSE(screen.contains("right")) << screen.screen_text();
    int probe_row = 0;
    for (int row = 1; row <= 25 && probe_row == 0; ++row)
        if (screen.row_text(row) == "╔══╗ probe") probe_row = row;
    ASSERT_NE(probe_row, 0) << screen.screen_text();
    EXPECT_EQ(screen.row_text(probe_row + 1), "yellow on blue");
    EXPECT_EQ(screen.row_text(probe_row + 3), "dark grey");
    EXPECT_EQ(screen.row_text(probe_row + 4), "");
}

TEST(TerminalBackend, EveryEndRestoresTheTerminal) {
    struct Case {
        const char* key;
        int exit_code;
    };
    for (const Case& c : {Case{"q", 0}, Case{"x", 6}, Case{"e", 7}}) {
        SCOPED_TRACE(c.key);
        ChildProcess child;
        ASSERT_TRUE(child.start(probe()));
        ASSERT_TRUE(child.wait_for_text("probe", kWaitMs));
        ASSERT_TRUE(child.send(c.key));
        auto end = child.wait_exit(kWaitMs);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(*end, (ChildExit{true, c.exit_code, 0}));
        // Back on the terminal's normal screen, with its modes as they were,
        // and the last picture left there for the operator to see.
        EXPECT_TRUE(child.screen()->contains("probe")) << child.screen()->screen_text();
        EXPECT_TRUE(child.screen()->contains("modes restored")) << child.screen()->screen_text();
    }
}

TEST(TerminalBackend, ACrashStillRestoresTheTerminal) {
    ChildProcess child;
    ASSERT_TRUE(child.start(probe()));
    ASSERT_TRUE(child.wait_for_text("probe", kWaitMs));
    termios modes{};
    ASSERT_TRUE(child.terminal_modes(modes));
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u);  // raw while the picture is up
    ASSERT_TRUE(child.send("!"));
    auto end = child.wait_exit(kWaitMs);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, (ChildExit{false, -1, SIGABRT}));
    EXPECT_FALSE(child.screen()->contains("probe"));  // the normal screen is back
    ASSERT_TRUE(child.terminal_modes(modes));
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

TEST(TerminalBackend, HandsTheTerminalToTheShellAndTakesItBack) {
    TempDir dir;
    // The shell tells whether its process group holds the terminal.
    dir.write(
        "shell.sh",
        "#!/bin/sh\nread -r line < /proc/$$/stat\nset -- $line\n"
        "if [ \"$5\" = \"$8\" ]; then echo in-the-foreground; else echo in-the-background; fi\n"
        "read -r answer\necho \"shell read $answer\"\n");
    chmod(dir.file("shell.sh").c_str(), 0755);
    ChildOptions o = probe();
    o.env["COMSPEC"] = dir.file("shell.sh");
    ChildProcess child;
    ASSERT_TRUE(child.start(o));
    ASSERT_TRUE(child.wait_for_text("probe", kWaitMs));
    ASSERT_TRUE(child.send("j"));
    ASSERT_TRUE(child.wait_for_text("in-the-foreground", kWaitMs)) << child.screen()->screen_text();
    EXPECT_FALSE(child.screen()->contains("probe"));  // the shell has the normal screen
    // The shell reads a cooked line: the terminal is back in its normal modes.
    ASSERT_TRUE(child.send("hello\r"));
    // (Looked for in the raw output: the picture may cover it in the same read.)
    ASSERT_TRUE(child.wait_for_output("shell read hello", kWaitMs)) << child.output();
    // Then the picture is back, whole, and keys reach the program again.
    ASSERT_TRUE(child.wait_for_text("shell ran", kWaitMs)) << child.screen()->screen_text();
    EXPECT_EQ(child.screen()->row_text(2), "yellow on blue");
    EXPECT_EQ(child.screen()->cell(1, 2).bg, 1);
    ASSERT_TRUE(child.send("q"));
    auto end = child.wait_exit(kWaitMs);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, (ChildExit{true, 0, 0}));
}

TEST(TerminalBackend, NoTerminalNoBackend) {
    ChildOptions o = probe();
    o.streams = ChildOptions::Streams::pipes;
    ChildProcess child;
    ASSERT_TRUE(child.start(o));
    auto end = child.wait_exit(kWaitMs);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, (ChildExit{true, 3, 0}));
    EXPECT_NE(child.output().find("no terminal"), std::string::npos);
}

TEST(HeadlessBackend, ShowsNothingAndHasNoKeyboard) {
    std::unique_ptr<ConsoleBackend> b = make_headless_backend();
    ASSERT_NE(b, nullptr);
    TextConsole console;
    console.write("anything");
    b->present(console);
    EXPECT_FALSE(b->is_operator_terminal());
    EXPECT_FALSE(b->key_pressed());
    EXPECT_FALSE(b->wait_key(0));
    EXPECT_EQ(b->read_key(), -1);
    b->suspend();
    b->resume();
    b->shutdown();
    b->shutdown();
}

}  // namespace
