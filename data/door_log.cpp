#include "data/door_log.h"

#include <cstdio>

#include "platform/cp437.h"
#include "platform/file.h"

namespace {

// Control bytes (a CR, a line feed, an escape) in a name would break the
// one-line-per-event rule or reach the sysop's terminal as a command; the
// letters of code page 437 are written as UTF-8, so that none of them (130
// is é, 155 ¢) reaches an 8-bit terminal as a control sequence.
std::string one_line(std::string_view text) {
    return cp437_to_log_text(text);
}

}  // namespace

std::string door_log_line(const LocalTime& when, const DoorLogCaller& who, std::string_view event) {
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", when.year, when.month,
                  when.day, when.hour, when.minute, when.second);
    std::string line = stamp;
    if (who.real_name.empty()) {
        line += ' ';
        line += one_line(who.program);
    } else {
        line += " node ";
        line += who.node > 0 ? std::to_string(who.node) : std::string("?");
        line += ' ';
        line += one_line(who.real_name);
        if (!who.alias.empty() && who.alias != who.real_name) {
            line += " (";
            line += one_line(who.alias);
            line += ')';
        }
        if (!who.game_alias.empty()) {
            line += " as ";
            line += one_line(who.game_alias);
        }
    }
    line += ": ";
    line += one_line(event);
    return line;
}

int door_log_append(const std::string& log_path, const std::string& old_path, std::string_view line,
                    std::int64_t cap) {
    File log;
    if (int err = log.open(log_path, File::Mode::append); err != 0) return err;
    if (int err = log.lock_exclusive(); err != 0) return err;
    int err = 0;
    const std::int64_t size = log.size(&err);
    if (size < 0) return err;
    if (size > cap) {
        // Under the lock no other writer appends: the old part is kept in
        // full before the log is emptied. A crash between the two leaves the
        // lines in both files, never in neither.
        std::string text;
        if ((err = read_whole_file(log_path, text)) != 0) return err;
        if ((err = replace_file(old_path, text)) != 0) return err;
        if ((err = log.truncate(0)) != 0) return err;
    }
    std::string whole(line);
    whole += '\n';
    if ((err = log.append(whole.data(), whole.size())) != 0) return err;
    log.unlock();
    return log.close();
}

int door_log_event(const std::string& dir, const LocalTime& when, const DoorLogCaller& who,
                   std::string_view event) {
    return door_log_append(path_in(dir, kDoorLogName), path_in(dir, kDoorLogOldName),
                           door_log_line(when, who, event));
}
