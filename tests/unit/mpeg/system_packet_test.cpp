// The packet header parser on hand-made packets: each optional field alone and
// together, and headers that are cut, overlong or not packets at all.
#include "mpeg/system_packet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using namespace vantor::mpeg;
using Bytes = std::vector<uint8_t>;

// A packet of stream 0xE0 whose packet_length covers `fields` and `payload`.
Bytes Packet(const Bytes& fields, const Bytes& payload, uint8_t streamId = 0xE0) {
    // packet_length counts what follows the first six bytes, and is stored high byte first. It has
    // 16 bits, so fields and payload together must stay below 65536 bytes.
    const size_t length = fields.size() + payload.size();
    Bytes b = {0, 0, 1, streamId, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    b.insert(b.end(), fields.begin(), fields.end());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// PTS 0x1_2345_6789 in the '0010' form, and DTS 0x0_0000_0003 after '0001'.
const Bytes kPts = {0x29, 0x8D, 0x15, 0xCF, 0x13};
// A time stamp is 33 bits split into 3, 15 and 15, each part followed by a marker bit of 1. 0x39
// is 0011 100 1: the prefix 0011 announces a DTS after the PTS, and 100 are the top bits of the
// PTS. The DTS ends in 0x07, which is 0000011 and a marker, hence 3.
const Bytes kPtsDts = {0x39, 0x8D, 0x15, 0xCF, 0x13, 0x11, 0x00, 0x01, 0x00, 0x07};
// Contains a start code of its own, 0xB3, which is no packet and must be left in the payload.
const Bytes kPayload = {0x00, 0x00, 0x01, 0xB3, 0x16};

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

TEST(SystemPacketHeader, ParsesEachFieldInTheStandardsOrder) {
    struct Case {
        const char* name;
        Bytes fields;
        uint8_t stuffing;
        bool hasStd;
        bool scale;
        uint16_t size;
        std::optional<int64_t> pts;
        std::optional<int64_t> dts;
    } cases[] = {
        {"no time stamps", {0x0F}, 0, false, false, 0, {}, {}},
        {"stuffing", {0xFF, 0xFF, 0xFF, 0x0F}, 3, false, false, 0, {}, {}},
        {"STD buffer", {0x60, 0x2E, 0x0F}, 0, true, true, 46, {}, {}},
        {"PTS", kPts, 0, false, false, 0, 0x123456789, {}},
        {"PTS and DTS", kPtsDts, 0, false, false, 0, 0x123456789, 3},
        {"everything", Join({{0xFF, 0xFF, 0x5F, 0xFF}, kPtsDts}), 2, true, false, 0x1FFF, 0x123456789, 3},
    };
    // The STD buffer field is the prefix 01, a scale bit and 13 bits of size. 0x60 0x2E gives
    // scale 1 and size 0x2E = 46, while 0x5F 0xFF gives scale 0 and the largest size, 0x1FFF.
    for (const Case& c : cases) {
        const Bytes packet = Packet(c.fields, kPayload);
        SystemPacketHeader h;
        ASSERT_EQ(ParseSystemPacketHeader(packet.data(), packet.size(), &h), PacketParse::kComplete) << c.name;
        EXPECT_EQ(h.stream_id, 0xE0) << c.name;
        EXPECT_EQ(h.packet_length, c.fields.size() + kPayload.size()) << c.name;
        EXPECT_EQ(h.stuffing_bytes, c.stuffing) << c.name;
        EXPECT_EQ(h.has_STD_buffer, c.hasStd) << c.name;
        EXPECT_EQ(h.STD_buffer_scale, c.scale) << c.name;
        EXPECT_EQ(h.STD_buffer_size, c.size) << c.name;
        EXPECT_EQ(h.presentation_time_stamp, c.pts) << c.name;
        EXPECT_EQ(h.decoding_time_stamp, c.dts) << c.name;
        EXPECT_EQ(h.payload_offset, 6 + c.fields.size()) << c.name;
        // Cutting the payload out of the packet checks its offset and its length together.
        EXPECT_EQ(Bytes(packet.begin() + h.payload_offset, packet.begin() + h.payload_offset + h.payload_length),
                  kPayload)
            << c.name;
    }
}

TEST(SystemPacketHeader, RefusesWhatItCannotReadWholly) {
    const Bytes good = Packet(kPtsDts, kPayload);
    auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); };
    Bytes longer = good;
    // The length goes from 15 to 16, so the low byte changes without a carry.
    longer[5] += 1;  // one byte more than the sample holds
    // Seventeen stuffing bytes, one more than the 16 that a packet may have.
    Bytes overlong = Packet(Join({Bytes(17, 0xFF), {0x0F}}), {});
    struct Case {
        const char* name;
        Bytes bytes;
        PacketParse result;
    } cases[] = {
        {"empty", {}, PacketParse::kHeaderCutShort},
        {"inside packet_length", cut(good, 5), PacketParse::kHeaderCutShort},
        {"inside the stuffing", cut(Packet({0xFF, 0xFF, 0x0F}, kPayload), 7), PacketParse::kHeaderCutShort},
        {"inside the DTS", cut(good, 14), PacketParse::kHeaderCutShort},
        {"length past the end", longer, PacketParse::kPayloadCutShort},
        {"payload cut", cut(good, good.size() - 1), PacketParse::kPayloadCutShort},
        {"header longer than the packet", Packet({0x23, 0x24}, {}), PacketParse::kMalformed},
        {"no fields at all", Packet({}, {}), PacketParse::kMalformed},
        {"more stuffing than allowed", overlong, PacketParse::kMalformed},
        {"reserved prefix", Packet({0x4F}, kPayload), PacketParse::kMalformed},
        {"DTS without its prefix", Packet(Join({{0x33, 0, 1, 0, 1}, {0x21, 0, 1, 0, 1}}), {}), PacketParse::kMalformed},
        {"video start code", {0, 0, 1, 0xB3, 0, 1, 0x0F}, PacketParse::kMalformed},
        {"no prefix", {0, 1, 1, 0xE0, 0, 1, 0x0F}, PacketParse::kMalformed},
        {"wrong prefix cut short", {0, 0, 2}, PacketParse::kMalformed},
    };
    // Cut short means that more bytes could still complete the packet; malformed means that none
    // could. So 00 00 02 is malformed although it is only three bytes long, and so is a PTS that
    // does not fit in a packet_length of 2.
    for (const Case& c : cases) {
        SystemPacketHeader h;
        const PacketParse result = ParseSystemPacketHeader(c.bytes.data(), c.bytes.size(), &h);
        EXPECT_EQ(result, c.result) << c.name;
    }
    SystemPacketHeader h;
    ASSERT_EQ(ParseSystemPacketHeader(longer.data(), longer.size(), &h), PacketParse::kPayloadCutShort);
    // The size comes from packet_length and not from the bytes at hand, so it is filled in even
    // when the payload is cut and tells how many bytes the whole packet needs.
    EXPECT_EQ(h.PacketSize(), longer.size() + 1);
    EXPECT_EQ(ParseSystemPacketHeader(nullptr, 0, &h), PacketParse::kHeaderCutShort);
}

