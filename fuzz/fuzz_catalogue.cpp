// The catalogue reader: any text is refused with a fault the operator can be
// told about, or gives at most 50 entries with names of at most 20 bytes; the
// canonical text of those entries reads back as the same entries and formats
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/catalogue.h"
#include "fuzz/support/fuzz_session.h"
#include "text/game_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const CatalogueParse parse = parse_catalogue(text);
    if (!parse.ok()) {
        FUZZ_CHECK(parse.line >= 1);
        FUZZ_CHECK(!describe_catalogue_error(parse, game_file::cpu_types).empty());
        return 0;
    }
    FUZZ_CHECK(describe_catalogue_error(parse, game_file::cpu_types).empty());
    FUZZ_CHECK(parse.entries.size() <= static_cast<std::size_t>(kCatalogueCapacity));
    FUZZ_CHECK(static_cast<long long>(parse.entries.size()) == parse.declared_count);
    for (const CatalogueEntry& e : parse.entries) FUZZ_CHECK(e.name.size() <= kCatalogueNameLength);

    const std::string canonical = format_catalogue(parse.entries);
    const CatalogueParse again = parse_catalogue(canonical);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.entries == parse.entries);
    FUZZ_CHECK(format_catalogue(again.entries) == canonical);
    return 0;
}
