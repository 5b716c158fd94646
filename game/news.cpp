#include "game/news.h"

#include <cerrno>

#include "data/file_journal.h"
#include "data/game_day.h"
#include "data/news_masthead.h"
#include "data/player_file.h"
#include "door/input.h"
#include "door/output.h"
#include "game/activity_text.h"
#include "game/prompts.h"
#include "game/state.h"
#include "platform/file.h"
#include "platform/program_exit.h"
#include "text/ascii.h"

namespace {

// The first line of a paper: its day number, or nothing for an empty paper.
// A first line that is not a number is fatal.
bool paper_day(const std::string& text, std::int32_t& day) {
    std::vector<std::string> lines = split_lines(text);
    if (lines.empty()) return false;
    if (!try_parse_int(lines[0], day))
        fatal_data_error(std::string(kNewsFileName) +
                         ", line 1: the paper's day number is not a number there (remove the "
                         "file and the next caller starts a new paper).");
    return true;
}

std::string read_open_file(File& file, const char* name) {
    int err = 0;
    std::int64_t size = file.size(&err);
    if (size < 0) fatal_io_error("read", name, err);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (size > 0) {
        if (int e = file.read_at(0, text.data(), text.size()); e != 0)
            fatal_io_error("read", name, e < 0 ? EIO : e);
    }
    return text;
}

// The paper opened and locked for one operation. The nodes' lock lives on
// the paper itself, so it is changed in place, through its journal: a crash
// or a power cut leaves the paper as it was or as it was to become, never a
// part of it, and a change a crash cut short is settled when it is opened.
class LockedNews {
  public:
    LockedNews() {
        if (int err = file_.open(kNewsFileName, File::Mode::create_rw, true); err != 0)
            fatal_io_error("open", kNewsFileName, err);
    }
    LockedNews(const LockedNews&) = delete;
    LockedNews& operator=(const LockedNews&) = delete;
    File& file() { return file_.file(); }
    /// Writes `bytes` at `offset` and makes the paper `size` bytes long, as
    /// one change; fatal when it fails (the paper is given back as it was).
    void change(std::int64_t offset, std::string bytes, std::int64_t size, const char* what) {
        if (int err = file_.write_parts({{offset, std::move(bytes)}}, size); err != 0)
            fatal_io_error(what, kNewsFileName, err);
    }

  private:
    GuardedFile file_;
};

// Rolls the paper over while holding its lock, so two nodes starting the day
// at the same moment roll it only once.
void roll_over(LockedNews& news, bool existed) {
    std::string text = read_open_file(news.file(), kNewsFileName);
    // An empty paper belongs to no day (an earlier version emptied the paper
    // before writing the new one, and a crash could come between): yesterday's
    // is in zepnews.old already and stays there.
    if (existed && !text.empty()) {
        std::string old;
        std::vector<std::string> lines = split_lines(text);
        if (lines.empty()) lines.emplace_back();
        for (const std::string& line : lines) old += line + "\r\n";
        // Whole and on the disk before the paper changes: a power cut in
        // between leaves yesterday's paper in both, and the next start rolls
        // it over again.
        if (int err = replace_file(kOldNewsFileName, old); err != 0)
            fatal_io_error("write", kOldNewsFileName, err);
    }
    std::string paper = news_new_paper(today_day_of_week, today_year, today_month, today_day);
    const auto size = static_cast<std::int64_t>(paper.size());
    news.change(0, std::move(paper), size, "write");
}

}  // namespace

void check_news_day() {
    bool existed = file_exists(kNewsFileName);
    LockedNews news;
    std::int32_t day = 0;
    bool has_day = paper_day(read_open_file(news.file(), kNewsFileName), day);
    if (has_day && day == today_day_of_week) return;
    // An empty paper belongs to no day: a new one is started.
    roll_over(news, existed);
}

void start_news_file() {
    bool existed = file_exists(kNewsFileName);
    LockedNews news;
    roll_over(news, existed);
}

namespace {

// Appends `lines` (each cut to 255 characters, each with a line end) as one
// change under the news lock: a crash leaves the whole item or none of it,
// never a part for the other nodes to read. A paper that is missing or empty
// (deleted by the operator) is started first, so the day number stays line 1
// and the next start does not read a news line as one.
void append_to_paper(const std::vector<std::string_view>& lines) {
    LockedNews news;
    int size_err = 0;
    std::int64_t size = news.file().size(&size_err);
    if (size < 0) fatal_io_error("append to", kNewsFileName, size_err);
    std::string bytes;
    if (size == 0) bytes = news_new_paper(today_day_of_week, today_year, today_month, today_day);
    for (std::string_view line : lines) {
        bytes.append(line.substr(0, line.size() < 255 ? line.size() : 255));
        bytes += "\r\n";
    }
    const std::int64_t end = size + static_cast<std::int64_t>(bytes.size());
    news.change(size, std::move(bytes), end, "append to");
}

}  // namespace

void news_append_line(std::string_view line) {
    append_to_paper({line});
}

void news_append_item(std::initializer_list<std::string_view> lines) {
    std::vector<std::string_view> all(lines);
    all.emplace_back();
    append_to_paper(all);
}

void show_text_file(const std::string& path) {
    std::string name = cut(path, 80);
    std::string text;
    if (int err = read_whole_file(name, text); err != 0) fatal_io_error("read", name, err);
    std::vector<std::string> lines = split_lines(text);
    door_clear_screen();
    int count = 0;
    // The first line is the paper's day number and is never shown; a file
    // of one line still shows one (empty) line.
    std::size_t i = 1;
    while (true) {
        door_write_line(i < lines.size() ? cut(lines[i], 255) : std::string());
        ++count;
        ++i;
        if (i >= lines.size()) break;
        bool pause = false;
        if (door_key_waiting()) {
            char key = door_get_key();
            if (key == 'S' || key == 's') break;
            if (key == 'P' || key == 'p') pause = true;
        }
        if (pause || count == 22) {
            press_any_key();
            door_set_foreground(15);
            count = 0;
        }
    }
}

void view_news() {
    show_text_file(kNewsFileName);
    door_set_foreground(14);
    door_write("|07(|11C|07)|03ontinue Game or View |07(|11Y|07)|03esterday's News: ");
    door_write("C");
    char key = 0;
    while (key != 'C' && key != 'Y') {
        key = door_get_key();
        if (key == '\r') key = 'C';
        key = ascii_upper(key);
    }
    last_key = key;
    door_write_line(key == 'Y' ? "\b|09Yesterday" : "\b|09Continue");
    game_delay(500);
    if (key == 'C') return;
    if (file_exists(kOldNewsFileName)) {
        show_text_file(kOldNewsFileName);
        door_set_foreground(14);
    } else {
        door_write_line("|04Sorry, No old news available at this time.");
    }
    press_any_key();
}

void make_announcement() {
    door_clear_screen();
    door_write_line("|05You have one line to put in the daily news for others to read.");
    blank_line();
    door_write("|13> |15");
    std::string line = without_screen_codes(door_read_line(0, 75, ALLOWED_EXTENDED, ""));
    if (line.empty() || line == " ") return;
    // The header, the line and the closing empty line go in as one item, so
    // another node's news never comes between them.
    news_append_item({"|05" + with_background_ended(player.game_name.str()) + " |13says|15:|07",
                      with_background_ended(line)});
}
