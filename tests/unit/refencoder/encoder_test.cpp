// The picture loop and its boundaries: what Configure accepts and derives, the
// coding order and groups, the frame store, the end of the input at every
// frame count, and the answers to missing frames, small buffers and memory
// that runs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "bit_reader.h"
#include "codec/allocation.h"
#include "platform/sdk.h"
#include "refenc_harness.h"

namespace refenc_test {
namespace {

// Drives CMPEG12RefEncoder in two ways. Some tests call Configure, StoreFrame and EncodePicture by
// hand to catch single answers; others let Drive or DriveGenerated run a whole input and inspect
// the coded pictures that come back, with their type, display number, temporal reference and
// bytes. The order behind both is the same: configure, store frames in display order, then code
// pictures, which come out in coding order because a B picture needs its later anchor first. The
// assertions here tie the encoder's own error numbers to the Windows HRESULT values, so a mismatch
// stops the build.
static_assert(REFENC_E_POINTER == static_cast<int32_t>(E_POINTER));
static_assert(REFENC_E_INVALIDARG == static_cast<int32_t>(E_INVALIDARG));
static_assert(REFENC_E_OUTOFMEMORY == static_cast<int32_t>(E_OUTOFMEMORY));

TEST(RefEncoderConfigure, RefusesWhatTheStreamCannotCarry) {
    // One change applied to settings that are otherwise valid. The lambdas capture nothing, so
    // they convert to the plain function pointer.
    struct Case {
        const char* what;
        void (*change)(UMC::MPEG2EncoderParams&);
        CodecStatus expected;
    };
    // Each limit is approached with the other rules satisfied, so a refusal has one cause. N must
    // be a multiple of M: 15 % 4 leaves 3, 12 % 4 leaves 0, and the cases for large M set N to the
    // same value. Width 4096 is paired with height 16 for the same reason. The highest bit rate is
    // 262143 units of 400 bit/s. Constrained parameters allow 396 macroblocks per picture and 9900
    // per second: 352 x 288 is 22 x 18 = 396, which fits at 25 pictures per second but not at
    // 29.97, and 720 wide gives 45 x 18 = 810.
    const Case cases[] = {
        {"as set", [](UMC::MPEG2EncoderParams&) {}, CODEC_OK},
        {"N 0", [](UMC::MPEG2EncoderParams& p) { p.gopLength = 0; }, CODEC_ERR_INVALID_PARAMS},
        {"M 0", [](UMC::MPEG2EncoderParams& p) { p.refDistance = 0; }, CODEC_ERR_INVALID_PARAMS},
        {"N 15, M 4", [](UMC::MPEG2EncoderParams& p) { p.gopLength = 15, p.refDistance = 4; },
         CODEC_ERR_INVALID_PARAMS},
        {"N 12, M 4", [](UMC::MPEG2EncoderParams& p) { p.gopLength = 12, p.refDistance = 4; }, CODEC_OK},
        {"M 21", [](UMC::MPEG2EncoderParams& p) { p.gopLength = 21, p.refDistance = 21; }, CODEC_OK},
        {"M 22", [](UMC::MPEG2EncoderParams& p) { p.gopLength = 22, p.refDistance = 22; }, CODEC_ERR_INVALID_PARAMS},
        {"M 41", [](UMC::MPEG2EncoderParams& p) { p.gopLength = 41, p.refDistance = 41; }, CODEC_ERR_INVALID_PARAMS},
        {"M 42", [](UMC::MPEG2EncoderParams& p) { p.gopLength = 42, p.refDistance = 42; }, CODEC_ERR_INVALID_PARAMS},
        {"width 0", [](UMC::MPEG2EncoderParams& p) { p.width = 0; }, CODEC_ERR_INVALID_PARAMS},
        {"width -16", [](UMC::MPEG2EncoderParams& p) { p.width = -16; }, CODEC_ERR_INVALID_PARAMS},
        {"height -288", [](UMC::MPEG2EncoderParams& p) { p.height = -288; }, CODEC_ERR_INVALID_PARAMS},
        {"width 4096", [](UMC::MPEG2EncoderParams& p) { p.width = 4096, p.height = 16; }, CODEC_ERR_INVALID_PARAMS},
        {"width 4095", [](UMC::MPEG2EncoderParams& p) { p.width = 4095, p.height = 16; }, CODEC_OK},
        {"height 4096", [](UMC::MPEG2EncoderParams& p) { p.width = 16, p.height = 4096; }, CODEC_ERR_INVALID_PARAMS},
        // 175 macroblock rows is as far as slice_start_code numbers them.
        {"height 2801", [](UMC::MPEG2EncoderParams& p) { p.width = 16, p.height = 2801; }, CODEC_ERR_INVALID_PARAMS},
        {"height 2800", [](UMC::MPEG2EncoderParams& p) { p.width = 16, p.height = 2800; }, CODEC_OK},
        {"bit rate 31", [](UMC::MPEG2EncoderParams& p) { p.bitRate = 31; }, CODEC_ERR_INVALID_PARAMS},
        {"bit rate 32", [](UMC::MPEG2EncoderParams& p) { p.bitRate = 32; }, CODEC_OK},
        {"bit rate 0", [](UMC::MPEG2EncoderParams& p) { p.bitRate = 0; }, CODEC_ERR_INVALID_PARAMS},
        {"bit rate 104857200", [](UMC::MPEG2EncoderParams& p) { p.bitRate = 104857200; }, CODEC_OK},
        {"bit rate 104857201", [](UMC::MPEG2EncoderParams& p) { p.bitRate = 104857201; }, CODEC_ERR_INVALID_PARAMS},
        {"4:2:2", [](UMC::MPEG2EncoderParams& p) { p.chromaFormat = 6; }, CODEC_ERR_INVALID_PARAMS},
        {"constrained at 25", [](UMC::MPEG2EncoderParams& p) { p.constrainedParameters = 1; }, CODEC_OK},
        {"constrained at 29.97", [](UMC::MPEG2EncoderParams& p) { p.constrainedParameters = 1, p.frameRate = 29.97; },
         CODEC_ERR_INVALID_PARAMS},
        {"constrained 720 wide", [](UMC::MPEG2EncoderParams& p) { p.constrainedParameters = 1, p.width = 720; },
         CODEC_ERR_INVALID_PARAMS},
    };
    for (const Case& c : cases) {
        // Settings and encoder are new for every case, so neither a change nor a refusal carries
        // over to the next one.
        UMC::MPEG2EncoderParams params = Mpeg1Params(352, 288);
        c.change(params);
        CMPEG12RefEncoder encoder;
        EXPECT_EQ(encoder.Configure(&params), c.expected) << c.what;
        // A refused Configure must also leave the encoder uninitialised, not only return an error.
        EXPECT_EQ(encoder.IsInitialised(), c.expected == CODEC_OK) << c.what;
    }
    CMPEG12RefEncoder encoder;
    EXPECT_EQ(encoder.Configure(nullptr), CODEC_ERR_NULL_POINTER);
}

TEST(RefEncoderConfigure, DerivesPictureRateSizesAndSearchRanges) {
    // The rate asked for, the code it must map to, and the rate that this code stands for.
    struct RateCase {
        double rate;
        int code;
        double exact;
    };
    // A rate close to a table entry takes that entry, as 59.95 does with 60000/1001. The fallback
    // is 30, not the nearest entry: 29.0 lies closer to 29.97 than to 30 and 12.5 is far from
    // both, yet each gives code 5.
    for (const RateCase& c :
         {RateCase{29.97, 4, 30000.0 / 1001.0}, RateCase{29.0, 5, 30.0}, RateCase{23.976, 1, 24000.0 / 1001.0},
          RateCase{25.0, 3, 25.0}, RateCase{59.95, 7, 60000.0 / 1001.0}, RateCase{12.5, 5, 30.0}}) {
        CMPEG12RefEncoder encoder;
        const UMC::MPEG2EncoderParams params = Mpeg1Params(352, 240, 1152000, c.rate);
        ASSERT_EQ(encoder.Configure(&params), CODEC_OK);
        EXPECT_EQ(encoder.GetSequence().frameRateCode, c.code) << c.rate;
        // This compares doubles for exact equality, so the encoder has to hold the quotient
        // itself, such as 30000.0 / 1001.0, and not the rounded 29.97 it was given.
        EXPECT_EQ(encoder.GetSequence().frameRate, c.exact) << c.rate;
    }
    CMPEG12RefEncoder encoder;
    UMC::MPEG2EncoderParams params = Mpeg1Params(352, 240);
    ASSERT_EQ(encoder.Configure(&params), CODEC_OK);
    // 352 / 16 = 22 and 240 / 16 = 15 divide evenly. Below, 360 / 16 = 22.5 rounds up to 23
    // macroblocks, so the coded width becomes 23 * 16 = 368 and the chroma width half of that. The
    // same encoder is configured again, so the derived sizes must be replaced.
    EXPECT_EQ(encoder.GetSequence().mbWidth, 22);
    EXPECT_EQ(encoder.GetSequence().mbHeight, 15);
    params.width = 360;
    ASSERT_EQ(encoder.Configure(&params), CODEC_OK);
    EXPECT_EQ(encoder.GetSequence().mbWidth, 23);
    EXPECT_EQ(encoder.GetSequence().width, 368);
    EXPECT_EQ(encoder.GetSequence().chromaWidth, 184);

    // M = 3: P pictures f_code 2 within +-11; the B picture next to its past
    // anchor searches forward +-3 and backward +-7, the other the reverse.
    params.width = 352;
    ASSERT_EQ(encoder.Configure(&params), CODEC_OK);
    const MotionRangeEntry* t = encoder.MotionRanges();
    // Entry 0 is for P pictures and has no backward half; entry e from 1 to M - 1 is for the B
    // picture e frames after its past anchor. With vectors in half samples, f_code 1 reaches from
    // -8 to 7.5 samples, so ranges 3 and 7 fit it while 11 needs f_code 2.
    const MotionRangeEntry expected[3] = {
        {2, 2, 11, 11, 0, 0, 0, 0}, {1, 1, 3, 3, 1, 1, 7, 7}, {1, 1, 7, 7, 1, 1, 3, 3}};
    for (int e = 0; e < 3; ++e)
        EXPECT_EQ(0, std::memcmp(&t[e], &expected[e], sizeof(MotionRangeEntry))) << "entry " << e;
    // Every distance up to 20 has rows, all with ranges that their f_code holds.
    params.gopLength = params.refDistance = 21;
    ASSERT_EQ(encoder.Configure(&params), CODEC_OK);
    // Entry 0 is left out because it belongs to P pictures. Only the B picture right after its
    // past anchor has the short range forward; from e = 2 on the short range is the backward one,
    // whatever the distance.
    for (int e = 1; e < 21; ++e) {
        const MotionRangeEntry& r = encoder.MotionRanges()[e];
        EXPECT_EQ(r.forwardFCodeH, 1);
        EXPECT_EQ(r.backwardFCodeH, 1);
        EXPECT_EQ(r.forwardRangeH, e == 1 ? 3 : 7);
        EXPECT_EQ(r.backwardRangeH, e == 1 ? 7 : 3);
    }
}

TEST(RefEncoderPictureLoop, CodingOrderAndGroups) {
    // N = 12, M = 3: I0 P3 B1 B2 P6 B4 B5 P9 B7 B8 I12 B10 B11 P15 ...; the
    // first group holds 10 pictures and is closed, later ones 12, open, with
    // the I picture at temporal reference M - 1.
    const UMC::MPEG2EncoderParams params = Mpeg1Params(64, 48);
    DriveOptions o;
    // More frames than the 25 pictures compared below, and no sequence end, so the order checked
    // is that of a running stream and not the one at the end of the input.
    o.frames = 36;
    o.endSequence = false;
    o.keepReconstruction = false;
    const Encoded e = DriveGenerated(params, o);
    ASSERT_EQ(e.status, CODEC_OK);
    const int order[] = {0, 3, 1, 2, 6, 4, 5, 9, 7, 8, 12, 10, 11, 15, 13, 14, 18, 16, 17, 21, 19, 20, 24, 22, 23};
    const char* types = "IPBBPBBPBBIBBPBBPBBPBBIBB";
    for (size_t i = 0; i < std::size(order); ++i) {
        EXPECT_EQ(e.pictures[i].displayNumber, order[i]) << i;
        // The leading space shifts the positions so that find gives 1 for I, 2 for P and 3 for B,
        // the numbers used in the type field.
        EXPECT_EQ(e.pictures[i].type, std::string(" IPB").find(types[i])) << i;
    }
    // Temporal references count from the first frame of the group in display order. Frames 0 to 9
    // fill the first group, so frame 12 gets 12 - 10 = 2 although it is the first picture coded in
    // its group.
    EXPECT_EQ(e.pictures[10].temporalReference, 2);  // I12 in the group from 10
    EXPECT_EQ(e.pictures[11].temporalReference, 0);  // B10
    // Position of the group's first picture in coding order, the group's first frame in display
    // order, and the expected closed_gop bit.
    struct Group {
        size_t picture;
        uint32_t frame;
        uint32_t closed;
    };
    // The later groups are open because their first B pictures, such as B10 and B11, also refer to
    // P9, which belongs to the group before.
    for (const Group& g : {Group{0, 0, 1}, Group{10, 10, 0}, Group{22, 22, 0}}) {
        const Bytes& bytes = e.pictures[g.picture].bytes;
        const auto codes = StartCodes(bytes);
        size_t at = 0;
        // Start codes come as pairs of byte offset and code value. The group header does not have
        // to be the first one, since a sequence header can precede it, so the loop looks for 0xB8.
        while (codes[at].second != 0xB8)
            ++at;
        // The start code itself takes four bytes; the 25-bit time code follows it, then closed_gop
        // and broken_link.
        BitReader r(bytes, codes[at].first + 4);
        const uint32_t timeCode = r.Read(25);
        // The low six bits of the time code count pictures within the second. The time code names
        // the first displayed frame of the group, so the group that starts with I12 carries 10 and
        // not 12.
        EXPECT_EQ(timeCode & 63, g.frame % 25);  // pictures, at 25 frames per second
        EXPECT_EQ(r.Read(1), g.closed);          // closed_gop
        EXPECT_EQ(r.Read(1), 0u);                // broken_link
    }
}

TEST(RefEncoderPictureLoop, DistanceOneIsAllAnchors) {
    const UMC::MPEG2EncoderParams params = Mpeg1Params(32, 32, 1152000, 25.0, 6, 1);
    DriveOptions o;
    o.frames = 13;
    o.keepReconstruction = false;
    const Encoded e = DriveGenerated(params, o);
    ASSERT_EQ(e.status, CODEC_OK);
    for (size_t i = 0; i < e.pictures.size(); ++i) {
        EXPECT_EQ(e.pictures[i].displayNumber, static_cast<int>(i));
        EXPECT_EQ(e.pictures[i].type, i % 6 == 0 ? 1 : 2) << i;
    }
}

// Every frame count, every structure: each frame coded exactly once, temporal
// references unique within a group, and the stream decodes to the frames.
TEST(RefEncoderPictureLoop, EveryFrameIsCodedOnceWhereverTheInputEnds) {
    struct Structure {
        int N, M;
    };
    for (const Structure s :
         {Structure{12, 3}, Structure{6, 2}, Structure{15, 5}, Structure{4, 1}, Structure{12, 4}, Structure{3, 3}}) {
        // The upper bound goes past two whole groups, 2 * 12 + 3 + 1 = 28 frames for N = 12, M =
        // 3, so the input ends at every position within a group and between two anchors.
        for (int frames = 1; frames <= 2 * s.N + s.M + 1; ++frames) {
            SCOPED_TRACE(::testing::Message() << "N " << s.N << " M " << s.M << " frames " << frames);
            const UMC::MPEG2EncoderParams params = Mpeg1Params(48, 32, 1152000, 25.0, s.N, s.M);
            DriveOptions o;
            o.frames = frames;
            const Encoded e = DriveGenerated(params, o);
            ASSERT_EQ(e.status, CODEC_OK);
            ASSERT_EQ(e.pictures.size(), static_cast<size_t>(frames));
            std::set<int> shown;
            std::map<int, std::set<int>> references;  // group start -> temporal references
            int groupStart = 0;
            for (const CodedPicture& p : e.pictures) {
                // insert reports false in second when the number was there already, which is how a
                // frame coded twice shows up.
                EXPECT_TRUE(shown.insert(p.displayNumber).second) << "frame " << p.displayNumber << " twice";
                if (p.type == 1)
                    groupStart = p.displayNumber - p.temporalReference;
                EXPECT_EQ(p.displayNumber - groupStart, p.temporalReference);
                EXPECT_TRUE(references[groupStart].insert(p.temporalReference).second);
            }
            // Together with the picture count and the absence of duplicates, the highest number
            // shows that no frame was passed over.
            EXPECT_EQ(*shown.rbegin(), frames - 1);
            const Decoded d = DecodeWithLibavcodec(Packets(e));
            // The streamed text is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(d.messages.empty()) << d.messages.front();
            ASSERT_EQ(d.pictures.size(), static_cast<size_t>(frames));
            const std::vector<Picture> recon = ReconstructionsInDisplayOrder(e);
            for (int i = 0; i < frames; ++i) {
                ErrorSum sum;
                sum.Add(recon[static_cast<size_t>(i)], d.pictures[static_cast<size_t>(i)]);
                // The comparison is by PSNR and not sample by sample, because the standard does
                // not fix one exact inverse DCT and the decoder may round differently from the
                // encoder. A wrong reference or vector would fall far below 40 dB.
                EXPECT_GT(sum.Psnr(), 40.0) << "frame " << i;
            }
        }
    }
}

TEST(RefEncoderPictureLoop, LastAnchorOfTheInputCanBeAnIntraPicture) {
    // N = 12, M = 3 and 11 or 12 frames: the frame that ends the input falls
    // where the next group's I picture belongs, and becomes it.
    for (int frames : {11, 12}) {
        // The first ten pictures code frames 0 to 9, so index 10 is the next anchor. It would be
        // frame 12, but the input stops earlier and the last frame takes its place: frame 10 with
        // temporal reference 0, or frame 11 with reference 1. In the second case frame 10 is still
        // left and follows as a B picture.
        const UMC::MPEG2EncoderParams params = Mpeg1Params(48, 32);
        DriveOptions o;
        o.frames = frames;
        o.keepReconstruction = false;
        const Encoded e = DriveGenerated(params, o);
        ASSERT_EQ(e.status, CODEC_OK);
        ASSERT_EQ(e.pictures.size(), static_cast<size_t>(frames));
        EXPECT_EQ(e.pictures[10].type, 1);
        EXPECT_EQ(e.pictures[10].displayNumber, frames - 1);
        EXPECT_EQ(e.pictures[10].temporalReference, frames - 11);
        if (frames == 12) {
            EXPECT_EQ(e.pictures[11].type, 3);
            EXPECT_EQ(e.pictures[11].displayNumber, 10);
        }
    }
}

TEST(RefEncoderPictureLoop, EndOfStreamAnswersAndSequenceEnd) {
    const UMC::MPEG2EncoderParams params = Mpeg1Params(32, 32);
    CMPEG12RefEncoder encoder;
    DriveOptions o;
    o.frames = 5;
    // The encoder is created here and passed in, so that its state after the end of the input can
    // be questioned below.
    const Encoded e = Drive(encoder, params, o, [](int i) { return MakeFrame(32, 32, i); });
    ASSERT_EQ(e.status, CODEC_OK);
    const Bytes& last = e.pictures.back().bytes;
    ASSERT_GE(last.size(), 4u);
    // The sequence end code is appended to the bytes of the last picture and does not form an
    // entry of its own.
    EXPECT_EQ(Bytes(last.end() - 4, last.end()), (Bytes{0x00, 0x00, 0x01, 0xB7}));
    EXPECT_EQ(encoder.PicturesRemaining(), 0);
    Bytes buffer(4096);
    UMC::MediaData out;
    out.SetBufferPointer(buffer.data(), buffer.size());
    // Asking again after the last picture is answered as a lack of input, and nothing is written.
    EXPECT_EQ(encoder.EncodePicture(&out), CODEC_ERR_NEED_MORE_DATA);
    EXPECT_EQ(out.GetDataSize(), 0u);
    // Three bytes of room are too few for the end code; the output stays as it was.
    out.SetBufferPointer(buffer.data(), 3);
    EXPECT_EQ(encoder.EncodeSequenceEnd(&out), REFENC_ERR_OUTPUT_TOO_SMALL);
    EXPECT_EQ(out.GetDataSize(), 0u);
    // Limits below what is stored are refused.
    EXPECT_EQ(encoder.SetFrameLimit(4), CODEC_ERR_INVALID_PARAMS);
    EXPECT_EQ(encoder.SetFrameLimit(0), CODEC_ERR_INVALID_PARAMS);
}

TEST(RefEncoderPictureLoop, StillPicturesAndTheRefinementsTieRule) {
    // Identical flat frames: P macroblocks need no motion compensation (zero
    // error: type 0, zero vector). In B pictures equal forward, backward and
    // interpolated errors choose forward, with the refinement's vector: every
    // half-sample position ties, and the first (lowest v, then u) wins, so
    // (-1, -1) half samples wherever the picture edge leaves that position.
    const UMC::MPEG2EncoderParams params = Mpeg1Params(64, 48);
    CMPEG12RefEncoder encoder;
    ASSERT_EQ(encoder.Configure(&params), CODEC_OK);
    Picture flat = MakeFrame(64, 48, 0);
    for (int p = 0; p < 3; ++p)
        std::fill(flat.plane(p).begin(), flat.plane(p).end(), 90);
    Bytes buffer(CMPEG12RefEncoder::MaxPictureBytes(64, 48));
    // Frames are stored one at a time and a picture is coded as soon as its frames are there. n =
    // 1 gives I0; n = 2 and 3 only store, because the next picture in coding order is P3; n = 4, 5
    // and 6 then give P3, B1 and B2.
    for (int n = 1; n <= 6; ++n) {
        InputFrame frame(flat);
        ASSERT_EQ(encoder.FrameStore().StoreFrame(frame.get()), CODEC_OK);
        if (n != 1 && n <= 3)
            continue;
        UMC::MediaData out;
        out.SetBufferPointer(buffer.data(), buffer.size());
        ASSERT_EQ(encoder.EncodePicture(&out), CODEC_OK);
        const int type = encoder.LastPicture().type;
        for (int i = 0; i < encoder.GetSequence().mbCount; ++i) {
            const MacroblockInfo& mb = encoder.Macroblocks()[i];
            // 64 x 48 is 4 x 3 macroblocks, numbered row by row.
            const int column = i % 4, row = i / 4;
            if (type == 2) {
                // Masking out the forward flag leaves zero only if neither intra nor coded blocks
                // are flagged. The forward type is allowed because the first and last macroblock
                // of a slice may not be skipped.
                EXPECT_EQ(mb.type & ~MB_FORWARD, 0) << i;  // coded only at row ends, as forward
                EXPECT_EQ(mb.forward[0] | mb.forward[1], 0) << i;
            } else if (type == 3) {
                EXPECT_EQ(mb.type, MB_FORWARD) << i;
                // Vectors are in half samples. Column 0 cannot point left of the picture and row 0
                // cannot point above it, so there the first position tried has a 0 in that
                // component: macroblock 0 gets (0, 0), macroblock 1 gets (-1, 0), macroblock 5
                // gets (-1, -1).
                EXPECT_EQ(mb.forward[0], column == 0 ? 0 : -1) << i;
                EXPECT_EQ(mb.forward[1], row == 0 ? 0 : -1) << i;
            }
        }
    }
}

TEST(RefEncoderFrameStore, AnswersAndLayout) {
    CMPEG12RefEncoder encoder;
    UMC::MPEG2EncoderParams params = Mpeg1Params(360, 20);  // 368 x 32 inside
    ASSERT_EQ(encoder.Configure(&params), CODEC_OK);
    CMPEG12RefEncoderFrameStore& store = encoder.FrameStore();
    // M + 1 slots with M = 3: an anchor must wait in the store together with the frames that
    // precede it in display order.
    EXPECT_EQ(store.SlotCount(), 4);
    EXPECT_EQ(store.StoreFrame(nullptr), REFENC_E_POINTER);

    UMC::VideoData packed;  // one plane
    packed.Init(360, 20, UMC::YUY2);
    Bytes bytes(packed.GetFrameSize());
    packed.SetBufferPointer(bytes.data(), bytes.size());
    EXPECT_EQ(store.StoreFrame(&packed), CODEC_ERR_FAILED);
    UMC::VideoData empty;  // planes without data
    empty.Init(360, 20, UMC::YUV420);
    EXPECT_EQ(store.StoreFrame(&empty), CODEC_ERR_NULL_POINTER);
    // Refused frames take neither a slot nor a frame number, so the first frame accepted below is
    // number 0.
    EXPECT_EQ(store.StoredCount(), 0);

    const Picture source = MakeFrame(360, 20, 3);
    for (int i = 0; i < 4; ++i) {
        InputFrame frame(source);
        EXPECT_EQ(store.StoreFrame(frame.get()), CODEC_OK);
    }
    InputFrame fifth(source);
    EXPECT_EQ(store.StoreFrame(fifth.get()), REFENC_E_INVALIDARG);  // M + 1 slots, all taken

    // The planes are fetched at the padded size, 368 x 32 and 184 x 16, with rows following each
    // other without a gap. Buffers of the source size would be too small.
    Bytes y(368 * 32), u(184 * 16), v(184 * 16);
    PlaneSet planes;
    planes.plane[0] = y.data(), planes.plane[1] = u.data(), planes.plane[2] = v.data();
    EXPECT_EQ(store.FetchFrame(0, nullptr), REFENC_E_POINTER);
    EXPECT_EQ(store.FetchFrame(-1, &planes), REFENC_E_INVALIDARG);
    EXPECT_EQ(store.FetchFrame(7, &planes), REFENC_E_INVALIDARG);
    // Fetching a frame also releases its slot, so each frame can be fetched once; the second try
    // is answered like a number that was never stored.
    EXPECT_EQ(store.FetchFrame(2, &planes), CODEC_OK);
    EXPECT_EQ(store.FetchFrame(2, &planes), REFENC_E_INVALIDARG);  // gone
    EXPECT_EQ(store.FreeSlotCount(), 1);
    // The frame inside; past its right and bottom edges its last column and row repeat.
    for (int row = 0; row < 32; ++row) {
        for (int x = 0; x < 368; ++x) {
            // Clamping the coordinates gives the expected source sample: position (365, 25) in the
            // padding must equal (359, 19), the last corner of the source.
            const int sx = std::min(x, 359), sy = std::min(row, 19);
            ASSERT_EQ(y[static_cast<size_t>(row) * 368 + x], source.y[static_cast<size_t>(sy) * 360 + sx])
                << x << "," << row;
        }
    }
    // Chroma follows the same rule at half size: a 180 x 10 source inside 184 x 16, so column 179
    // and row 9 repeat.
    for (int row = 0; row < 16; ++row)
        for (int x = 0; x < 184; ++x)
            ASSERT_EQ(v[static_cast<size_t>(row) * 184 + x],
                      source.v[static_cast<size_t>(std::min(row, 9)) * 180 + std::min(x, 179)]);
}

TEST(RefEncoderPictureLoop, FailuresLeaveTheSequenceWhereItWas) {
    const UMC::MPEG2EncoderParams params = Mpeg1Params(32, 32);
    CMPEG12RefEncoder encoder;
    Bytes buffer(CMPEG12RefEncoder::MaxPictureBytes(32, 32));
    UMC::MediaData out;
    out.SetBufferPointer(buffer.data(), buffer.size());
    EXPECT_EQ(encoder.EncodePicture(nullptr), CODEC_ERR_NULL_POINTER);
    EXPECT_EQ(encoder.EncodePicture(&out), CODEC_ERR_FAILED);  // not configured
    UMC::MediaData none;
    // An output without a buffer is refused as a bad argument even though the encoder is not
    // configured, so arguments are checked before state.
    EXPECT_EQ(encoder.EncodePicture(&none), CODEC_ERR_INVALID_PARAMS);
    ASSERT_EQ(encoder.Configure(&params), CODEC_OK);
    EXPECT_EQ(encoder.EncodePicture(&out), CODEC_ERR_FAILED);  // frame 0 not stored
    // A missing frame does not advance the sequence: the picture count stays 0 and the same
    // picture can be asked for again once its frame is stored.
    EXPECT_EQ(encoder.PicturesCoded(), 0);
    InputFrame frame(MakeFrame(32, 32, 0));
    ASSERT_EQ(encoder.FrameStore().StoreFrame(frame.get()), CODEC_OK);
    out.SetBufferPointer(buffer.data(), buffer.size());
    ASSERT_EQ(encoder.EncodePicture(&out), CODEC_OK);
    ASSERT_GE(out.GetDataSize(), 4u);
    // The sequence header still comes first, so the failed attempts above did not use it up.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{0, 0, 1, 0xB3}));  // the sequence starts
    EXPECT_EQ(out.GetFrameType(), UMC::I_PICTURE);
    double start, end;
    out.GetTime(start, end);
    EXPECT_EQ(start, -1.0);
    EXPECT_EQ(end, -1.0);
}

TEST(RefEncoderPictureLoop, PictureThatDoesNotFitIsAnError) {
    const UMC::MPEG2EncoderParams params = Mpeg1Params(64, 64);
    CMPEG12RefEncoder encoder;
    ASSERT_EQ(encoder.Configure(&params), CODEC_OK);
    // Four frames are enough for the first two pictures in coding order, I0 and P3; both attempts
    // below need their frame to be present.
    for (int i = 0; i < 4; ++i) {
        InputFrame frame(MakeFrame(64, 64, i));
        ASSERT_EQ(encoder.FrameStore().StoreFrame(frame.get()), CODEC_OK);
    }
    // The encoder is told of 100 bytes only. The 16 after them hold a pattern that shows a write
    // past the end.
    Bytes buffer(100 + 16, 0xC3);
    UMC::MediaData out;
    out.SetBufferPointer(buffer.data(), 100);
    EXPECT_EQ(encoder.EncodePicture(&out), REFENC_ERR_OUTPUT_TOO_SMALL);
    EXPECT_EQ(out.GetDataSize(), 0u);
    for (size_t i = 100; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0xC3) << "written past the buffer";
    // The picture is lost; the next one codes normally into a buffer that
    // holds the largest picture.
    Bytes big(CMPEG12RefEncoder::MaxPictureBytes(64, 64));
    out.SetBufferPointer(big.data(), big.size());
    EXPECT_EQ(encoder.EncodePicture(&out), CODEC_OK);
    EXPECT_GT(out.GetDataSize(), 0u);
    // The picture that did not fit counts as well. This differs from a missing frame, which leaves
    // the count unchanged.
    EXPECT_EQ(encoder.PicturesCoded(), 2);
}

TEST(RefEncoderPictureLoop, LargestPicturesFitTheirBound) {
    // Noise at the highest bit rate drives the scale to 2: intra pictures of
    // nearly all escapes, and P and B pictures of mostly intra macroblocks.
    const UMC::MPEG2EncoderParams params = Mpeg1Params(48, 48, 104857200, 25.0, 6, 3);
    DriveOptions o;
    o.frames = 7;
    o.keepReconstruction = false;
    // The end code would be added to the last picture's bytes and distort the sizes measured here.
    o.endSequence = false;
    size_t largest = 0;
    CMPEG12RefEncoder encoder;
    const Encoded e = Drive(encoder, params, o, [](int i) {
        Picture p = MakeFrame(48, 48, i);
        // The seed depends on the frame number, so the noise differs from frame to frame and
        // prediction gains little.
        uint32_t state = 77 + static_cast<uint32_t>(i);
        for (int plane = 0; plane < 3; ++plane)
            for (uint8_t& s : p.plane(plane))
                s = static_cast<uint8_t>(NextRandom(state) & 1 ? 255 : 0);
        return p;
    });
    ASSERT_EQ(e.status, CODEC_OK);
    for (const CodedPicture& p : e.pictures)
        largest = std::max(largest, p.bytes.size());
    EXPECT_LE(largest, CMPEG12RefEncoder::MaxPictureBytes(48, 48));
    // The lower limit keeps the test meaningful: pictures far smaller than the bound would pass
    // the check above without putting it under any strain.
    EXPECT_GT(largest, CMPEG12RefEncoder::MaxPictureBytes(48, 48) / 8);
    // Sizes outside the accepted range answer 0, while the largest size that Configure accepts
    // must give a bound that is not 0.
    EXPECT_EQ(CMPEG12RefEncoder::MaxPictureBytes(0, 16), 0u);
    EXPECT_EQ(CMPEG12RefEncoder::MaxPictureBytes(4096, 16), 0u);
    EXPECT_GT(CMPEG12RefEncoder::MaxPictureBytes(4095, 2800), 0u);
}

TEST(RefEncoderConfigure, OutOfMemoryIsAnsweredNotThrown) {
    const UMC::MPEG2EncoderParams params = Mpeg1Params(64, 48);
    // The first pass only counts. The fault is armed so far ahead that Configure succeeds, and the
    // count then tells how many allocations there are to fail one by one.
    vantor::AllocationFaults::Arm(1000000);
    {
        CMPEG12RefEncoder encoder;
        // Two threads make Configure build the worker pool, so its allocations are counted and
        // failed too. The loop below must use the same number or its allocations would not line up
        // with the count.
        encoder.SetThreadCount(2);
        ASSERT_EQ(encoder.Configure(&params), CODEC_OK);
    }
    const uint64_t allocations = vantor::AllocationFaults::Count();
    vantor::AllocationFaults::Disarm();
    // Without a fair number of allocations the loop below would pass while testing almost nothing.
    ASSERT_GT(allocations, 5u);
    for (uint64_t n = 1; n <= allocations; ++n) {
        vantor::AllocationFaults::Arm(n);
        CMPEG12RefEncoder encoder;
        encoder.SetThreadCount(2);
        CodecStatus status = CODEC_OK;
        EXPECT_NO_THROW(status = encoder.Configure(&params));
        // Disarmed before the checks, so that neither the test framework's own allocations nor the
        // second Configure run into the fault.
        vantor::AllocationFaults::Disarm();
        // The worker pool is optional: without it the encoder runs on one thread.
        if (status == CODEC_OK)
            continue;
        EXPECT_EQ(status, REFENC_E_OUTOFMEMORY) << "allocation " << n;
        EXPECT_FALSE(encoder.IsInitialised());
        // The same encoder must configure normally once memory is back, which shows that the
        // failed attempt left nothing half built in the way.
        EXPECT_EQ(encoder.Configure(&params), CODEC_OK);
    }
}

// Joins all writes into one string, so the checks do not depend on how the encoder splits its
// text.
class CollectingSink : public CMPEG12RefEncoderTextSink {
public:
    void Write(const char* text) override { all += text; }
    std::string all;
};

TEST(RefEncoderStatistics, ReportsToAnAttachedSink) {
    const UMC::MPEG2EncoderParams params = Mpeg1Params(32, 32);
    CMPEG12RefEncoder encoder;
    CollectingSink sink;
    // The sink is attached before Drive passes the settings on, so it has to survive Configure.
    encoder.SetStatisticsSink(&sink);
    DriveOptions o;
    o.frames = 1;
    const Encoded e = Drive(encoder, params, o, [](int i) { return MakeFrame(32, 32, i); });
    ASSERT_EQ(e.status, CODEC_OK);
    // rfind with position 0 can match only at the start, so this checks that the report begins
    // with the text.
    EXPECT_EQ(sink.all.rfind("Y: variance=", 0), 0u) << sink.all;
    EXPECT_NE(sink.all.find(" dB\nU: variance="), std::string::npos);
    EXPECT_NE(sink.all.find("\npicture statistics:\n # of intra coded macroblocks:     4 (100.0%)\n"
                            " # of coded blocks:               24 (100.0%)\n"
                            " # of not coded macroblocks:       0 (0.0%)\n"),
              std::string::npos)
        << sink.all;
    EXPECT_NE(sink.all.find("\nmacroblock_type map:\n"), std::string::npos);
    const size_t map = sink.all.find("\nmquant map:\n");
    ASSERT_NE(map, std::string::npos);
    // Two rows of two intra macroblocks; scales printed only where they change.
    const std::string types = sink.all.substr(sink.all.find("type map:\n") + 10, 14);
    // A macroblock that changes the quantiser scale prints IQ instead of I, so the plain map is
    // not the only right answer; an IQ in either cell of the first row is accepted too.
    EXPECT_TRUE(types == "I  I  \nI  I  \n" || types.substr(0, 3) == "IQ " || types.substr(3, 3) == "IQ ") << types;
    // Without a sink nothing is formatted.
    CMPEG12RefEncoder quiet;
    const Encoded q = Drive(quiet, params, o, [](int i) { return MakeFrame(32, 32, i); });
    EXPECT_EQ(q.status, CODEC_OK);
}

}  // namespace
}  // namespace refenc_test
