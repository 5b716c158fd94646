#include "text/pipe_text.h"

#include <vector>

#include "text/ascii.h"

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// One step of the walk: what starts at `pos` (a grave or a bar), how many
// bytes it takes (`length`), and for a code the token, written to `token`.
enum class What { shown, hidden, code };

What door_step(std::string_view text, std::size_t pos, std::size_t& length, PipeToken& token) {
    const std::size_t n = text.size();
    length = 1;
    if (text[pos] == '`') {
        if (pos + 1 >= n) return What::shown;
        length = 2;
        const int color = grave_color(text[pos + 1]);
        if (color < 0) return What::shown;  // both characters shown
        token = {PipeToken::Kind::foreground, text.substr(pos, 2), color};
        return What::code;
    }
    if (pos + 2 >= n) return What::shown;
    const char a = text[pos + 1];
    const char b = text[pos + 2];
    PipeToken::Kind kind;
    int color = 0;
    if (is_digit(a) && is_digit(b)) {
        const int code = (a - '0') * 10 + (b - '0');
        if (code > 23) return What::shown;
        kind = code <= 15 ? PipeToken::Kind::foreground : PipeToken::Kind::background;
        color = code <= 15 ? code : code - 16;
    } else if (a == 'C' && b == 'L') {
        kind = PipeToken::Kind::clear_screen;
    } else if (a == 'C' && b == 'R') {
        kind = PipeToken::Kind::new_line;
    } else {
        return What::shown;  // the bar starts no code: it is shown
    }
    length = 3;
    token = {kind, text.substr(pos, 3), color};
    return What::code;
}

What editor_step(std::string_view text, std::size_t pos, std::size_t& length, PipeToken& token) {
    const std::size_t n = text.size();
    length = 1;
    if (text[pos] == '|') {
        if (pos + 2 >= n) return What::hidden;  // too short: only the bar goes
        const int number = parse_first_word(text.substr(pos + 1, 2)).value_or(0);
        if (number == 0) return What::hidden;  // a pair that is no colour number stays visible
        length = 3;
        if (number >= 1 && number <= 15) {
            token = {PipeToken::Kind::foreground, text.substr(pos, 3), number};
            return What::code;
        }
        if (number >= 16 && number <= 23) {
            token = {PipeToken::Kind::background, text.substr(pos, 3), number - 16};
            return What::code;
        }
        return What::hidden;
    }
    if (pos + 1 >= n) return What::hidden;
    length = 2;
    const int color = grave_color(text[pos + 1]);
    if (color < 0) return What::hidden;
    token = {PipeToken::Kind::foreground, text.substr(pos, 2), color};
    return What::code;
}

// The byte positions of `text` that a writer of `grammar` shows.
std::vector<std::size_t> shown_positions(std::string_view text, CodeGrammar grammar) {
    std::vector<std::size_t> out;
    PipeTokenizer tokens(text, grammar);
    for (PipeToken t; tokens.next(t);) {
        if (t.kind != PipeToken::Kind::text) continue;
        const auto first = static_cast<std::size_t>(t.source.data() - text.data());
        for (std::size_t i = 0; i < t.source.size(); ++i) out.push_back(first + i);
    }
    return out;
}

}  // namespace

int grave_color(char c) {
    if (c >= '1' && c <= '9') return c - '0';
    switch (c) {
        case '0':
            return 10;
        case '!':
            return 11;
        case '@':
            return 12;
        case '#':
            return 13;
        case '$':
            return 14;
        case '%':
            return 15;
        default:
            return -1;
    }
}

bool PipeTokenizer::next(PipeToken& token) {
    if (pending_code_) {
        // The code found after the run of text returned last.
        pending_code_ = false;
        token = pending_;
        return true;
    }
    std::size_t start = pos_;
    const char* const text = text_.data();
    const std::size_t n = text_.size();
    while (pos_ < n) {
        // Only a grave or a bar can start a code in either grammar: the
        // plain text up to the next one is taken in one step.
        while (pos_ < n && text[pos_] != '`' && text[pos_] != '|') ++pos_;
        if (pos_ == n) break;
        const bool text_first = pos_ > start;
        // A code after a run of text waits in pending_ until the run is out.
        PipeToken& code = text_first ? pending_ : token;
        std::size_t length = 1;
        const What what = grammar_ == CodeGrammar::door ? door_step(text_, pos_, length, code)
                                                        : editor_step(text_, pos_, length, code);
        if (what == What::shown) {
            pos_ += length;
            continue;
        }
        const std::size_t at = pos_;
        pos_ += length;
        if (text_first) {
            // The run of text before the code or the hidden bytes comes first.
            pending_code_ = what == What::code;
            token = {PipeToken::Kind::text, text_.substr(start, at - start), 0};
            return true;
        }
        if (what == What::code) return true;
        start = pos_;
    }
    if (pos_ == start) return false;
    token = {PipeToken::Kind::text, text_.substr(start, pos_ - start), 0};
    return true;
}

std::string shown_text(std::string_view text, CodeGrammar grammar) {
    std::string out;
    PipeTokenizer tokens(text, grammar);
    for (PipeToken t; tokens.next(t);)
        if (t.kind == PipeToken::Kind::text) out += t.source;
    return out;
}

std::size_t shown_width(std::string_view text, CodeGrammar grammar) {
    std::size_t width = 0;
    PipeTokenizer tokens(text, grammar);
    for (PipeToken t; tokens.next(t);)
        if (t.kind == PipeToken::Kind::text) width += t.source.size();
    return width;
}

std::string fit_width(std::string_view text, int width, CodeGrammar grammar) {
    if (width < 0) width = 0;
    if (width > 255) width = 255;
    const auto w = static_cast<std::size_t>(width);
    std::string out(text);
    // Deleting shown characters from the end keeps every code in place. A
    // deletion can join what is left into a new code ("|1x2" less its "x"),
    // so the text is measured again until it is no wider than asked.
    for (;;) {
        std::vector<std::size_t> shown = shown_positions(out, grammar);
        if (shown.size() <= w) break;
        for (std::size_t k = shown.size(); k > w; --k) out.erase(shown[k - 1], 1);
    }
    // Measured again after the spaces: a code cut off at the end of the text
    // may take the first of them.
    for (std::size_t now = shown_width(out, grammar); now < w; now = shown_width(out, grammar))
        out.append(w - now, ' ');
    return out;
}

std::string strip_codes(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '|') {
            if (i + 2 >= text.size()) break;
            i += 3;
        } else if (text[i] == '`') {
            if (i + 1 >= text.size()) break;
            i += 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string concat(std::initializer_list<std::string_view> parts) {
    std::size_t n = 0;
    for (std::string_view p : parts) n += p.size();
    std::string out;
    out.reserve(n);
    for (std::string_view p : parts) out += p;
    return out;
}
