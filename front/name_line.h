// What a front end takes from a caller before the door: the name prompt's
// line editing and the caller's name as it may go into a drop file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace front {

/// Keeps what may safely stand in a drop file's name line: printable ASCII
/// only (no line ends, no control bytes), runs of spaces made one, no spaces
/// at either end, at most 30 characters.
std::string clean_caller_name(std::string_view typed);

/// Line editing for the name prompt over the decoded telnet input: printable
/// ASCII is echoed and kept (up to 30 characters), Backspace and Delete erase,
/// Enter ends the line, terminal key sequences (ESC ...) and other control
/// bytes are dropped.
class NameLine {
  public:
    static constexpr std::size_t kMaxLength = 30;

    /// Takes decoded caller bytes; returns the bytes to echo. Bytes after the
    /// Enter that ends the line are left for the door (see rest()).
    std::string feed(std::string_view bytes);
    bool done() const { return done_; }
    /// The line typed so far.
    const std::string& text() const { return text_; }
    /// What arrived after Enter (type-ahead the front end drops).
    const std::string& rest() const { return rest_; }
    /// Starts a new line.
    void clear();

  private:
    enum class Escape { none, start, sequence };
    std::string text_;
    std::string rest_;
    bool done_ = false;
    Escape escape_ = Escape::none;
};

}  // namespace front
