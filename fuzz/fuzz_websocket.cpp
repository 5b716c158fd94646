// The browser door's readers: WebSocket frames, HTTP heads and the score
// bulletin's JSON behind /scores. WebSocket: a client's bytes,
// cut into pieces anywhere, read exactly as when they arrive whole; nothing
// is read after a close or a failure; no event carries more than a frame's
// bound and a failure names a code the protocol has for it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/score_page.h"
#include "front/http.h"
#include "front/websocket.h"
#include "fuzz/support/fuzz_session.h"

namespace {

bool same(const std::vector<websocket::Event>& a, const std::vector<websocket::Event>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].payload != b[i].payload || a[i].code != b[i].code)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t step = 1 + data[0] % 32;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const websocket::Limits limits{64, 256};

    websocket::FrameReader whole(limits);
    std::vector<websocket::Event> whole_events;
    whole.feed(bytes, whole_events);

    websocket::FrameReader pieces(limits);
    std::vector<websocket::Event> piece_events;
    for (std::size_t at = 0; at < bytes.size(); at += step)
        pieces.feed(bytes.substr(at, step), piece_events);
    FUZZ_CHECK(same(whole_events, piece_events));
    FUZZ_CHECK(whole.finished() == pieces.finished());

    for (std::size_t i = 0; i < whole_events.size(); ++i) {
        const websocket::Event& e = whole_events[i];
        const bool last = i + 1 == whole_events.size();
        if (e.kind == websocket::Event::Kind::close || e.kind == websocket::Event::Kind::fail)
            FUZZ_CHECK(last && whole.finished());
        if (e.kind == websocket::Event::Kind::fail)
            FUZZ_CHECK(e.code == 1002 || e.code == 1007 || e.code == 1009);
        FUZZ_CHECK(e.payload.size() <= limits.max_frame);
    }

    // The same bytes as an HTTP head: complete only with a head inside the
    // bound, and a request line that names a path.
    http::Request request;
    std::size_t used = 0;
    if (http::parse_request_head(bytes, request, used) == http::HeadStatus::complete) {
        FUZZ_CHECK(used <= http::kMaxHead && used <= bytes.size());
        FUZZ_CHECK(!request.target.empty() && request.target[0] == '/');
        FUZZ_CHECK(request.headers.size() <= http::kMaxHeaders);
        FUZZ_CHECK(request.path().size() <= request.target.size());
    }

    // The same bytes as zepscore.json: whatever the texts hold, the page
    // has exactly the markup of the same board with every text empty.
    if (auto board = read_score_json(bytes)) {
        const auto tags = [](const std::string& page) {
            std::size_t n = 0;
            for (const char c : page) n += c == '<' || c == '>';
            return n;
        };
        const std::size_t with_texts = tags(score_page_html(*board));
        board->written.clear();
        for (ScoreBoardRow& row : board->rows) row.alias.clear(), row.bbs.clear();
        FUZZ_CHECK(with_texts == tags(score_page_html(*board)));
    }
    return 0;
}
