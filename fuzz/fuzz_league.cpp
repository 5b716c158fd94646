// The league's readers of files from the network and of league.cfg: any
// input is refused or read; a standings file that is read writes back to
// exactly the same bytes (one spelling per file), so nothing in it was
// skipped or guessed; a league.cfg that is read writes back to a file that
// reads the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_session.h"
#include "league/config.h"
#include "league/standings_file.h"

namespace {

constexpr std::string_view kKey = "leaguekey-123456";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // As it arrives: the signature decides first.
    const LeagueReadResult as_sent = read_league_file(input, kKey);
    FUZZ_CHECK(as_sent.file.has_value() == as_sent.refusal.empty());
    if (as_sent.file) FUZZ_CHECK(write_league_file(*as_sent.file, kKey) == input);

    // As the body of a file signed with the key, so the parser itself is
    // reached by every input.
    const LeagueReadResult body = parse_league_body(input);
    FUZZ_CHECK(body.file.has_value() == body.refusal.empty());
    if (body.file) FUZZ_CHECK(league_file_body(*body.file) == input);

    std::string error;
    if (auto config = parse_league_config(input, &error)) {
        const std::string text = format_league_config(*config);
        auto again = parse_league_config(text, &error);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(format_league_config(*again) == text);
    }
    return 0;
}
