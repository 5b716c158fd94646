// The message base: any messages.dat image gives messages whose records,
// written back, are the image's bytes exactly (record 0 and a trailing partial
// record aside); any message source is refused at a line or gives messages
// whose formatted source reads back as the same messages.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/message_source.h"
#include "fuzz/support/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // As a messages.dat image. Short inputs are stretched over record 0 and
    // two records so the fuzzer reaches the record bytes at all.
    std::string image(bytes);
    if (image.size() < 3 * UserMessage::kSize) {
        std::string stretched;
        while (stretched.size() < 3 * UserMessage::kSize)
            stretched += image.empty() ? std::string(1, '\0') : image;
        image = stretched.substr(0, 3 * UserMessage::kSize);
    }
    const std::vector<UserMessage> messages = messages_from_bytes(image);
    const std::size_t whole = image.size() / UserMessage::kSize;
    FUZZ_CHECK(messages.size() == whole - 1);
    const std::string written = message_base_bytes(messages);
    FUZZ_CHECK(written.size() == whole * UserMessage::kSize);
    FUZZ_CHECK(written.compare(0, UserMessage::kSize, std::string(UserMessage::kSize, '\0')) == 0);
    FUZZ_CHECK(written.compare(UserMessage::kSize, std::string::npos, image, UserMessage::kSize,
                               (whole - 1) * UserMessage::kSize) == 0);

    // As a message source.
    std::vector<UserMessage> parsed;
    MessageSourceError error;
    if (parse_message_source(bytes, parsed, error)) {
        const std::string source = format_message_source(parsed);
        std::vector<UserMessage> again;
        MessageSourceError again_error;
        FUZZ_CHECK(parse_message_source(source, again, again_error));
        FUZZ_CHECK(again.size() == parsed.size());
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            FUZZ_CHECK(again[i].from.str() == parsed[i].from.str());
            FUZZ_CHECK(again[i].subject.str() == parsed[i].subject.str());
            FUZZ_CHECK(again[i].effect == parsed[i].effect);
            FUZZ_CHECK(again[i].money_amount == parsed[i].money_amount);
            FUZZ_CHECK(again[i].subscribers_amount == parsed[i].subscribers_amount);
            for (std::size_t r = 0; r < 4; ++r)
                FUZZ_CHECK(again[i].response[r].str() == parsed[i].response[r].str());
            for (std::size_t t = 0; t < 15; ++t)
                FUZZ_CHECK(again[i].text[t].str() == parsed[i].text[t].str());
        }
        FUZZ_CHECK(format_message_source(again) == source);
    } else {
        FUZZ_CHECK(error.line >= 1);
        FUZZ_CHECK(!error.text.empty());
    }
    return 0;
}
