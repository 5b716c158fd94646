/*
 * Checks the server's side of WebSocket: the handshake answer, the reading of client frames and
 * the writing of server frames. Helpers build masked client frames byte by byte, FrameReader turns
 * them into events, and lines() flattens the events into short strings that can be compared as
 * lists. A reader carries message state, partial frames and its finished mark from one feed to the
 * next, so each case starts with a new one. Broken input shows up as a fail event with the close
 * code to answer with, after any events that came before it.
 */
#include "front/websocket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using websocket::Event;
using websocket::FrameReader;
using websocket::Opcode;
using Kind = Event::Kind;

// A client's frame: first byte as given (FIN, reserved bits, opcode), the
// payload masked with a fixed key unless `masked` is false.
std::string client_frame(std::uint8_t first, std::string_view payload, bool masked = true) {
    std::string out;
    out += static_cast<char>(first);
    const std::uint8_t mask_bit = masked ? 0x80 : 0;
    const std::uint64_t n = payload.size();
    // The length takes the shortest form that fits: under 126 in the second byte, up to 65535 as
    // 126 and two bytes, beyond that as 127 and eight bytes, high byte first. A masked payload of
    // 200 bytes therefore starts FE 00 C8 after the first byte.
    if (n < 126) {
        out += static_cast<char>(mask_bit | n);
    } else if (n <= 0xFFFF) {
        out += static_cast<char>(mask_bit | 126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    } else {
        out += static_cast<char>(mask_bit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
    }
    const char key[4] = {'\x37', '\xfa', '\x21', '\x3d'};
    if (masked) out.append(key, 4);
    // The four key bytes repeat along the payload. XOR with the same key restores the text, so the
    // reader needs nothing beyond the key in the frame.
    for (std::size_t i = 0; i < payload.size(); ++i)
        out += masked ? static_cast<char>(payload[i] ^ key[i & 3]) : payload[i];
    return out;
}

// The code goes in high byte first, as 1000 becomes 03 E8, and the reason follows with no
// separator.
std::string close_payload(std::uint16_t code, std::string_view reason = {}) {
    std::string p;
    p += static_cast<char>(code >> 8);
    p += static_cast<char>(code & 0xFF);
    p += reason;
    return p;
}

// The events as one line each: "data:hello", "ping:x", "close:1000", "fail:1002".
std::vector<std::string> lines(const std::vector<Event>& events) {
    // A pong's payload and a close's reason are left out, so the tables do not check them.
    std::vector<std::string> out;
    for (const Event& e : events) {
        switch (e.kind) {
            case Kind::data:
                out.push_back("data:" + e.payload);
                break;
            case Kind::ping:
                out.push_back("ping:" + e.payload);
                break;
            case Kind::pong:
                out.push_back("pong");
                break;
            case Kind::close:
                out.push_back("close:" + std::to_string(e.code));
                break;
            case Kind::fail:
                out.push_back("fail:" + std::to_string(e.code));
                break;
        }
    }
    return out;
}

std::vector<std::string> read_all(const std::string& bytes, websocket::Limits limits = {}) {
    FrameReader reader(limits);
    std::vector<Event> events;
    reader.feed(bytes, events);
    return lines(events);
}

TEST(WebSocketHandshake, AcceptKeyOfTheProtocolsOwnExampleAndRefusedKeys) {
    // A refused key gives an empty string. The bad ones are empty, lack padding, have trailing
    // bytes, set the unused low bits of the last digit (R for Q), contain a character outside
    // base64, or decode to more than 16 bytes.
    EXPECT_EQ(websocket::accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    for (const char* bad :
         {"", "dGhlIHNhbXBsZSBub25jZQ", "dGhlIHNhbXBsZSBub25jZQ=x",
          "dGhlIHNhbXBsZSBub25jZR==", "dGhlIHNhbXBsZSBub25j!Q==", "dGhlIHNhbXBsZSBub25jZQ==dGhl"})
        EXPECT_EQ(websocket::accept_key(bad), "") << bad;
}

struct FrameCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> events;
};

TEST(WebSocketFrames, ClientFramesGiveTheirEventsOrTheCloseCodeTheyBreak) {
    // Longer than 125 bytes, so client_frame has to use the 16-bit length form.
    const std::string big(200, 'b');
    std::string huge_length = "\x82\xff";
    // The explicit count of 8 keeps the NULs. No key or payload follows, so the refusal has to
    // come from the length alone.
    huge_length += std::string("\x80\0\0\0\0\0\0\x01", 8);
    // In the first byte, 0x80 marks the last fragment and the low four bits are the opcode. So
    // 0x01, 0x89, 0x80 is an open text message, a whole ping and the closing continuation.
    // Fragments come out one by one, not joined, yet UTF-8 is checked across them: C3 may end a
    // fragment but not the message. Broken framing gives 1002 and bad text 1007; an empty close
    // reads as 1005, which is refused when actually sent.
    const std::vector<FrameCase> cases = {
        {"masked text", client_frame(0x81, "hello"), {"data:hello"}},
        {"masked binary, 16-bit length", client_frame(0x82, big), {"data:" + big}},
        {"unmasked from a client", client_frame(0x81, "hello", false), {"fail:1002"}},
        {"fragments with a ping between",
         client_frame(0x01, "Hel") + client_frame(0x89, "x") + client_frame(0x80, "lo"),
         {"data:Hel", "ping:x", "data:lo"}},
        {"a character split over two fragments",
         client_frame(0x01, "\xc3") + client_frame(0x80, "\xa9"),
         {"data:\xc3", "data:\xa9"}},
        {"a text ending inside a character", client_frame(0x81, "ab\xc3"), {"fail:1007"}},
        {"text that is not UTF-8", client_frame(0x81, "\xff"), {"fail:1007"}},
        {"an encoded surrogate", client_frame(0x81, "\xed\xa0\x80"), {"fail:1007"}},
        {"binary may hold any byte",
         client_frame(0x82, std::string("\xff\x00", 2)),
         {std::string("data:\xff\x00", 7)}},
        {"pong", client_frame(0x8a, "p"), {"pong"}},
        {"reserved bit set", client_frame(0xc1, "hi"), {"fail:1002"}},
        {"unknown opcode", client_frame(0x83, "hi"), {"fail:1002"}},
        {"continuation with no message", client_frame(0x80, "hi"), {"fail:1002"}},
        {"a new message inside a fragmented one",
         client_frame(0x01, "a") + client_frame(0x81, "b"),
         {"data:a", "fail:1002"}},
        {"a fragmented control frame", client_frame(0x09, "x"), {"fail:1002"}},
        {"a control frame over 125 bytes",
         client_frame(0x89, std::string(126, 'p')),
         {"fail:1002"}},
        {"a 64-bit length with the top bit set", huge_length, {"fail:1002"}},
        {"close with a code", client_frame(0x88, close_payload(1000, "bye")), {"close:1000"}},
        {"close with an application's code",
         client_frame(0x88, close_payload(4000)),
         {"close:4000"}},
        {"close with no code", client_frame(0x88, ""), {"close:1005"}},
        {"close of one byte", client_frame(0x88, "\x03"), {"fail:1002"}},
        {"close with a code no peer may send",
         client_frame(0x88, close_payload(1005)),
         {"fail:1002"}},
        {"close with a code below the range",
         client_frame(0x88, close_payload(999)),
         {"fail:1002"}},
        {"close whose reason is not UTF-8",
         client_frame(0x88, close_payload(1000, "\xc3")),
         {"fail:1007"}},
        {"nothing after a close is read",
         client_frame(0x88, "") + client_frame(0x81, "late"),
         {"close:1005"}},
        {"nothing after a failure is read",
         client_frame(0x81, "x", false) + client_frame(0x81, "late"),
         {"fail:1002"}},
    };
    for (const FrameCase& c : cases) EXPECT_EQ(read_all(c.bytes), c.events) << c.what;
}

TEST(WebSocketFrames, FramesAndMessagesAreBounded) {
    // The first number bounds one frame's payload, the second a whole message.
    const websocket::Limits limits{16, 40};
    // A frame over its bound is refused from its length alone: no payload
    // needs to arrive.
    std::string head = client_frame(0x82, std::string(17, 'x')).substr(0, 6);
    // Six bytes are just the two-byte header and the four-byte key, with no payload behind them.
    EXPECT_EQ(read_all(head, limits), std::vector<std::string>{"fail:1009"});
    EXPECT_EQ(read_all(client_frame(0x82, std::string(16, 'x')), limits),
              std::vector<std::string>{"data:" + std::string(16, 'x')});
    // Fragments of one message count together; control frames between them
    // do not, and a new message starts from nothing.
    const std::string part(15, 'm');
    std::string ok = client_frame(0x02, part) + client_frame(0x89, "p") + client_frame(0x00, part) +
                     client_frame(0x80, "mmmmmmmmmm") + client_frame(0x82, part);
    // The fragments add up to 15 + 15 + 10 = 40, exactly the bound, and the ping's byte is not
    // counted. The five events are three fragments, the ping and the next message.
    EXPECT_EQ(read_all(ok, limits).size(), 5u);
    const std::string over =
        client_frame(0x02, part) + client_frame(0x00, part) + client_frame(0x80, "mmmmmmmmmmm");
    // One byte more makes 41. Only the last event is compared, since fragments within the bound
    // may already have been delivered.
    EXPECT_EQ(read_all(over, limits).back(), "fail:1009");
}

TEST(WebSocketFrames, BytesSplitAnywhereGiveTheSameEvents) {
    // Mixes an open text message, a ping inside it, a continuation with a 16-bit length, an empty
    // frame and a close, so the cuts fall in headers, lengths, keys and payloads alike.
    const std::string stream = client_frame(0x01, "h\xc3\xa9") + client_frame(0x89, "ping") +
                               client_frame(0x80, std::string(300, 'z')) + client_frame(0x82, "") +
                               client_frame(0x88, close_payload(1001));
    const std::vector<std::string> whole = read_all(stream);
    ASSERT_EQ(whole.back(), "close:1001");
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        FrameReader reader;
        std::vector<Event> events;
        reader.feed(std::string_view(stream).substr(0, cut), events);
        reader.feed(std::string_view(stream).substr(cut), events);
        // Equal lists also mean that a cut inside a payload must not turn one data event into two.
        EXPECT_EQ(lines(events), whole) << "cut at " << cut;
        EXPECT_TRUE(reader.finished());
    }
}

TEST(WebSocketFrames, ServerFramesAreUnmaskedAndFinal) {
    EXPECT_EQ(websocket::frame(Opcode::binary, "hi"), std::string("\x82\x02hi"));
    const std::string mid = websocket::frame(Opcode::text, std::string(300, 'a'));
    // 300 is 0x012C, written after 7E (126) with the mask bit clear; four header bytes and the
    // payload make the 304 below.
    EXPECT_EQ(mid.substr(0, 4), std::string("\x81\x7e\x01\x2c"));
    EXPECT_EQ(mid.size(), 304u);
    const std::string large = websocket::frame(Opcode::binary, std::string(70000, 'a'));
    // 70000 is 0x011170, so the eight length bytes end in 01 11 70. The count of 10 keeps the NULs
    // in the expected string.
    EXPECT_EQ(large.substr(0, 10), std::string("\x82\x7f\0\0\0\0\0\x01\x11\x70", 10));
    // The length 9 covers two bytes of code, 1009 being 03 F1, and seven of reason. The same two
    // bytes leave 123 for the longest reason.
    EXPECT_EQ(websocket::close_frame(1009, "too big"), std::string("\x88\x09\x03\xf1too big"));
    // A reason is cut to what a control frame can carry.
    EXPECT_EQ(websocket::close_frame(1000, std::string(200, 'r')).size(), 2u + 125u);
}

}  // namespace
