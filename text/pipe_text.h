// Pipe-coded text: the colour codes embedded in every text the game and the
// editor show, read into tokens, and the widths and cuts that count exactly
// the characters a writer shows. Pure functions: no I/O, no session.
//
// Two grammars read the same codes differently:
//   door    "|00".."|15" foreground, "|16".."|23" background, "|CL" clear
//           screen, "|CR" new line; a grave accent and one of 1-9 0 ! @ # $ %
//           a foreground. Anything else is shown as it stands: a bar that
//           starts no code, a grave accent with another character (both
//           shown, and the second never starts a code), a code cut off by the
//           end of the text.
//   editor  a bar is never shown; its two characters are read as a decimal
//           word (a blank or a sign allowed): 1-15 foreground, 16-23
//           background, other non-zero numbers nothing; when the pair is no
//           number (or "00") only the bar goes and the pair is shown. A grave
//           accent and its character are never shown (a colour as above, or
//           nothing). No clear-screen or new-line codes.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

enum class CodeGrammar { door, editor };

struct PipeToken {
    enum class Kind { text, foreground, background, clear_screen, new_line };
    Kind kind = Kind::text;
    /// For text: the bytes shown. For a code: the code as it stands in the text.
    std::string_view source;
    /// The colour of a foreground (0-15) or background (0-7) token.
    int color = 0;
};

/// Reads a pipe-coded text token by token, left to right. Text tokens are
/// runs of shown bytes (never empty); codes that change nothing are skipped.
class PipeTokenizer {
  public:
    explicit PipeTokenizer(std::string_view text, CodeGrammar grammar = CodeGrammar::door)
        : text_(text), grammar_(grammar) {}

    /// The next token; false at the end of the text.
    bool next(PipeToken& token);

  private:
    std::string_view text_;
    CodeGrammar grammar_;
    std::size_t pos_ = 0;
    PipeToken pending_;          // a code read past the end of a run of text
    bool pending_code_ = false;  // next() returns pending_ first
};

/// The foreground colour a grave code's character selects, or -1.
int grave_color(char c);

/// What a writer of `grammar` shows of `text`: its text tokens joined.
std::string shown_text(std::string_view text, CodeGrammar grammar = CodeGrammar::door);
/// How many characters a writer of `grammar` shows of `text`.
std::size_t shown_width(std::string_view text, CodeGrammar grammar = CodeGrammar::door);

/// `text` cut (by deleting its last shown characters, codes kept) or padded
/// on the right with spaces to exactly `width` shown characters (0..255).
std::string fit_width(std::string_view text, int width, CodeGrammar grammar = CodeGrammar::door);

/// A text with every code taken out, the way names are compared: "|" and the
/// two characters after it, and a grave accent and the one after it, are
/// dropped whatever they are; a code cut off by the end of the text ends the
/// walk. (Unlike shown_text, a bar that starts no code goes too.)
std::string strip_codes(std::string_view text);

/// The pieces joined into one string (code page 437 literals and values).
std::string concat(std::initializer_list<std::string_view> parts);
