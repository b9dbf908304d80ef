#include "program_stream_demuxer.h"

#include <gtest/gtest.h>

#include <random>

#include "stream_bytes.h"

namespace {

using namespace tooltest;
using vantor::tool::ProgramStreamDemuxer;
using vantor::tool::VideoPayload;

struct Collected {
    Bytes payload;
    // (offset in payload, pts) for each piece that carried one.
    std::vector<std::pair<size_t, int64_t>> pts;
};

// Feeds `stream` in the pieces `cuts` gives (offsets where a new Feed starts),
// each piece copied into a buffer of its own so that a read past it shows up.
Collected Demux(const Bytes& stream, const std::vector<size_t>& cuts = {},
                vantor::tool::DemuxStatistics* stats = nullptr, int* videoId = nullptr) {
    Collected out;
    ProgramStreamDemuxer demuxer([&](const VideoPayload& piece) {
        if (piece.hasPts)
            out.pts.emplace_back(out.payload.size(), piece.pts);
        out.payload.insert(out.payload.end(), piece.data, piece.data + piece.size);
    });
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(stream.size());
    for (size_t end : ends) {
        Bytes piece(stream.begin() + static_cast<std::ptrdiff_t>(from),
                    stream.begin() + static_cast<std::ptrdiff_t>(end));
        demuxer.Feed(piece.data(), piece.size());
        from = end;
    }
    demuxer.Finish();
    if (stats)
        *stats = demuxer.Statistics();
    if (videoId)
        *videoId = demuxer.VideoStreamId();
    return out;
}

// An MPEG-2 program stream with everything a DVD-like file has: pack stuffing,
// system header, padding, both private streams, audio and a second video stream.
struct Mpeg2Program {
    Bytes first = VideoBytes(300, 1), second = VideoBytes(40, 2), third = VideoBytes(200, 3);
    Bytes stream = Cat({Mpeg2PackHeader(3), SystemHeader(), Mpeg2Pes(0xE0, first, 90000, 86400),
                        Packet(0xBE, Bytes(50, 0xFF)), Packet(0xBD, Bytes(20, 0x80)), Mpeg2Pes(0xC0, Bytes(30, 0x11)),
                        Mpeg2PackHeader(0), Mpeg2Pes(0xE0, second, -1, -1, 4), Packet(0xBF, Bytes(16, 0x00)),
                        Mpeg2Pes(0xE1, VideoBytes(60, 9), 1234), Mpeg2Pes(0xE0, third, 93600), StartCode(0xB9)});
    Bytes payload = Cat({first, second, third});
};

// An MPEG-1 system stream with every PES header form.
struct Mpeg1System {
    Bytes a = VideoBytes(100, 4), b = VideoBytes(80, 5), c = VideoBytes(60, 6), d = VideoBytes(10, 7);
    Bytes stream = Cat({Mpeg1PackHeader(), SystemHeader(), Mpeg1Pes(0xE0, a, 3600, 0, 2, true),
                        Mpeg1Pes(0xC0, Bytes(40, 0x22), 3600), Mpeg1PackHeader(), Mpeg1Pes(0xE0, b, 7200),
                        Mpeg1Pes(0xE0, c, -1, -1, 16), Packet(0xBE, Bytes(5, 0xFF)), Mpeg1Pes(0xE0, d, -1, -1, 0, true),
                        StartCode(0xB9)});
    Bytes payload = Cat({a, b, c, d});
};

TEST(ProgramStreamDemuxer, TakesTheFirstVideoStreamOfAnMpeg2ProgramStreamWithItsPts) {
    Mpeg2Program p;
    vantor::tool::DemuxStatistics stats;
    int id = 0;
    Collected got = Demux(p.stream, {}, &stats, &id);
    EXPECT_EQ(got.payload, p.payload);
    const std::vector<std::pair<size_t, int64_t>> pts = {{0, 90000}, {340, 93600}};
    EXPECT_EQ(got.pts, pts);
    EXPECT_EQ(id, 0xE0);
    EXPECT_EQ(stats.packs, 2u);
    EXPECT_EQ(stats.videoPackets, 3u);
    EXPECT_EQ(stats.skippedBytes, 0u);
    EXPECT_EQ(stats.malformedPackets, 0u);
    EXPECT_FALSE(stats.truncated);
}

TEST(ProgramStreamDemuxer, ReadsEveryMpeg1PesHeaderForm) {
    Mpeg1System s;
    vantor::tool::DemuxStatistics stats;
    Collected got = Demux(s.stream, {}, &stats);
    EXPECT_EQ(got.payload, s.payload);
    const std::vector<std::pair<size_t, int64_t>> pts = {{0, 3600}, {100, 7200}};
    EXPECT_EQ(got.pts, pts);
    EXPECT_EQ(stats.packs, 2u);
    EXPECT_EQ(stats.skippedBytes, 0u);
    EXPECT_EQ(stats.malformedPackets, 0u);
}

// The demuxer keeps state across Feed calls: every split point, and byte by
// byte, must give the same payload and times as one call.
TEST(ProgramStreamDemuxer, GivesTheSameResultWhereverTheInputIsCut) {
    for (const Bytes& stream : {Mpeg2Program().stream, Mpeg1System().stream}) {
        const Collected whole = Demux(stream);
        for (size_t cut = 1; cut < stream.size(); ++cut) {
            const Collected got = Demux(stream, {cut});
            ASSERT_EQ(got.payload, whole.payload) << "cut at " << cut;
            ASSERT_EQ(got.pts, whole.pts) << "cut at " << cut;
        }
        std::vector<size_t> everyByte;
        for (size_t i = 1; i < stream.size(); ++i)
            everyByte.push_back(i);
        const Collected bytewise = Demux(stream, everyByte);
        EXPECT_EQ(bytewise.payload, whole.payload);
        EXPECT_EQ(bytewise.pts, whole.pts);
    }
}

// Asked for whole packets, the pieces put together are the video packets of
// the first video stream exactly as they stand, wherever the input is cut.
TEST(ProgramStreamDemuxer, HandsOnWholeVideoPacketsWhenAsked) {
    Mpeg1System s;
    const Bytes packets = Cat({Mpeg1Pes(0xE0, s.a, 3600, 0, 2, true), Mpeg1Pes(0xE0, s.b, 7200),
                               Mpeg1Pes(0xE0, s.c, -1, -1, 16), Mpeg1Pes(0xE0, s.d, -1, -1, 0, true)});
    for (size_t cut = 0; cut < s.stream.size(); ++cut) {
        Bytes got;
        size_t headers = 0;
        ProgramStreamDemuxer demuxer(
            [&](const VideoPayload& piece) {
                headers += piece.packetHeader ? 1 : 0;
                got.insert(got.end(), piece.data, piece.data + piece.size);
            },
            true);
        demuxer.Feed(s.stream.data(), cut);
        demuxer.Feed(s.stream.data() + cut, s.stream.size() - cut);
        demuxer.Finish();
        ASSERT_EQ(got, packets) << "cut at " << cut;
        ASSERT_EQ(headers, 4u) << "cut at " << cut;
    }
}

TEST(ProgramStreamDemuxer, SkipsGarbageBetweenUnitsAndResynchronises) {
    const Bytes a = VideoBytes(64, 1), b = VideoBytes(64, 2), c = VideoBytes(64, 3);
    // Garbage with video-layer start codes and a broken pack header (first byte
    // neither MPEG-1 nor MPEG-2), which must not be taken for system units.
    const Bytes garbage1 = {0x12, 0x00, 0x00, 0x01, 0xB3, 0x44, 0x00, 0x00, 0x01, 0x00, 0x99};
    const Bytes garbage2 = Cat({StartCode(0xBA), {0xC0, 0x01}, Bytes(7, 0x00)});
    const Bytes stream = Cat({Mpeg2PackHeader(0), Mpeg2Pes(0xE0, a, 900), garbage1, Mpeg2PackHeader(1),
                              Mpeg2Pes(0xE0, b), garbage2, Mpeg1PackHeader(), Mpeg1Pes(0xE0, c, 1800)});
    vantor::tool::DemuxStatistics stats;
    const Collected got = Demux(stream, {}, &stats);
    EXPECT_EQ(got.payload, Cat({a, b, c}));
    EXPECT_EQ(got.pts.size(), 2u);
    EXPECT_EQ(stats.skippedBytes, garbage1.size() + garbage2.size());
    EXPECT_EQ(stats.packs, 3u);
    for (size_t cut = 1; cut < stream.size(); ++cut)
        ASSERT_EQ(Demux(stream, {cut}).payload, got.payload) << "cut at " << cut;
}

TEST(ProgramStreamDemuxer, DropsPacketsWhoseHeaderDoesNotParse) {
    const Bytes good = VideoBytes(32, 1), lost = VideoBytes(32, 2);
    // header_data_length runs past the packet; 17 stuffing bytes; the
    // forbidden PTS_DTS_flags '01'; an MPEG-1 header byte of no known form.
    const Bytes tooLong = Packet(0xE0, Cat({{0x81, 0x00, 0x40}, lost}));
    const Bytes stuffed = Packet(0xE0, Cat({Bytes(17, 0xFF), {0x0F}, lost}));
    const Bytes forbidden = Packet(0xE0, Cat({{0x81, 0x40, 0x05}, Bytes(5, 0x21), lost}));
    const Bytes unknownForm = Packet(0xE0, Cat({{0x55}, lost}));
    const Bytes stream =
        Cat({Mpeg2PackHeader(0), tooLong, Mpeg2Pes(0xE0, good), stuffed, forbidden, unknownForm, Mpeg1Pes(0xE0, good)});
    vantor::tool::DemuxStatistics stats;
    const Collected got = Demux(stream, {}, &stats);
    EXPECT_EQ(got.payload, Cat({good, good}));
    EXPECT_EQ(stats.malformedPackets, 4u);
}

TEST(ProgramStreamDemuxer, HandsOnWhatATruncatedPacketHas) {
    const Bytes a = VideoBytes(100, 1), b = VideoBytes(100, 2);
    const Bytes head = Cat({Mpeg2PackHeader(0), Mpeg2Pes(0xE0, a)});
    const Bytes last = Mpeg2Pes(0xE0, b, 4500);
    struct Case {
        size_t keep;  // bytes of `last` left
        size_t payloadFromLast;
    };
    // Inside the start code, the length, the PES header (14 bytes with PTS), the payload.
    for (Case c : {Case{2, 0}, Case{5, 0}, Case{10, 0}, Case{14, 0}, Case{15, 1}, Case{60, 46}}) {
        const Bytes stream = Cat({head, Bytes(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(c.keep))});
        vantor::tool::DemuxStatistics stats;
        const Collected got = Demux(stream, {stream.size() / 2}, &stats);
        EXPECT_EQ(got.payload, Cat({a, Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(c.payloadFromLast))}))
            << "keeping " << c.keep;
        EXPECT_TRUE(stats.truncated) << "keeping " << c.keep;
    }
    // A pack header cut short.
    const Bytes pack = Mpeg2PackHeader(0);
    const Bytes cutPack = Cat({head, Bytes(pack.begin(), pack.begin() + 9)});
    vantor::tool::DemuxStatistics stats;
    EXPECT_EQ(Demux(cutPack, {}, &stats).payload, a);
    EXPECT_TRUE(stats.truncated);
}

// Damaged files: random bytes with start codes sprinkled in must neither read
// outside the buffers (AddressSanitizer watches) nor hang, however cut.
TEST(ProgramStreamDemuxer, SurvivesRandomInput) {
    std::mt19937 random(7);
    const uint8_t codes[] = {0xBA, 0xBB, 0xBD, 0xBE, 0xBF, 0xC0, 0xE0, 0xE1, 0xB9, 0xB3};
    for (int round = 0; round < 300; ++round) {
        Bytes stream(1 + random() % 3000);
        for (uint8_t& b : stream)
            b = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
        for (int i = 0; i < 20; ++i) {
            const size_t at = random() % stream.size();
            const Bytes code = StartCode(codes[random() % sizeof codes]);
            for (size_t k = 0; k < code.size() && at + k < stream.size(); ++k)
                stream[at + k] = code[k];
        }
        std::vector<size_t> cuts;
        for (size_t at = random() % 50 + 1; at < stream.size(); at += random() % 300 + 1)
            cuts.push_back(at);
        const Collected whole = Demux(stream);
        ASSERT_EQ(Demux(stream, cuts).payload, whole.payload) << "round " << round;
        ASSERT_LE(whole.payload.size(), stream.size());
    }
}

}  // namespace
