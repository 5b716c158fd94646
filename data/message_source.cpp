/*
 * Converts user messages between readable source and fixed-size binary records, in both
 * directions. The parser walks the source line by line, filling the message it last appended and
 * noting which responses that message has had; the formatter writes the same grammar back. The
 * binary side passes each message through a MessageImage with encode and decode. Nothing is kept
 * between calls.
 */
#include "data/message_source.h"

#include <cstdio>
#include <cstdlib>

#include "platform/file.h"
#include "text/ascii.h"

namespace {

// A letter's position is its index in the effect, amount and response arrays: 'L' is index 2.
// Parser and formatter both rely on this order, so changing it would change what stored records
// mean.
constexpr char kResponseKeys[4] = {'R', 'D', 'L', 'G'};

// "key: value" with the value after one optional space.
bool field(std::string_view line, std::string_view key, std::string& value) {
    if (line.substr(0, key.size()) != key) return false;
    std::string_view rest = line.substr(key.size());
    // Further spaces belong to the value: "text:  a" gives " a". The formatter writes exactly one
    // space, so leading blanks survive a round trip.
    if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
    value = std::string(rest);
    return true;
}

// N comes from the destination field. The length is tested before set(), so a text that is too
// long is refused and the field keeps its old value; exactly N characters still fit.
template <std::size_t N>
bool set_checked(ShortString<N>& s, const std::string& value) {
    if (value.size() > N) return false;
    s.set(value);
    return true;
}

bool parse_effect(const std::string& token, char& effect) {
    if (token.size() == 1) {
        effect = token[0];
        return true;
    }
    if (token.size() == 3 && token[0] == 'x') {
        char* end = nullptr;
        // Parsing must reach the end of the token, so "x4G" is refused while "x20" gives byte 32.
        // "x-1" parses as -1 and fails the range test.
        long v = std::strtol(token.c_str() + 1, &end, 16);
        if (*end != '\0' || v < 0 || v > 255) return false;
        effect = static_cast<char>(v);
        return true;
    }
    return false;
}

// Space and control bytes would break the space-separated response line, so bytes outside 33 to
// 126 become xHH. The unsigned cast keeps high bytes from turning negative and printing more than
// two digits. A lone 'x' is written as itself and read back as a single character.
std::string effect_token(char effect) {
    auto b = static_cast<unsigned char>(effect);
    if (b > 32 && b < 127) return std::string(1, effect);
    char buf[4];
    std::snprintf(buf, sizeof buf, "x%02X", b);
    return buf;
}

// "R + 1 2 3 4 5 text": fills response `index` of `m`.
bool parse_response(std::string_view line, int index, UserMessage& m, std::string& why) {
    // Skips the response letter and its space; the caller has checked that both are there.
    std::size_t at = 2;
    auto next_token = [&](std::string& token) {
        while (at < line.size() && line[at] == ' ') ++at;
        std::size_t start = at;
        while (at < line.size() && line[at] != ' ') ++at;
        token = std::string(line.substr(start, at - start));
        return !token.empty();
    };
    std::string token;
    if (!next_token(token) || !parse_effect(token, m.effect[index])) {
        why = "expected an effect (+, -, /, R, one character or xHH)";
        return false;
    }
    // The order of the numbers on the line, which must match the order format_message_source
    // writes.
    std::int32_t* amounts[5] = {&m.subscribers_amount[index], &m.users_amount[index],
                                &m.hard_drive_amount[index], &m.work_left_amount[index],
                                &m.money_amount[index]};
    for (std::int32_t* amount : amounts) {
        if (!next_token(token) || !try_parse_int(token, *amount)) {
            why = "expected five whole numbers: subscribers users hard-drive work money";
            return false;
        }
    }
    // Steps over the one space that ended the last amount; more spaces are part of the text. A
    // line that ends after the amounts gives an empty response.
    if (at < line.size()) ++at;
    if (!set_checked(m.response[index], std::string(line.substr(at)))) {
        why = "response text longer than 255 characters";
        return false;
    }
    return true;
}

}  // namespace

