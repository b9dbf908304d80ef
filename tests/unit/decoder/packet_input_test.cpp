// MPEG-1 packet input: the video packets of a real system stream, fed as a
// splitter of that type would, give the pictures that their payload gives
// through the elementary-stream path, whatever the packets' cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/decoder_harness.h"
#include "mpeg/system_packet.h"
#include "support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test::DecoderHarness;

constexpr int kWidth = 352, kHeight = 288;

// The video packets of an MPEG-1 system stream, each whole, in stream order:
// packs (12 bytes in MPEG-1) and system headers are passed over.
std::vector<Bytes> VideoPackets(const Bytes& stream) {
    std::vector<Bytes> packets;
    size_t at = 0;
    while (at + 6 <= stream.size()) {
        if (stream[at] != 0 || stream[at + 1] != 0 || stream[at + 2] != 1)
            return {};  // the walk lost its way: the test says so
        const uint8_t code = stream[at + 3];
        if (code == 0xB9)
            break;
        const size_t length = (size_t{stream[at + 4]} << 8) | stream[at + 5];
        const size_t size = code == 0xBA ? 12 : 6 + length;
        if (at + size > stream.size())
            return {};
        if (code >= 0xE0 && code <= 0xEF)
            packets.emplace_back(stream.begin() + at, stream.begin() + at + size);
        at += size;
    }
    return packets;
}

// The same packet with neither PTS nor DTS, nor stuffing nor STD buffer.
Bytes WithoutTimes(const Bytes& packet) {
    vantor::mpeg::SystemPacketHeader h;
    EXPECT_EQ(vantor::mpeg::ParseSystemPacketHeader(packet.data(), packet.size(), &h),
              vantor::mpeg::PacketParse::kComplete);
    const size_t length = 1 + h.payload_length;
    Bytes out = {0, 0, 1, packet[3], static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x0F};
    out.insert(out.end(), packet.begin() + h.payload_offset, packet.end());
    return out;
}

Bytes Payloads(const std::vector<Bytes>& packets) {
    Bytes es;
    for (const Bytes& p : packets) {
        vantor::mpeg::SystemPacketHeader h;
        vantor::mpeg::ParseSystemPacketHeader(p.data(), p.size(), &h);
        es.insert(es.end(), p.begin() + h.payload_offset, p.end());
    }
    return es;
}

bool ConnectPackets(DecoderHarness& h, const Bytes& es) {
    h.input.reset(test::InputTypeFor(es));
    (*h.input)->subtype = MEDIASUBTYPE_MPEG1Packet;
    return h.decoder->CheckInputType(h.input->get()) == S_OK &&
           h.decoder->SetMediaType(PINDIR_INPUT, h.input->get()) == S_OK && h.ConnectOutput(MEDIASUBTYPE_YV12, true);
}

// Samples of `perSample` whole packets each, or (perSample 0) the packets'
// bytes cut as `cut` says.
void FeedPackets(DecoderHarness& h, const std::vector<Bytes>& packets, size_t perSample, const test::Cut& cut) {
    if (perSample == 0) {
        Bytes all;
        for (const Bytes& p : packets)
            all.insert(all.end(), p.begin(), p.end());
        h.FeedStream(all, cut);
        return;
    }
    for (size_t i = 0; i < packets.size(); i += perSample) {
        Bytes sample;
        for (size_t j = i; j < packets.size() && j < i + perSample; ++j)
            sample.insert(sample.end(), packets[j].begin(), packets[j].end());
        const HRESULT hr = h.Feed(sample.data(), sample.size());
        ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr << " at packet " << std::dec << i;
    }
}

TEST(Mpeg1PacketInput, PicturesEqualThoseOfThePayloadHoweverThePacketsAreCut) {
    const Bytes stream = test::ReadFile(test::TestDataPath("mpeg1_352x288.mpg"));
    ASSERT_FALSE(stream.empty()) << "missing mpeg1_352x288.mpg";
    const std::vector<Bytes> timed = VideoPackets(stream);
    ASSERT_GT(timed.size(), 10u);
    std::vector<Bytes> untimed;
    for (const Bytes& p : timed)
        untimed.push_back(WithoutTimes(p));
    const Bytes es = Payloads(timed);

    DecoderHarness payload;
    ASSERT_TRUE(payload.Connect(es, MEDIASUBTYPE_YV12));
    payload.FeedStream(es, test::Cut{1u << 30});
    payload.EndOfStream();
    const size_t frames =
        test::ReadFile(test::TestDataPath("mpeg1_352x288.mpg.yuv")).size() / (size_t(kWidth) * kHeight * 3 / 2);
    ASSERT_EQ(payload.delivered.size(), frames);

    struct Case {
        const char* name;
        const std::vector<Bytes>* packets;
        size_t perSample;
        test::Cut cut;
    } cases[] = {
        {"one packet a sample", &timed, 1, {}},
        {"three packets a sample", &timed, 3, {}},
        {"split across samples", &timed, 0, test::Cut{0, 5, 3000}},
        {"7 bytes a sample", &timed, 0, test::Cut{7}},
        {"without times, one packet a sample", &untimed, 1, {}},
        {"without times, split across samples", &untimed, 0, test::Cut{0, 9, 5000}},
    };
    for (const Case& c : cases) {
        DecoderHarness h;
        ASSERT_TRUE(ConnectPackets(h, es)) << c.name;
        FeedPackets(h, *c.packets, c.perSample, c.cut);
        h.EndOfStream();
        ASSERT_EQ(h.delivered.size(), payload.delivered.size()) << c.name;
        for (size_t i = 0; i < h.delivered.size(); ++i)
            ASSERT_EQ(h.delivered[i].bytes, payload.delivered[i].bytes) << c.name << ": picture " << i;
    }
}

// A stream that ends inside a video packet (a file cut short) decodes what
// the packet's payload holds, as the payload cut at the same byte does.
TEST(Mpeg1PacketInput, AStreamEndingInsideAPacketDecodesWhatItHas) {
    const Bytes stream = test::ReadFile(test::TestDataPath("mpeg1_352x288.mpg"));
    ASSERT_FALSE(stream.empty()) << "missing mpeg1_352x288.mpg";
    std::vector<Bytes> packets = VideoPackets(stream);
    ASSERT_GT(packets.size(), 10u);
    Bytes& last = packets.back();
    last.resize(last.size() / 2);
    vantor::mpeg::SystemPacketHeader h;
    ASSERT_EQ(vantor::mpeg::ParseSystemPacketHeader(last.data(), last.size(), &h),
              vantor::mpeg::PacketParse::kPayloadCutShort);
    Bytes es = Payloads({packets.begin(), packets.end() - 1});
    es.insert(es.end(), last.begin() + h.payload_offset, last.end());

    DecoderHarness payload;
    ASSERT_TRUE(payload.Connect(es, MEDIASUBTYPE_YV12));
    payload.FeedStream(es, test::Cut{1u << 30});
    payload.EndOfStream();
    DecoderHarness cut;
    ASSERT_TRUE(ConnectPackets(cut, es));
    FeedPackets(cut, packets, 1, {});
    cut.EndOfStream();
    ASSERT_EQ(cut.delivered.size(), payload.delivered.size());
    for (size_t i = 0; i < cut.delivered.size(); ++i)
        ASSERT_EQ(cut.delivered[i].bytes, payload.delivered[i].bytes) << "picture " << i;
}

}  // namespace
