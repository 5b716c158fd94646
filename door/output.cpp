#include "door/output.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/ansi.h"
#include "door/caller_charset.h"
#include "door/session.h"
#include "platform/console.h"
#include "text/pipe_text.h"

namespace {

// A colour's escape sequence, and its codes, which the operator's copy
// takes without reading the bytes.
struct Graphics {
    std::string_view bytes;
    std::array<int, 2> codes;
    std::size_t count;
};

constexpr std::array<Graphics, 16> kForeground = {{
    {"\x1b[0;30m", {0, 30}, 2},
    {"\x1b[0;34m", {0, 34}, 2},
    {"\x1b[0;32m", {0, 32}, 2},
    {"\x1b[0;36m", {0, 36}, 2},
    {"\x1b[0;31m", {0, 31}, 2},
    {"\x1b[0;35m", {0, 35}, 2},
    {"\x1b[0;33m", {0, 33}, 2},
    {"\x1b[0;37m", {0, 37}, 2},
    {"\x1b[1;30m", {1, 30}, 2},
    {"\x1b[1;34m", {1, 34}, 2},
    {"\x1b[1;32m", {1, 32}, 2},
    {"\x1b[1;36m", {1, 36}, 2},
    {"\x1b[1;31m", {1, 31}, 2},
    {"\x1b[1;35m", {1, 35}, 2},
    {"\x1b[1;33m", {1, 33}, 2},
    {"\x1b[1;37m", {1, 37}, 2},
}};
constexpr std::array<Graphics, 8> kBackground = {{
    {"\x1b[40m", {40}, 1},
    {"\x1b[44m", {44}, 1},
    {"\x1b[42m", {42}, 1},
    {"\x1b[46m", {46}, 1},
    {"\x1b[41m", {41}, 1},
    {"\x1b[45m", {45}, 1},
    {"\x1b[43m", {43}, 1},
    {"\x1b[47m", {47}, 1},
}};
// A foreground and a background together, as one piece of bytes and codes.
struct PairGraphics {
    std::array<char, 16> bytes{};
    std::size_t size = 0;
    std::array<int, 3> codes{};
};
constexpr auto kPairs = [] {
    std::array<std::array<PairGraphics, 8>, 16> pairs{};
    for (std::size_t fg = 0; fg < 16; ++fg) {
        for (std::size_t bg = 0; bg < 8; ++bg) {
            PairGraphics& p = pairs[fg][bg];
            for (std::string_view part : {kForeground[fg].bytes, kBackground[bg].bytes})
                for (char c : part) p.bytes[p.size++] = c;
            p.codes = {kForeground[fg].codes[0], kForeground[fg].codes[1],
                       kBackground[bg].codes[0]};
        }
    }
    return pairs;
}();
constexpr Graphics kReset = {"\x1b[0m", {0}, 1};
constexpr Graphics kBlink = {"\x1b[5m", {5}, 1};

std::uint8_t current_attr() {
    return session.console ? session.console->text_attr() : 7;
}

// While door_write() reads a text, the caller's bytes of all its pieces are
// gathered here and sent together at its end: one send for a text of many
// codes rather than one for each piece. Nothing else is sent in between.
std::string* caller_batch = nullptr;

void to_caller(std::string_view bytes) {
    if (caller_batch) {
        caller_batch->append(bytes);
    } else {
        caller_send_text(bytes);
    }
}

// The same as door_write_raw(g.bytes): the operator's copy draws the codes
// straight away unless it is in the middle of a sequence of its own.
void write_graphics(const Graphics& g) {
    if (session.console &&
        !ansi_graphics(*session.console, std::span<const int>(g.codes.data(), g.count))) {
        ansi_write(*session.console, g.bytes);
    }
    if (caller_on_line()) to_caller(g.bytes);
}

}  // namespace

void door_flush_output() {
    if (caller_on_line()) session.port->flush_output();
}

void door_write_raw(std::string_view text) {
    // The operator's copy and the caller's bytes are independent of each
    // other, so each takes the whole text in one call.
    if (session.console) ansi_write(*session.console, text);
    if (caller_on_line()) to_caller(text);
}

void door_write_raw_line(std::string_view text) {
    door_write_raw(text);
    door_write_raw("\r\n");
}

