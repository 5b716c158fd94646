/*
 * Turns the settings text into the session's inactivity limit. door_read_settings loads the whole
 * file and hands its text on; the functions that take text touch neither the file nor the session.
 * A file that cannot be read becomes empty text, which names no setting, so the default comes out.
 */
#include "door/settings.h"

#include "door/session.h"
#include "platform/file.h"
#include "text/ascii.h"

std::string read_settings_file() {
    std::string text;
    if (read_whole_file(kSettingsFile, text) != 0) text.clear();
    return text;
}

std::vector<std::string> setting_values(std::string_view text, std::string_view name) {
    std::vector<std::string> values;
    for (const std::string& raw : split_lines(text)) {
        std::string_view line = raw;
        // The comment is cut before '=' is looked for, so a commented-out setting does not count:
        // "inactivity = 60 ; idle" gives "60".
        if (const std::size_t comment = line.find_first_of("#;"); comment != line.npos)
            line = line.substr(0, comment);
        const std::size_t equals = line.find('=');
        if (equals == line.npos) continue;
        if (!equal_ignoring_case(trim_blanks_and_cr(line.substr(0, equals)), name)) continue;
        values.emplace_back(trim_blanks_and_cr(line.substr(equals + 1)));
    }
    return values;
}

std::optional<std::string> setting_value(std::string_view text, std::string_view name) {
    std::vector<std::string> values = setting_values(text, name);
    if (values.empty()) return std::nullopt;
    return std::move(values.back());
}

int inactivity_seconds_from_settings(std::string_view text) {
    const std::optional<std::string> value = setting_value(text, "inactivity");
    std::int32_t seconds = 0;
    if (!value || !try_parse_int(*value, seconds) || seconds < kMinInactivitySeconds ||
        seconds > kMaxInactivitySeconds)
        return kDefaultInactivitySeconds;
    return seconds;
}

void door_read_settings() {
    session.inactivity_seconds = inactivity_seconds_from_settings(read_settings_file());
}
