/*
 * Pins how text with bar and grave codes is split into tokens, measured, fitted and stripped, and
 * how the ASCII helpers treat case, numbers and blanks. The door grammar shows whatever starts no
 * code, while the editor grammar hides bars and accents even when they select nothing. The width
 * and fitting tests count characters by the same two readings that the tokenizer tables fix.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/ascii.h"
#include "text/pipe_text.h"

namespace {

// A token list written compactly: "T:abc" text, "F7" foreground, "B1"
// background, "CLS" clear screen, "NL" new line.
std::vector<std::string> tokens_of(std::string_view text, CodeGrammar grammar) {
    std::vector<std::string> out;
    PipeTokenizer tokens(text, grammar);
    for (PipeToken t; tokens.next(t);) {
        switch (t.kind) {
            case PipeToken::Kind::text:
                // A run of shown characters must arrive as one token: "Pipe|Joe" split at its bar
                // would give two entries and fail the comparison.
                out.push_back("T:" + std::string(t.source));
                break;
            case PipeToken::Kind::foreground:
                out.push_back("F" + std::to_string(t.color));
                break;
            case PipeToken::Kind::background:
                out.push_back("B" + std::to_string(t.color));
                break;
            case PipeToken::Kind::clear_screen:
                out.push_back("CLS");
                break;
            case PipeToken::Kind::new_line:
                out.push_back("NL");
                break;
        }
    }
    return out;
}

using Tokens = std::vector<std::string>;

// Numbers 00 to 15 choose a foreground and 16 to 23 a background counted from 0, so "|23" gives 23
// - 16 = 7. In "||01" the first bar is shown and the second is read afresh as the start of "|01".
TEST(PipeTokenizer, DoorGrammarShowsEveryCharacterThatStartsNoCode) {
    struct Case {
        std::string text;
        Tokens tokens;
    } cases[] = {
        {"|14Hi|16!", {"F14", "T:Hi", "B0", "T:!"}},
        {"|00a|15b|23c", {"F0", "T:a", "F15", "T:b", "B7", "T:c"}},
        {"|24x", {"T:|24x"}},          // past the background colours
        {"Pipe|Joe", {"T:Pipe|Joe"}},  // a bar that starts no code is text
        {"50|50", {"T:50|50"}},
        {"ab|1", {"T:ab|1"}},  // cut off by the end: shown
        {"|CLtop|CRnext", {"CLS", "T:top", "NL", "T:next"}},
        {"|cl|Cr", {"T:|cl|Cr"}},  // the letters are case-sensitive
        {"`!x`0y", {"F11", "T:x", "F10", "T:y"}},
        {"`x|14", {"T:`x", "F14"}},  // an unknown grave code is shown whole
        {"`|14", {"T:`|14"}},        // the character after the accent starts nothing
        {"a`", {"T:a`"}},
        {"||01", {"T:|", "F1"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(tokens_of(c.text, CodeGrammar::door), c.tokens) << c.text;
}

// The two characters after a bar are read as a number, and any result but 0 takes them away, so
// "|-5a" loses its "-5" though no colour matches. With 0, no number, or fewer than two characters
// left, only the bar goes.
TEST(PipeTokenizer, EditorGrammarHidesEveryBarAndGraveCode) {
    struct Case {
        std::string text;
        Tokens tokens;
    } cases[] = {
        {"|14Hi|16!", {"F14", "T:Hi", "B0", "T:!"}},
        {"|30x", {"T:x"}},        // a number without a colour: hidden, no effect
        {"|ab", {"T:ab"}},        // no number: only the bar goes
        {"|00x", {"T:00x"}},      // "00" cannot select black
        {"|CRz", {"T:CRz"}},      // no new-line code
        {"| 5a", {"F5", "T:a"}},  // the pair is read as a word
        {"|-5a", {"T:a"}},
        {"|5", {"T:5"}},
        {"x|", {"T:x"}},
        {"`!x", {"F11", "T:x"}},
        {"`xy", {"T:y"}},
        {"a`", {"T:a"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokens_of(c.text, CodeGrammar::editor), c.tokens) << c.text;
}

// "50|50" shows 5 characters in the door grammar, where 50 is no colour, but 2 in the editor
// grammar, which hides "|50". "|CLa" goes the other way, 1 against 3, because only the door
// grammar has a clear-screen code.
TEST(ShownWidth, CountsWhatTheWriterShows) {
    struct Case {
        std::string text;
        std::size_t door;
        std::size_t editor;
    } cases[] = {
        {"|15Hi|07!", 3, 3}, {"Pipe|Joe", 8, 7}, {"50|50", 5, 2}, {"ab|1", 4, 3},
        {"`xy", 3, 1},       {"|24x", 4, 1},     {"|CLa", 1, 3},  {"", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown_width(c.text, CodeGrammar::door), c.door) << c.text;
        EXPECT_EQ(shown_width(c.text, CodeGrammar::editor), c.editor) << c.text;
        EXPECT_EQ(shown_text(c.text).size(), c.door) << c.text;
    }
    EXPECT_EQ(shown_text("|14Pipe|Joe`x"), "Pipe|Joe`x");
}

// Removing only the x from "|1x2" would leave "|12", a colour code that shows nothing, so the 2
// goes as well and "|1" shows the two characters asked for.
TEST(FitWidth, CutsAndPadsByTheCharactersShown) {
    struct Case {
        std::string text;
        int width;
        std::string fitted;
    } cases[] = {
        {"Pipe|Joe", 10, "Pipe|Joe  "},
        {"Pipe|Joe", 6, "Pipe|J"},
        {"50|50", 4, "50|5"},
        {"ab|1", 3, "ab|"},
        {"`xyz", 2, "`x"},
        {"|14ab|CR", 1, "|14a|CR"},  // codes are kept
        {"|1x2", 2, "|1"},           // a cut that would join "|12" keeps cutting
    };
    for (const Case& c : cases)
        EXPECT_EQ(fit_width(c.text, c.width), c.fitted) << c.text << " / " << c.width;
}

TEST(FitWidth, EveryFittedTextShowsExactlyItsWidth) {
    // Every text of up to four characters over the bytes that make codes,
    // fitted to every width from 0 to 6, in both grammars.
    const std::string alphabet = "|`1C L0";
    std::vector<std::string> texts{""};
    // Each pass extends only the texts of the previous length, giving 1 + 7 + 49 + 343 + 2401 =
    // 2801 in all. New texts gather in a second vector because growing the one being looped over
    // would invalidate its iterators.
    for (int len = 1; len <= 4; ++len) {
        std::vector<std::string> longer;
        for (const std::string& t : texts)
            if (t.size() == static_cast<std::size_t>(len - 1))
                for (char c : alphabet) longer.push_back(t + c);
        texts.insert(texts.end(), longer.begin(), longer.end());
    }
    for (CodeGrammar g : {CodeGrammar::door, CodeGrammar::editor}) {
        for (const std::string& t : texts) {
            for (int w = 0; w <= 6; ++w) {
                const std::string fitted = fit_width(t, w, g);
                ASSERT_EQ(shown_width(fitted, g), static_cast<std::size_t>(w))
                    << "'" << t << "' fitted to " << w << ": '" << fitted << "'";
            }
        }
    }
}

// The two characters after a bar go whatever they are: losing "|Jo" leaves "Pipee", where the door
// grammar would show all eight characters.
TEST(StripCodes, TakesOutEveryBarPairAndGravePairLikeNamesAreCompared) {
    EXPECT_EQ(strip_codes("Pipe|Joe"), "Pipee");
    EXPECT_EQ(strip_codes("|14Bob`x"), "Bob");
}

// In ASCII '{' follows 'z' and '@' precedes 'A', so a letter range one too wide would change them.
TEST(AsciiText, CaseChangesOnlyAsciiLetters) {
    EXPECT_EQ(ascii_upper("john smith {}\x84z"), "JOHN SMITH {}\x84Z");
    EXPECT_EQ(ascii_lower('Q'), 'q');
    EXPECT_EQ(ascii_lower('\x8e'), '\x8e');
    EXPECT_EQ(ascii_upper('@'), '@');
}

// parse_decimal needs the entire text to be a number, while parse_first_word skips leading blanks
// and stops at the next one. One past INT32_MAX gives no value instead of wrapping.
TEST(AsciiText, DecimalNumbers) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> whole;  // parse_decimal
        std::optional<std::int32_t> word;   // parse_first_word
    } cases[] = {
        {"42", 42, 42},
        {"-2147483648", INT32_MIN, INT32_MIN},
        {"2147483648", std::nullopt, std::nullopt},
        {"+7", 7, 7},
        {"-", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {" \t12 junk", std::nullopt, 12},
        {"5-3", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_decimal(c.text), c.whole) << c.text;
        EXPECT_EQ(parse_first_word(c.text), c.word) << c.text;
    }
    EXPECT_EQ(parse_int("  -12"), -12) << "leading spaces are allowed";
    EXPECT_EQ(parse_int("\t12"), 0) << "but no tab";
    EXPECT_EQ(decimal_fitted(7, 3), "7  ");
    // A width too small keeps the leading digits, so the result no longer tells the number's size.
    EXPECT_EQ(decimal_fitted(12345, 3), "123");
    EXPECT_EQ(decimal(-40), "-40");
}

// A carriage return is trimmed only at the end, where it may be mixed with blanks; one in front or
// inside stays.
TEST(AsciiText, BlanksTrimmedAtTheEnds) {
    struct Case {
        std::string_view text, blanks, and_cr;
    } cases[] = {
        {" \t a b \t ", "a b", "a b"},
        {"", "", ""},
        {" \t ", "", ""},
        {"value\r", "value\r", "value"},
        {"value \r \r", "value \r \r", "value"},
        {"\rvalue", "\rvalue", "\rvalue"},
        {"a\rb", "a\rb", "a\rb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trim_blanks(c.text), c.blanks) << c.text;
        EXPECT_EQ(trim_blanks_and_cr(c.text), c.and_cr) << c.text;
    }
}

}  // namespace