namespace {

// ------------------------------------------------------------ texts read once
//
// The game shows the same coded texts again and again: a menu at every pass.
// Read once, a text becomes its steps on the operator's copy and every byte
// it sends the caller, so showing it again is one send and a walk of the
// steps. What a text sends depends on the colour it starts from (a
// foreground code keeps the background, a background code the foreground),
// on whether the caller takes ANSI, on whether an operator's copy holds the
// colour (without one it is always 7) and on the line end: all of that is
// the text's context, part of its key.
//
// Only texts without an ESC, started while the interpreter collects no
// sequence, are read this way: a sequence of the text's own could change the
// colour the codes after it take, which only the interpreter knows.

struct Step {
    enum class Kind : std::uint8_t { text, colour, clear, line };
    Kind kind = Kind::text;
    std::uint8_t foreground = 0, background = 0;  // of a colour
    std::uint32_t offset = 0, length = 0;         // of a text, in the key's text
};

struct CodedText {
    std::string text;
    std::uint32_t context = kNoContext;
    std::string caller;  // all of its bytes to the caller, line end included
    std::vector<Step> steps;
    std::size_t hash = 0;        // of the text and context
    std::uint64_t last_use = 0;  // 0: never used

    static constexpr std::uint32_t kNoContext = ~0u;
};

constexpr std::uint32_t kAnsiCaller = 1u << 8;
constexpr std::uint32_t kColourHeld = 1u << 9;
constexpr std::uint32_t kLineEnd = 1u << 10;

std::uint32_t context_now(bool line_end) {
    std::uint32_t context = (current_attr() & 0x7F) | (line_end ? kLineEnd : 0);
    if (session.ansi_mode == 1) context |= kAnsiCaller;
    if (session.console) context |= kColourHeld;
    return context;
}

void compile(std::string_view text, std::uint32_t context, CodedText& out) {
    out.text.assign(text);
    out.context = context;
    out.caller.clear();
    out.steps.clear();
    const bool ansi = (context & kAnsiCaller) != 0;
    const bool held = (context & kColourHeld) != 0;
    int foreground = static_cast<int>(context & 0x0F);
    int background = static_cast<int>((context >> 4) & 0x07);
    const auto colour = [&](int fg, int bg) {
        const PairGraphics& p = kPairs[static_cast<std::size_t>(fg)][static_cast<std::size_t>(bg)];
        out.steps.push_back({Step::Kind::colour, static_cast<std::uint8_t>(fg),
                             static_cast<std::uint8_t>(bg), 0, 0});
        out.caller.append(p.bytes.data(), p.size);
        if (held) {
            foreground = fg;
            background = bg;
        }
    };
    PipeTokenizer tokens(text, CodeGrammar::door);
    for (PipeToken t; tokens.next(t);) {
        switch (t.kind) {
            case PipeToken::Kind::text:
                out.steps.push_back({Step::Kind::text, 0, 0,
                                     static_cast<std::uint32_t>(t.source.data() - text.data()),
                                     static_cast<std::uint32_t>(t.source.size())});
                out.caller.append(t.source);
                break;
            case PipeToken::Kind::foreground:
                if (ansi) colour(t.color, background);
                break;
            case PipeToken::Kind::background:
                if (ansi) colour(foreground, t.color);
                break;
            case PipeToken::Kind::clear_screen:
                out.steps.push_back({Step::Kind::clear, 0, 0, 0, 0});
                out.caller.append(ansi ? "\f\x1b[2J\x1b[H" : "\f");
                break;
            case PipeToken::Kind::new_line:
                out.steps.push_back({Step::Kind::line, 0, 0, 0, 0});
                out.caller.append("\r\n");
                break;
        }
    }
    if (context & kLineEnd) {
        out.steps.push_back({Step::Kind::line, 0, 0, 0, 0});
        out.caller.append("\r\n");
    }
}

// The texts read so far: kWays of them for each kSets-th of the hash, the
// one used longest ago giving way to a new one. A text longer than
// kLongestKept is read again each time rather than kept.
constexpr std::size_t kSets = 32;
constexpr std::size_t kWays = 4;
constexpr std::size_t kLongestKept = 512;

const CodedText& compiled(std::string_view text, std::uint32_t context) {
    static std::array<std::array<CodedText, kWays>, kSets> kept;
    static std::uint64_t uses = 0;
    static CodedText long_text;
    if (text.size() > kLongestKept) {
        compile(text, context, long_text);
        return long_text;
    }
    const std::size_t hash =
        std::hash<std::string_view>{}(text) ^ (context * 0x9E3779B97F4A7C15ull);
    std::array<CodedText, kWays>& set = kept[hash % kSets];
    CodedText* oldest = &set[0];
    for (CodedText& way : set) {
        if (way.hash == hash && way.context == context && way.text == text) {
            way.last_use = ++uses;
            return way;
        }
        if (way.last_use < oldest->last_use) oldest = &way;
    }
    compile(text, context, *oldest);
    oldest->hash = hash;
    oldest->last_use = ++uses;
    return *oldest;
}

void show(const CodedText& coded) {
    if (TextConsole* console = session.console) {
        const std::string_view text = coded.text;
        for (const Step& step : coded.steps) {
            switch (step.kind) {
                case Step::Kind::text:
                    console->write(text.substr(step.offset, step.length));
                    break;
                case Step::Kind::colour:
                    ansi_graphics(*console, kPairs[step.foreground][step.background].codes);
                    break;
                case Step::Kind::clear:
                    console->clear_window();
                    break;
                case Step::Kind::line:
                    console->write("\r\n");
                    break;
            }
        }
    }
    if (caller_on_line() && !coded.caller.empty()) caller_send_text(coded.caller);
}

// door_write(), and with `line_end` a CR LF after the text in the same send.
void write_coded(std::string_view text, bool line_end) {
    if (ansi_idle() && text.find('\x1b') == std::string_view::npos) {
        show(compiled(text, context_now(line_end)));
        return;
    }
    static std::string batch;
    struct Batch {
        bool mine = false;
        Batch() {
            if (caller_batch || !caller_on_line()) return;
            batch.clear();
            caller_batch = &batch;
            mine = true;
        }
        ~Batch() {
            if (mine) caller_batch = nullptr;
        }
        void send() {
            if (!mine) return;
            caller_batch = nullptr;
            mine = false;
            if (!batch.empty()) caller_send_text(batch);
        }
    } gathered;
    PipeTokenizer tokens(text, CodeGrammar::door);
    for (PipeToken t; tokens.next(t);) {
        switch (t.kind) {
            case PipeToken::Kind::text:
                door_write_raw(t.source);
                break;
            case PipeToken::Kind::foreground:
                door_set_foreground(t.color);
                break;
            case PipeToken::Kind::background:
                door_set_background(t.color);
                break;
            case PipeToken::Kind::clear_screen:
                door_clear_screen();
                break;
            case PipeToken::Kind::new_line:
                door_write_raw_line("");
                break;
        }
    }
    if (line_end) door_write_raw("\r\n");
    gathered.send();
}

}  // namespace