bool parse_message_source(std::string_view source, std::vector<UserMessage>& out,
                          MessageSourceError& error) {
    std::vector<std::string> lines = split_lines(source);
    // Points at the last element of `out`. Growing the vector may move its elements, so the
    // pointer is set again right after each emplace_back.
    UserMessage* m = nullptr;
    int text_lines = 0;
    bool responses[4] = {};
    // Closes the current message by requiring all four responses. With no message begun it
    // succeeds, so a source of blanks and comments is valid and adds nothing.
    auto finish = [&](int line_number) {
        if (m == nullptr) return true;
        for (int i = 0; i < 4; ++i) {
            if (!responses[i]) {
                error = {line_number,
                         std::string("message without its ") + kResponseKeys[i] + " response"};
                return false;
            }
        }
        return true;
    };
    for (std::size_t n = 0; n < lines.size(); ++n) {
        int number = static_cast<int>(n) + 1;
        const std::string& line = lines[n];
        // Skipped even in the middle of a message, so an empty text line has to be written as
        // "text:".
        if (line.rfind("#!", 0) == 0 || trim_blanks(line).empty()) continue;
        // A carriage return left inside a line (a line end other than CR LF
        // or LF) would be part of a name or text the game shows, and the
        // written-back source could not keep it: refused.
        if (line.find('\r') != std::string::npos) {
            error = {number, "a carriage return inside the line"};
            return false;
        }
        if (trim_blanks(line) == "@MESSAGE") {
            // A missing response is reported at the line of the next @MESSAGE, where the message
            // ends.
            if (!finish(number)) return false;
            out.emplace_back();
            m = &out.back();
            text_lines = 0;
            for (bool& r : responses) r = false;
            continue;
        }
        if (m == nullptr) {
            error = {number, "text before the first @MESSAGE"};
            return false;
        }
        std::string value;
        if (field(line, "from:", value)) {
            if (!set_checked(m->from, value)) {
                error = {number, "from is longer than 20 characters"};
                return false;
            }
        } else if (field(line, "subject:", value)) {
            if (!set_checked(m->subject, value)) {
                error = {number, "subject is longer than 30 characters"};
                return false;
            }
        } else if (field(line, "text:", value)) {
            // Tested before the store, so the index stays within 0 to 14.
            if (text_lines == 15) {
                error = {number, "more than 15 text lines"};
                return false;
            }
            if (!set_checked(m->text[static_cast<std::size_t>(text_lines)], value)) {
                error = {number, "text line longer than 255 characters"};
                return false;
            }
            ++text_lines;
        } else if (line.size() >= 2 && line[1] == ' ' &&
                   std::string_view(kResponseKeys, 4).find(line[0]) != std::string_view::npos) {
            int index = static_cast<int>(std::string_view(kResponseKeys, 4).find(line[0]));
            std::string why;
            if (!parse_response(line, index, *m, why)) {
                error = {number, why};
                return false;
            }
            // A repeated response letter is accepted, and the later line replaces the earlier one.
            responses[index] = true;
        } else {
            error = {number,
                     "expected from:, subject:, text:, a response line (R, D, L, G) or @MESSAGE"};
            return false;
        }
    }
    // No @MESSAGE follows the last message, so it is checked here.
    return finish(static_cast<int>(lines.size()));
}

std::string format_message_source(const std::vector<UserMessage>& messages) {
    std::string out;
    for (const UserMessage& m : messages) {
        out += "@MESSAGE\nfrom: " + m.from.str() + "\nsubject: " + m.subject.str() + "\n";
        // Trailing empty lines are not shown by the game and are left out.
        std::size_t last = 15;
        while (last > 0 && m.text[last - 1].empty()) --last;
        // Empty lines between filled ones are written too, which keeps the later ones in their
        // places.
        for (std::size_t i = 0; i < last; ++i) out += "text: " + m.text[i].str() + "\n";
        for (std::size_t i = 0; i < 4; ++i) {
            out += std::string(1, kResponseKeys[i]) + " " + effect_token(m.effect[i]);
            for (std::int32_t v :
                 {m.subscribers_amount[i], m.users_amount[i], m.hard_drive_amount[i],
                  m.work_left_amount[i], m.money_amount[i]})
                out += " " + std::to_string(v);
            out += " " + m.response[i].str() + "\n";
        }
        out += "\n";
    }
    return out;
}

std::string message_base_bytes(const std::vector<UserMessage>& messages) {
    // Record 0 holds zeros, so the first message starts at kSize.
    std::string out(UserMessage::kSize, '\0');
    MessageImage image{};
    for (const UserMessage& m : messages) {
        // The image is reused, so it is cleared to keep one message's bytes out of the next
        // record.
        image.fill(0);
        encode(m, image);
        out.append(reinterpret_cast<const char*>(image.data()), image.size());
    }
    return out;
}

std::vector<UserMessage> messages_from_bytes(std::string_view bytes) {
    std::vector<UserMessage> out;
    MessageImage image{};
    // Starts past record 0 and requires a whole record to remain: two and a half records give one
    // message, and fewer than two give none.
    for (std::size_t at = UserMessage::kSize; at + UserMessage::kSize <= bytes.size();
         at += UserMessage::kSize) {
        for (std::size_t i = 0; i < UserMessage::kSize; ++i)
            image[i] = static_cast<std::uint8_t>(bytes[at + i]);
        decode(image, out.emplace_back());
    }
    return out;
}