// For stream 0xBF the payload begins right after packet_length, at byte 6. Its first byte, 0x00,
// must not be taken for a header field.
TEST(SystemPacketHeader, PrivateStream2HasNoHeaderFields) {
    const Bytes packet = Packet({}, kPayload, 0xBF);
    SystemPacketHeader h;
    ASSERT_EQ(ParseSystemPacketHeader(packet.data(), packet.size(), &h), PacketParse::kComplete);
    EXPECT_EQ(h.payload_offset, 6u);
    EXPECT_EQ(h.payload_length, kPayload.size());
}

// A sample of packets may begin inside one: the tail is payload and has no
// packet start code to be taken for one.
TEST(FirstVideoPacketPts, TakesTheFirstStampedVideoPacketThatBeginsInTheBytes) {
    const Bytes stamped = Packet(kPts, kPayload), unstamped = Packet({0x0F}, kPayload);
    // The tail holds 00 00 01 B8, a start code that belongs to the video data, so finding a prefix
    // is not enough to have found a packet.
    const Bytes audio = Packet(kPts, kPayload, 0xC0), tail = {0x16, 0x00, 0x00, 0x01, 0xB8, 0x00};
    // The six leading bytes and two of the five PTS bytes, so the packet is recognisable but its
    // time stamp cannot be read. A cut inside the payload, by contrast, still leaves the time
    // stamp usable.
    const Bytes cutHeader(stamped.begin(), stamped.begin() + 8);
    const std::optional<int64_t> pts = 0x123456789;
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<int64_t> pts;
    };
    const Case cases[] = {
        {"stamped", stamped, pts},
        {"after a tail and an unstamped packet", Join({tail, unstamped, stamped}), pts},
        {"after another stream's stamped packet", Join({audio, stamped}), pts},
        {"stamped packet cut inside its payload", Bytes(stamped.begin(), stamped.end() - 2), pts},
        {"none stamped", Join({tail, unstamped}), std::nullopt},
        {"header cut before the PTS", Join({unstamped, cutHeader}), std::nullopt},
        {"unstamped packet runs past the bytes", Bytes(unstamped.begin(), unstamped.end() - 1), std::nullopt},
        {"no packet", tail, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstVideoPacketPts(c.bytes.data(), c.bytes.size()), c.pts) << c.name;
}

}  // namespace
