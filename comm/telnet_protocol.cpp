#include "comm/telnet_protocol.h"

#include <cstring>

using namespace telnet;

void TelnetDecoder::reset() {
    state_ = State::data;
    verb_ = 0;
    after_cr_ = false;
    our_answer_.fill(0);
    their_answer_.fill(0);
}

void TelnetDecoder::data_byte(std::uint8_t byte, std::vector<std::uint8_t>& data) {
    // Clients end a line with CR LF, CR NUL or a bare CR (and raw clients
    // with a lone LF); the game wants exactly one CR for each Enter. Only a
    // CR takes the byte after it: two lone LFs are two Enters.
    if (after_cr_) {
        after_cr_ = false;
        if (byte == '\n' || byte == 0) return;
    }
    if (byte == '\r' || byte == '\n') {
        data.push_back('\r');
        after_cr_ = byte == '\r';
        return;
    }
    data.push_back(byte);
}

void TelnetDecoder::answer(std::uint8_t verb, std::uint8_t option,
                           std::vector<std::uint8_t>& replies) {
    std::uint8_t reply = 0;
    std::uint8_t* last = nullptr;
    switch (verb) {
        case kDo:
            reply = (option == kOptEcho || option == kOptBinary || option == kOptSuppressGoAhead)
                        ? kWill
                        : kWont;
            last = &our_answer_[option];
            break;
        case kDont:
            reply = kWont;
            last = &our_answer_[option];
            break;
        case kWill:
            reply = (option == kOptBinary || option == kOptSuppressGoAhead) ? kDo : kDont;
            last = &their_answer_[option];
            break;
        case kWont:
            reply = kDont;
            last = &their_answer_[option];
            break;
        default:
            return;
    }
    if (*last == reply) return;
    *last = reply;
    replies.push_back(kIac);
    replies.push_back(reply);
    replies.push_back(option);
}

void TelnetDecoder::feed(const std::uint8_t* bytes, std::size_t count,
                         std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& replies) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        switch (state_) {
            case State::data:
                if (b == kIac) {
                    state_ = State::iac;
                } else {
                    data_byte(b, data);
                }
                break;
            case State::iac:
                if (b == kIac) {
                    data_byte(kIac, data);
                    state_ = State::data;
                } else if (b >= kWill) {  // WILL, WONT, DO, DONT take an option byte
                    verb_ = b;
                    state_ = State::option;
                } else if (b == kSb) {
                    state_ = State::sub;
                } else {
                    state_ = State::data;  // a two-byte command: nothing to do
                }
                break;
            case State::option:
                answer(verb_, b, replies);
                state_ = State::data;
                break;
            case State::sub:
                if (b == kIac) state_ = State::sub_iac;
                break;
            case State::sub_iac:
                if (b == kSe) {
                    state_ = State::data;
                } else if (b == kIac) {
                    // An escaped 255 inside the sub-negotiation's parameters.
                    state_ = State::sub;
                } else {
                    // A peer that forgot IAC SE: the sub-negotiation ends
                    // here and this byte starts the next command.
                    state_ = State::iac;
                    --i;
                }
                break;
        }
    }
}

std::size_t telnet_escape(const std::uint8_t* bytes, std::size_t count,
                          std::vector<std::uint8_t>& out) {
    const std::size_t before = out.size();
    // The runs between two IAC bytes are copied whole; each IAC goes twice.
    const std::uint8_t* end = bytes + count;
    while (bytes < end) {
        const auto* iac = static_cast<const std::uint8_t*>(
            std::memchr(bytes, kIac, static_cast<std::size_t>(end - bytes)));
        const std::uint8_t* stop = iac ? iac + 1 : end;
        out.insert(out.end(), bytes, stop);
        if (iac) out.push_back(kIac);
        bytes = stop;
    }
    return out.size() - before;
}
