#include "game/activity_text.h"

#include "data/mail_file.h"
#include "door/input.h"
#include "platform/program_exit.h"
#include "text/ascii.h"
#include "text/pipe_text.h"

std::int32_t read_count(int max_length) {
    std::string line = door_read_line(0, max_length, ALLOWED_NUMBER, "");
    std::int32_t value = 0;
    if (!try_parse_int(line, value)) return 0;
    return value;
}

std::string without_screen_codes(std::string_view typed) {
    std::string text(typed);
    // Taking one code out can join a bar and two letters into a new one
    // ("||CLCL"), so the text is walked until none is left.
    for (bool found = true; found;) {
        found = false;
        std::string kept;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '|' && i + 2 < text.size() && text[i + 1] == 'C' &&
                (text[i + 2] == 'L' || text[i + 2] == 'R')) {
                i += 2;
                found = true;
                continue;
            }
            kept += text[i];
        }
        text = kept;
    }
    return text;
}

bool shows_nothing(std::string_view name) {
    const auto blank = [](const std::string& s) {
        return s.find_first_not_of(' ') == std::string::npos;
    };
    return blank(shown_text(name)) || blank(mail_name_of(name));
}

namespace {

// Whether `text` ends in a grave accent that starts a code (one the output
// would join with whatever is written next).
bool ends_in_lone_grave(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '`') {
            if (i + 1 == text.size()) return true;
            ++i;  // the accent takes the character after it
        }
    }
    return false;
}

}  // namespace

std::string followed_by_code(std::string_view text, std::string_view code) {
    if (ends_in_lone_grave(text)) return concat({text.substr(0, text.size() - 1), code, "`"});
    return concat({text, code});
}

std::string with_background_ended(std::string_view text) {
    // The codes are read as the output reads them: a grave accent takes the
    // character after it, so "`|17" sets no background.
    bool background = false;
    PipeTokenizer tokens(text, CodeGrammar::door);
    for (PipeToken t; tokens.next(t);)
        if (t.kind == PipeToken::Kind::background) background = t.color != 0;
    if (!background) return std::string(text);
    return followed_by_code(text, "|16");
}
