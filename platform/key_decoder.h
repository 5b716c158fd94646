// Turns the bytes a terminal sends for its keys into the PC keys the door and
// the editor read: plain bytes, and 0 followed by a scan code for extended
// keys (arrows, function keys, Alt-letters).
//
// Pure logic with no I/O, so every sequence is tested without a terminal. The
// console backend feeds it what it reads and, when an escape sequence stays
// unfinished for a moment, flushes it: a lone ESC is the Escape key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class KeyDecoder {
  public:
    /// Adds bytes from the terminal; returns the keys they complete.
    std::vector<int> feed(std::string_view bytes);
    /// No more bytes came for a while: an unfinished escape sequence is the
    /// Escape key (and what followed it are keys of their own); an unfinished
    /// UTF-8 character is dropped. Returns the keys.
    std::vector<int> flush();
    /// True when bytes wait for the rest of a sequence.
    bool pending() const { return !pending_.empty(); }

    /// The PC scan code of Alt + `c` (a letter of either case, a digit or
    /// one of - = [ ] ; ' ` \ , . /), or 0 when there is none.
    static int alt_scan_code(char c);

  private:
    // Decodes from the start of pending_; `final` means no more bytes follow.
    void decode(std::vector<int>& out, bool final);
    static std::size_t escape_sequence(std::string_view p, bool final, std::vector<int>& out);
    static std::size_t utf8_character(std::string_view p, bool final, std::vector<int>& out);
    std::size_t plain_byte(std::uint8_t b, bool cr_before, std::vector<int>& out);

    std::string pending_;
    bool after_cr_ = false;  // the LF of a CR LF pair is the same Enter
};
