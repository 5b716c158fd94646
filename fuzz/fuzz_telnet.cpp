// The telnet input parser: what the caller's client sends, cut into pieces
// anywhere, decodes exactly as when it arrives whole; the answers are whole
// three-byte commands, each a WILL, WONT, DO or DONT; the data never grows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "comm/telnet_protocol.h"
#include "fuzz/support/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t step = 1 + data[0] % 16;
    data += 1;
    size -= 1;

    TelnetDecoder whole;
    std::vector<std::uint8_t> whole_data, whole_replies;
    whole.feed(data, size, whole_data, whole_replies);

    TelnetDecoder pieces;
    std::vector<std::uint8_t> piece_data, piece_replies;
    for (std::size_t at = 0; at < size; at += step) {
        const std::size_t n = size - at < step ? size - at : step;
        pieces.feed(data + at, n, piece_data, piece_replies);
    }
    FUZZ_CHECK(whole_data == piece_data);
    FUZZ_CHECK(whole_replies == piece_replies);
    FUZZ_CHECK(whole.in_command() == pieces.in_command());
    FUZZ_CHECK(whole_data.size() <= size);

    FUZZ_CHECK(whole_replies.size() % 3 == 0);
    for (std::size_t i = 0; i < whole_replies.size(); i += 3) {
        FUZZ_CHECK(whole_replies[i] == telnet::kIac);
        const std::uint8_t verb = whole_replies[i + 1];
        FUZZ_CHECK(verb == telnet::kWill || verb == telnet::kWont || verb == telnet::kDo ||
                   verb == telnet::kDont);
    }
    // Every Enter is one CR: no line feed is ever passed on as data.
    for (std::uint8_t b : whole_data) FUZZ_CHECK(b != '\n');

    // The data escaped for sending decodes again without a single command.
    std::vector<std::uint8_t> escaped, back, replies;
    telnet_escape(whole_data.data(), whole_data.size(), escaped);
    TelnetDecoder again;
    again.feed(escaped.data(), escaped.size(), back, replies);
    FUZZ_CHECK(back.size() <= whole_data.size());
    FUZZ_CHECK(replies.empty());
    return 0;
}
