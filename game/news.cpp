#include "game/news.h"

#include <cerrno>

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

class LockedNews {
  public:
    explicit LockedNews(File::Mode mode) {
        if (int err = file_.open(kNewsFileName, mode); err != 0)
            fatal_io_error("open", kNewsFileName, err);
        if (int err = file_.lock_exclusive(); err != 0) fatal_io_error("lock", kNewsFileName, err);
    }
    ~LockedNews() {
        file_.unlock();
        file_.close();
    }
    LockedNews(const LockedNews&) = delete;
    LockedNews& operator=(const LockedNews&) = delete;
    File& file() { return file_; }

  private:
    File file_;
};

// Rolls the paper over while holding its lock, so two nodes starting the day
// at the same moment roll it only once.
void roll_over(File& news, bool existed) {
    std::string text = read_open_file(news, kNewsFileName);
    // An empty paper is one a roll-over cut short (emptied, the new paper not
    // yet written): yesterday's is in zepnews.old already and stays there.
    if (existed && !text.empty()) {
        std::string old;
        std::vector<std::string> lines = split_lines(text);
        if (lines.empty()) lines.emplace_back();
        for (const std::string& line : lines) old += line + "\r\n";
        if (int err = replace_file(kOldNewsFileName, old); err != 0)
            fatal_io_error("write", kOldNewsFileName, err);
    }
    std::string paper = news_new_paper(today_day_of_week, today_year, today_month, today_day);
    // The paper is rewritten in place (other nodes wait on its lock); when
    // the write fails, the old paper is put back rather than a cut one left.
    int err = news.truncate(0);
    if (err == 0) err = news.write_at(0, paper.data(), paper.size());
    if (err != 0) {
        news.truncate(0);
        news.write_at(0, text.data(), text.size());
        fatal_io_error("write", kNewsFileName, err);
    }
}

}  // namespace

void check_news_day() {
    bool existed = file_exists(kNewsFileName);
    LockedNews news(File::Mode::create_rw);
    std::int32_t day = 0;
    bool has_day = paper_day(read_open_file(news.file(), kNewsFileName), day);
    if (has_day && day == today_day_of_week) return;
    // An empty paper (left by a failed write) belongs to no day: a new one
    // is started.
    roll_over(news.file(), existed);
}

void start_news_file() {
    bool existed = file_exists(kNewsFileName);
    LockedNews news(File::Mode::create_rw);
    roll_over(news.file(), existed);
}

namespace {

// Appends `lines` (each cut to 255 characters, each with a line end) in one
// write under the news lock. A paper that is missing or empty (deleted by the
// operator, or emptied by a full disk) is started first, so the day number
// stays line 1 and the next start does not read a news line as one.
void append_to_paper(const std::vector<std::string_view>& lines) {
    LockedNews news(File::Mode::create_rw);
    File& file = news.file();
    int size_err = 0;
    std::int64_t size = file.size(&size_err);
    if (size < 0) fatal_io_error("append to", kNewsFileName, size_err);
    std::string bytes;
    if (size == 0) bytes = news_new_paper(today_day_of_week, today_year, today_month, today_day);
    for (std::string_view line : lines) {
        bytes.append(line.substr(0, line.size() < 255 ? line.size() : 255));
        bytes += "\r\n";
    }
    if (int err = file.write_at(size, bytes.data(), bytes.size()); err != 0) {
        // No torn item is left for the other nodes to read.
        file.truncate(size);
        fatal_io_error("append to", kNewsFileName, err);
    }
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
