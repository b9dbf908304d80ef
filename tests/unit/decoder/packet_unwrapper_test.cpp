// The packet unwrapper on hand-made packets: what reaches the stream is the
// video payload, in order, however the bytes are cut and whatever lies between.
#include "decoder/packet_unwrapper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using DIZARE::CMpeg1PacketUnwrapper;

// The length field counts what follows it, fields and payload but not the six bytes before: two
// field bytes and seven of payload give 9 in a packet of 15. It has 16 bits, so both together must
// stay within 65535.
Bytes Packet(uint8_t streamId, const Bytes& fields, const Bytes& payload) {
    const size_t length = fields.size() + payload.size();
    Bytes b = {0, 0, 1, streamId, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    b.insert(b.end(), fields.begin(), fields.end());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// The 33 bits are spread over five bytes with marker bits between: the middle 15 bits hold 2 and
// the low 15 hold 24464, so 2 * 32768 + 24464 = 90000.
const Bytes kPts90000 = {0x21, 0x00, 0x05, 0xBF, 0x21};  // PTS 90000
const Bytes kFirst = {0, 0, 1, 0xB3, 1, 2, 3};
const Bytes kSecond = {0, 0, 1, 0x00, 4, 5};
// Two video packets with an audio packet between them and a padding packet last. The first video
// packet has a stuffing byte and no times; only the second has a PTS.
const Bytes kStream = Join({Packet(0xE0, {0xFF, 0x0F}, kFirst), Packet(0xC0, {0x0F}, {9, 9, 9}),
                            Packet(0xE0, kPts90000, kSecond), Packet(0xBE, {0x0F}, {0xFF, 0xFF})});
const Bytes kPayload = Join({kFirst, kSecond});

// Feeds `bytes` in pieces of `piece` bytes; answers what reached the stream.
Bytes Unwrap(CMpeg1PacketUnwrapper& u, const Bytes& bytes, size_t piece) {
    Bytes out;
    const auto sink = [&out](const BYTE* p, uint32_t n) {
        out.insert(out.end(), p, p + n);
        return S_OK;
    };
    // `piece` must not be 0, or `at` would never advance.
    for (size_t at = 0; at < bytes.size(); at += piece) {
        const size_t n = std::min(piece, bytes.size() - at);
        EXPECT_EQ(u.Feed(bytes.data() + at, static_cast<uint32_t>(n), sink, nullptr), S_OK);
    }
    return out;
}

TEST(PacketUnwrapper, PassesTheVideoPayloadOnlyHoweverCut) {
    // The junk starts with a start code that opens no packet and ends in two zeros, which run into
    // the zeros of the next packet's start code; the search must drop exactly these seven bytes
    // and no more.
    const Bytes junk = {0x00, 0x00, 0x01, 0xB3, 0x12, 0x00, 0x00};
    struct Case {
        const char* name;
        Bytes bytes;
        // Only bytes outside well-formed packets count: twice 7 of junk, or 6 + 1 + 2 = 9 for the
        // packet with the broken header. Audio and padding packets are passed over without being
        // counted, hence 0 for the plain stream.
        uint64_t skipped;
    } cases[] = {
        {"packets", kStream, 0},
        {"junk before and between", Join({junk, Packet(0xE0, {0x0F}, kFirst), junk, Packet(0xE0, {0x0F}, kSecond)}),
         2 * junk.size()},
        {"a broken header", Join({Packet(0xE0, {0x4F}, {1, 2}), Packet(0xE0, {0x0F}, kPayload)}), 9},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t{1}, size_t{5}, c.bytes.size()}) {
            CMpeg1PacketUnwrapper u;
            EXPECT_EQ(Unwrap(u, c.bytes, piece), kPayload) << c.name << ", pieces of " << piece;
            EXPECT_EQ(u.SkippedBytes(), c.skipped) << c.name << ", pieces of " << piece;
            EXPECT_EQ(u.CarriedBytes(), 0u) << c.name << ", pieces of " << piece;
        }
    }
}

