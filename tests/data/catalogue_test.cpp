/*
 * Checks the catalogue text format both ways: a first line with the number of entries, then three
 * lines for each, its name, limit and price. parse_catalogue returns entries or an error with its
 * line number, which describe_catalogue_error turns into a message under the file name it is
 * given. format_catalogue writes the form that parses back to the same entries, once long names
 * are cut.
 */
#include <gtest/gtest.h>

#include "data/catalogue.h"
#include "text/game_files.h"

namespace {

TEST(Catalogue, ReadsEntriesWithEitherLineEnd) {
    // The third text mixes both line ends and has none after its last number, which must still
    // count as a line.
    for (std::string_view text :
         {"2\r\n8088\r\n1\r\n500\r\n386SX\r\n16\r\n1200\r\n", "2\n8088\n1\n500\n386SX\n16\n1200\n",
          "2\n8088\r\n1\n500\r\n386SX\n16\n1200"}) {
        CatalogueParse p = parse_catalogue(text);
        ASSERT_TRUE(p.ok()) << text;
        std::vector<CatalogueEntry> want = {{"8088", 1, 500}, {"386SX", 16, 1200}};
        EXPECT_EQ(p.entries, want) << text;
    }
}

TEST(Catalogue, CutsLongNamesAndAcceptsLooseNumbers) {
    CatalogueParse p = parse_catalogue("1\r\nA name that is much too long\r\n  +007 \r\n-25\r\n");
    ASSERT_TRUE(p.ok());
    ASSERT_EQ(p.entries.size(), 1u);
    // Names are cut to 20 characters, and the space after "much" is the twentieth, so it stays:
    // the cut does not trim.
    EXPECT_EQ(p.entries[0].name, "A name that is much ");
    EXPECT_EQ(p.entries[0].limit, 7);
    EXPECT_EQ(p.entries[0].price, -25);
}

TEST(Catalogue, CountZeroAndTrailingLinesAreFine) {
    EXPECT_TRUE(parse_catalogue("0\r\n").ok());
    EXPECT_TRUE(parse_catalogue("0").entries.empty());
    // One entry uses up the first four lines; whatever follows them is ignored, not reported.
    CatalogueParse p = parse_catalogue("1\nX\n1\n2\n\n\nleft over\n");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.entries.size(), 1u);
}

TEST(Catalogue, FaultyTextsSayWhatAndWhere) {
    struct Case {
        std::string text;
        CatalogueError error;
        int line;
        std::string message;
    };
    const Case cases[] = {
        {"", CatalogueError::no_count, 1,
         "cputypes.dat is empty: the first line must hold the number of entries."},
        {"two\r\n", CatalogueError::bad_count, 1,
         "cputypes.dat, line 1: the number of entries \"two\" is not a number."},
        {"-1\r\n", CatalogueError::negative_count, 1,
         "cputypes.dat, line 1: the number of entries (-1) is below zero."},
        {"51\r\n", CatalogueError::too_many, 1,
         "cputypes.dat, line 1: the number of entries (51) is more than 50."},
        {"99999999999999999999\r\n", CatalogueError::bad_count, 1,
         "cputypes.dat, line 1: the number of entries \"99999999999999999999\" is not a "
         "number."},
        {"2\r\nA\r\n1\r\n2\r\nB\r\n3\r\n", CatalogueError::missing_lines, 7,
         "cputypes.dat ends after 1 complete entry, but its first line promises 2."},
        {"1\r\nA\r\n12x\r\n2\r\n", CatalogueError::bad_number, 3,
         "cputypes.dat, line 3: \"12x\" is not a whole number in range."},
        {"1\r\nA\r\n1\r\n2147483648\r\n", CatalogueError::bad_number, 4,
         "cputypes.dat, line 4: \"2147483648\" is not a whole number in range."},
        {"1\r\nA\r\n\r\n2\r\n", CatalogueError::bad_number, 3,
         "cputypes.dat, line 3: \"\" is not a whole number in range."},
        {"1\r\nA\r\n--5\r\n2\r\n", CatalogueError::bad_number, 3,
         "cputypes.dat, line 3: \"--5\" is not a whole number in range."},
        {"+-1\r\n", CatalogueError::bad_count, 1,
         "cputypes.dat, line 1: the number of entries \"+-1\" is not a number."},
    };
    for (const Case& c : cases) {
        CatalogueParse p = parse_catalogue(c.text);
        EXPECT_EQ(p.error, c.error) << c.text;
        EXPECT_EQ(p.line, c.line) << c.text;
        EXPECT_EQ(describe_catalogue_error(p, game_file::cpu_types), c.message) << c.text;
    }
}

TEST(Catalogue, EveryPrefixParsesOrFailsCleanly) {
    const std::string text = "3\r\n8088\r\n1\r\n500\r\n286\r\n4\r\n900\r\n486DX2\r\n64\r\n3000\r\n";
    for (std::size_t n = 0; n <= text.size(); ++n) {
        CatalogueParse p = parse_catalogue(std::string_view(text).substr(0, n));
        // A prefix may pass only with all three entries, which happens as soon as the last price
        // has a digit: "3" is already a valid price.
        if (p.ok()) {
            EXPECT_EQ(p.entries.size(), 3u) << n;
        } else {
            EXPECT_FALSE(describe_catalogue_error(p, game_file::software).empty()) << n;
        }
    }
}

TEST(Catalogue, FormatIsCanonicalAndReadsBack) {
    std::vector<CatalogueEntry> entries = {
        {"RBBS", 1, 0}, {"", 0, 0}, {"Twenty-one characters", -5, 2147483647}};
    std::string text = format_catalogue(entries);
    EXPECT_EQ(text,
              "3\r\nRBBS\r\n1\r\n0\r\n\r\n0\r\n0\r\nTwenty-one character\r\n-5\r\n"
              "2147483647\r\n");
    CatalogueParse p = parse_catalogue(text);
    ASSERT_TRUE(p.ok());
    // The name had 21 characters and was written with 20, so the original must be cut too before
    // the lists can match.
    entries[2].name = "Twenty-one character";
    EXPECT_EQ(p.entries, entries);
    EXPECT_EQ(format_catalogue({}), "0\r\n");
}

}  // namespace
