// The caller's bytes on their way to keys: the one queue where they wait and
// the one decoder that makes keys of them. Pure: no line, no clock, no
// session (the key wait and the charset probe feed it, door/input.cpp and
// door/caller_charset.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

enum class CallerCharset : std::uint8_t { cp437, utf8 };

/// Turns what the caller's terminal sends into the keys the game reads.
///
/// Every Enter (CR, CR LF, CR NUL, a lone LF) is one 13, and two lone LFs
/// are two. DEL (127) is Backspace (8). In UTF-8 a character of two to four
/// bytes becomes its code page 437 byte where it has one of 128-255 and no
/// key otherwise; a character may be split over any number of reads, and
/// broken sequences give no key at all. (The character-set stage of
/// CallerKeys; escape sequences are CallerKeys' own.)
class CallerKeyDecoder {
  public:
    void set_charset(CallerCharset charset) { charset_ = charset; }
    CallerCharset charset() const { return charset_; }
    /// Feeds one received byte; returns the key it completes, if any.
    std::optional<std::uint8_t> feed(std::uint8_t b);

  private:
    std::optional<std::uint8_t> multi_byte(std::uint8_t b);

    CallerCharset charset_ = CallerCharset::cp437;
    bool after_cr_ = false;
    char32_t partial_ = 0;
    int missing_ = 0;  // continuation bytes still owed by the character
    int length_ = 0;   // bytes of the character being read
};

/// What a cursor-position answer (ESC [ row ; column R) says, 1-based.
struct CursorPosition {
    int row = 0, column = 0;
    bool operator==(const CursorPosition&) const = default;
};

/// The caller's bytes, received in order, and the keys they make.
///
/// Escape sequences are read as they arrive:
/// - A cursor or function key (ESC [ parameters final, ESC O final) is one
///   key 0, as the operator's extended keys are: its letters never answer a
///   menu. A byte that cannot belong to the sequence ends it (key 0) and is
///   read on its own, and so is the 64th byte of a sequence that long.
/// - ESC [ ... R reports the cursor's position and is no key at all. When it
///   holds a row and a column (ESC [ 12 ; 5 R) it is an answer, for
///   take_answer.
/// - An Escape before any other byte (an Alt key) is the Escape key, then
///   that byte.
/// - An Escape still waiting on the line when it falls silent
///   (line_silent) is the Escape key; a sequence cut short there is key 0.
///
/// Everything else passes the character-set stage (CallerKeyDecoder) when
/// it is taken, so bytes received before the caller's character set is
/// known are read in the set found.
class CallerKeys {
  public:
    void set_charset(CallerCharset charset) { charset_stage_.set_charset(charset); }
    CallerCharset charset() const { return charset_stage_.charset(); }

    /// Takes the next byte from the caller's line.
    void receive(std::uint8_t b);
    /// The line fell silent with an escape sequence begun: it is decided
    /// now (see above).
    void line_silent();

    /// Whether a key is ready to take; never changes what waits.
    bool key_ready() const;
    /// The next key, or nothing when none is ready.
    std::optional<std::uint8_t> take_key();
    /// How many received bytes (and decided escape keys) wait to be taken.
    /// Bytes that make no key are let go once more than kKeylessKept wait
    /// before the next key, so a caller sending only such bytes (broken
    /// UTF-8) is held in bounded memory, and looking for a key stays cheap.
    std::size_t waiting() const { return queue_.size(); }
    static constexpr std::size_t kKeylessKept = 256;
    /// Whether an escape sequence has begun and waits on its next bytes.
    bool escape_begun() const { return escape_ != Escape::none; }
    /// Whether what has begun can still end as a cursor-position answer.
    bool answer_begun() const;
    /// The last cursor-position answer received, taken away by the call.
    std::optional<CursorPosition> take_answer();

  private:
    enum class Escape : std::uint8_t { none, escape, csi, ss3 };
    // What waits in the queue: a byte as received, or a key the escape
    // reading decided.
    enum : std::int16_t { kEscapeKey = -1, kSequenceKey = -2 };

    static std::optional<std::uint8_t> decode(CallerKeyDecoder& stage, std::int16_t entry);
    void push(std::int16_t entry);
    void end_escape(std::int16_t key);
    void csi_byte(std::uint8_t b);

    std::deque<std::int16_t> queue_;  // the one place the caller's keys wait
    CallerKeyDecoder charset_stage_;
    Escape escape_ = Escape::none;
    // The answer being read: ESC [ row ; column, so far.
    int sequence_bytes_ = 0;  // of ESC [ ..., so far
    bool answer_shape_ = false;
    bool after_semicolon_ = false;
    int row_ = 0, column_ = 0;
    std::optional<CursorPosition> answer_;
};