TEST(PacketUnwrapper, HoldsAnIncompletePacketUntilItEndsOrIsReset) {
    const Bytes packet = Packet(0xE0, {0x0F}, kFirst);
    CMpeg1PacketUnwrapper u;
    // The packet has 6 + 1 + 7 = 14 bytes. With 13 of them in, no payload leaves yet; the last
    // byte then releases all of it at once.
    EXPECT_TRUE(Unwrap(u, Bytes(packet.begin(), packet.end() - 1), packet.size()).empty());
    EXPECT_EQ(u.CarriedBytes(), packet.size() - 1);
    EXPECT_EQ(Unwrap(u, Bytes(packet.end() - 1, packet.end()), 1), kFirst);
    EXPECT_EQ(Unwrap(u, Bytes(packet.begin(), packet.begin() + 4), 4), Bytes{});
    // Without the reset, the four bytes held would be taken as the start of the packet fed next.
    u.Reset();
    EXPECT_EQ(u.CarriedBytes(), 0u);
    EXPECT_EQ(Unwrap(u, packet, packet.size()), kFirst);
}

TEST(PacketUnwrapper, ReportsTheFirstPtsAndStopsAtAFailingSink) {
    CMpeg1PacketUnwrapper u;
    std::optional<int64_t> pts;
    int calls = 0;
    // The sink is called for video payload only, so its second call is the second video packet,
    // after the audio packet has been passed over.
    const auto failSecond = [&calls](const BYTE*, uint32_t) { return ++calls == 2 ? E_OUTOFMEMORY : S_OK; };
    const Bytes three = Join({kStream, Packet(0xE0, {0x0F}, kFirst)});
    EXPECT_EQ(u.Feed(three.data(), static_cast<uint32_t>(three.size()), failSecond, &pts), E_OUTOFMEMORY);
    // The first video packet has no PTS, so the first one found belongs to the packet whose sink
    // call fails, and it is reported even so.
    EXPECT_EQ(pts, 90000);
    // The packet that failed is consumed; those after it are held and go on
    // with the next bytes.
    EXPECT_EQ(Unwrap(u, Packet(0xE0, {0x0F}, kSecond), 64), Join({kFirst, kSecond}));
    EXPECT_EQ(u.CarriedBytes(), 0u);
}

// A stream that ends inside a video packet still has the payload bytes that
// came; any other packet cut short gives nothing. Either way nothing stays held.
TEST(PacketUnwrapper, AtTheEndHandsOnWhatAPacketCutShortHas) {
    // The video packet has 6 + 5 + 6 = 17 bytes and its payload starts at 11, so the cuts below at
    // 15, 8 and 11 fall in the payload, in the header and just between them.
    const Bytes video = Packet(0xE0, kPts90000, kSecond), audio = Packet(0xC0, {0x0F}, {9, 9, 9});
    struct Case {
        const char* name;
        Bytes bytes;
        Bytes atEnd;
    };
    const Case cases[] = {
        {"video cut in its payload", Bytes(video.begin(), video.end() - 2), Bytes(kSecond.begin(), kSecond.end() - 2)},
        {"video cut in its header", Bytes(video.begin(), video.begin() + 8), {}},
        {"video cut after its header", Bytes(video.begin(), video.begin() + 11), {}},
        {"audio cut in its payload", Bytes(audio.begin(), audio.end() - 1), {}},
        {"nothing cut", video, {}},
    };
    for (const Case& c : cases) {
        CMpeg1PacketUnwrapper u;
        // What leaves during feeding is ignored here. The uncut packet has already given its
        // payload by then, so Finish must not hand it on again.
        Unwrap(u, c.bytes, 3);
        Bytes out;
        EXPECT_EQ(u.Finish([&out](const BYTE* p, uint32_t n) {
            out.insert(out.end(), p, p + n);
            return S_OK;
        }),
                  S_OK)
            << c.name;
        EXPECT_EQ(out, c.atEnd) << c.name;
        EXPECT_EQ(u.CarriedBytes(), 0u) << c.name;
    }
}

}  // namespace