void door_write(std::string_view text) {
    write_coded(text, false);
}

void door_write_line(std::string_view text) {
    // Unlike a 255-byte string, the line end is never cut off a long line.
    // No code takes a CR or LF as its second or third character, so the
    // text's codes are the same with the line end written after it.
    write_coded(text, true);
}

void door_clear_screen() {
    if (session.console) session.console->clear_window();
    if (!caller_on_line()) return;
    // The form feed clears the screen of a BBS terminal and reaches non-ANSI
    // callers too. Many terminals take it as a mere line feed, so ANSI callers
    // also get the erase-and-home sequence. The local window is already clear:
    // a form feed would only leave its glyph there.
    to_caller("\f");
    if (session.ansi_mode == 1) to_caller("\x1b[2J\x1b[H");
}

void door_backspace(int count) {
    if (count > 255) count = 255;
    for (int i = 0; i < count; ++i) door_write_raw("\b \b");
}

void door_set_color(int foreground, int background) {
    if (session.ansi_mode != 1) return;
    if (foreground >= 0 && foreground <= 15 && background >= 0 && background <= 7) {
        const PairGraphics& p =
            kPairs[static_cast<std::size_t>(foreground)][static_cast<std::size_t>(background)];
        const std::string_view bytes(p.bytes.data(), p.size);
        if (session.console && !ansi_graphics(*session.console, p.codes))
            ansi_write(*session.console, bytes);
        if (caller_on_line()) to_caller(bytes);
        return;
    }
    if (foreground >= 0 && foreground <= 15) write_graphics(kForeground[foreground]);
    if (background >= 0 && background <= 7) write_graphics(kBackground[background]);
}

void door_set_foreground(int color) {
    const int background = (current_attr() >> 4) & 0x07;
    if (color >= 16 && color <= 31) {
        // The blinking colours of the PC attribute (colour + 16), such as the
        // burnout warning's 20, blinking red. The reset first makes the blink
        // code switch blink on rather than flip it.
        if (session.ansi_mode != 1) return;
        write_graphics(kReset);
        door_set_color(color - 16, background);
        write_graphics(kBlink);
        return;
    }
    door_set_color(color, background);
}

void door_set_background(int color) {
    door_set_color(current_attr() & 0x0F, color);
}

void door_goto_xy(int column, int row) {
    if (session.ansi_mode != 1) return;
    // ESC [ row ; column H, built on the stack: a menu moves the cursor often.
    constexpr std::ptrdiff_t kDigits = 11;  // the most an int takes, sign included
    std::array<char, 2 + kDigits + 1 + kDigits + 1> sequence{'\x1b', '['};
    char* at = std::to_chars(sequence.data() + 2, sequence.data() + 2 + kDigits, row).ptr;
    *at++ = ';';
    at = std::to_chars(at, at + kDigits, column).ptr;
    *at++ = 'H';
    door_write_raw(
        std::string_view(sequence.data(), static_cast<std::size_t>(at - sequence.data())));
}
