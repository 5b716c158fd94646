// msgc: compiles the readable source of the users' message base into
// messages.dat, and turns a messages.dat back into that source.
//
//   msgc compile SOURCE.txt messages.dat
//   msgc decompile messages.dat SOURCE.txt
//
// The source is UTF-8; the message base holds code page 437. The format is
// described in data/message_source.h.
#include <cstdio>
#include <string>
#include <vector>

#include <cstring>
#include "data/message_source.h"
#include "platform/cp437.h"
#include "platform/file.h"

namespace {

int fail(const std::string& text) {
    std::fprintf(stderr, "msgc: %s\n", text.c_str());
    return 1;
}

int compile(const std::string& in, const std::string& out) {
    std::string utf8, source;
    if (int err = read_whole_file(in, utf8); err != 0)
        return fail("cannot read " + in + ": " + std::strerror(err));
    std::string why;
    if (!utf8_to_cp437(utf8, source, &why)) return fail(in + ": " + why);
    std::vector<UserMessage> messages;
    MessageSourceError error;
    if (!parse_message_source(source, messages, error))
        return fail(in + ":" + std::to_string(error.line) + ": " + error.text);
    if (messages.empty()) return fail(in + ": no messages");
    if (int err = replace_file(out, message_base_bytes(messages)); err != 0)
        return fail("cannot write " + out + ": " + std::strerror(err));
    return 0;
}

int decompile(const std::string& in, const std::string& out) {
    std::string bytes;
    if (int err = read_whole_file(in, bytes); err != 0)
        return fail("cannot read " + in + ": " + std::strerror(err));
    if (bytes.size() % UserMessage::kSize != 0)
        std::fprintf(
            stderr,
            "msgc: %s: size is not a multiple of %zu; the partial record at the end is left out\n",
            in.c_str(), UserMessage::kSize);
    std::string text = "#! Users' messages, written back from " + in + "\n" +
                       cp437_to_utf8(format_message_source(messages_from_bytes(bytes)));
    if (int err = replace_file(out, text); err != 0)
        return fail("cannot write " + out + ": " + std::strerror(err));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "compile") return compile(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "decompile") return decompile(argv[2], argv[3]);
    std::fprintf(stderr, "usage: msgc compile SOURCE OUT\n       msgc decompile DAT OUT\n");
    return 2;
}
