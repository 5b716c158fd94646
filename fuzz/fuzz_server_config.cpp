// The game server's config: any text is read or refused with a line number
// inside the text; what is read keeps every documented limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_session.h"
#include "text/board_identity.h"
#include "tools/server/server_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<ServerConfig> config = parse_server_config(text, &error);
    if (!config) {
        FUZZ_CHECK(!error.empty());
        if (error.rfind("line ", 0) == 0) {
            // One more than the number of newlines, so text without any is one line, and a final
            // newline allows for an empty last line: "a\nb\n" allows line numbers up to 3.
            const std::size_t lines =
                1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
            // The number starts after the five characters of "line ". A message with that prefix
            // but no number makes stoul throw, which also ends the run as a failure.
            FUZZ_CHECK(std::stoul(error.substr(5)) <= lines);
        }
        return 0;
    }
    FUZZ_CHECK(!config->boards.empty() && !config->games.empty());
    FUZZ_CHECK(config->port >= 0 && config->port <= 65535);
    for (const BoardConfig& b : config->boards) {
        FUZZ_CHECK(valid_board_tag(b.tag));
        FUZZ_CHECK(!b.secret.empty() && b.secret.size() <= kServerSecretMax);
        FUZZ_CHECK(secret_matches(b.secret, b.secret));
        FUZZ_CHECK(b.nodes >= 1 && b.nodes <= config->per_address);
        // Comparing addresses, not contents, also proves that tags are unique: if two boards
        // shared one, the lookup could return only one of them and the check would fail for the
        // other. Game codes are held to the same rule below.
        FUZZ_CHECK(config->board(b.tag) == &b);
        for (const AddressRange& r : b.from)
            FUZZ_CHECK(r.prefix >= 0 && r.prefix <= (r.v6 ? 128 : 32));
    }
    for (const GameConfig& g : config->games) {
        FUZZ_CHECK(!g.folder.empty() && g.folder.front() == '/');
        FUZZ_CHECK(g.nodes >= 1 && g.nodes <= kServerGameNodesMax);
        FUZZ_CHECK(config->game(g.code) == &g);
    }
    return 0;
}
