// The video format table's invariants, checked through the code that reads it
// (the rows themselves are not restated here).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "decoder/output_stage.h"
#include "formats/video_formats.h"
#include "mediatype/color_format.h"
#include "mediatype/decoder_output_types.h"
#include "mediatype/em_media_type.h"
#include "platform/umc/color_space_conversion.h"
#include "platform/umc/video_data.h"
#include "support/format_blocks.h"

namespace {

using vantor::Conversion;
using vantor::VideoFormat;

// Carried in the format block of each input type the tests build, beside the width and height they
// pass.
const std::vector<BYTE> kHeader = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23, 0x80};

// Only the width and height vary between callers; the header bytes and the 400000 passed on stay
// the same. The returned object owns the type, so it has to outlive the calls that use its get().
std::unique_ptr<test::OwnedType> Mpeg2Input(LONG width, LONG height) {
    return std::make_unique<test::OwnedType>(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
                                             test::Mpeg2Block(width, height, 400000, kHeader));
}

// A picture of `format` in planes of its own, every byte of every row set.
std::unique_ptr<UMC::VideoData> Picture(const VideoFormat& format, int32_t width, int32_t height, uint8_t value) {
    // Init sets the plane layout and Alloc then gives it memory, so the order matters. If either
    // fails the result is null, which the caller has to test before using the picture.
    auto frame = std::make_unique<UMC::VideoData>();
    if (frame->Init(width, height, format.colorFormat) != UMC::UMC_OK || frame->Alloc() != UMC::UMC_OK)
        return nullptr;
    for (int i = 0; i < frame->GetNumPlanes(); ++i) {
        const UMC::PlaneInfo& plane = frame->GetPlane(i);
        // Rows are reached through the pitch and filled over its whole length, so padding after
        // the visible samples is set too.
        for (int32_t row = 0; row < plane.height; ++row)
            std::memset(plane.data + row * plane.pitch, value, static_cast<size_t>(plane.pitch));
    }
    return frame;
}

// A FOURCC subtype keeps its code in Data1 and shares the rest with every other one. The GUID made
// from code 0 supplies that common part, and Data1 is left out of the comparison.
bool IsFourccSubtype(const GUID& subtype) {
    const GUID base = FourccSubtype(0);
    return subtype.Data2 == base.Data2 && subtype.Data3 == base.Data3 &&
           std::memcmp(subtype.Data4, base.Data4, sizeof base.Data4) == 0;
}

// Results are compared by address, not by content: two rows with one subtype would both look right
// by value, but the lookup can return only one of them. A row without a subtype can be neither
// offered nor registered, and the remaining checks are skipped because they dereference it.
TEST(VideoFormats, EverySubtypeFindsItsOwnRow) {
    for (const VideoFormat& format : vantor::kVideoFormats) {
        SCOPED_TRACE(format.name);
        if (!format.subtype) {
            EXPECT_EQ(format.decoderOutput, 0) << "an offered format needs a subtype";
            EXPECT_EQ(format.encoderInputRegistration, 0) << "a registered format needs a subtype";
            continue;
        }
        const GUID& subtype = *format.subtype;
        EXPECT_EQ(vantor::FindVideoFormatBySubtype(subtype), &format) << "no earlier row has its subtype";
        // Preset so that a lookup which returns S_OK without storing a code shows up in the
        // comparison below.
        int32_t code = -2;
        EXPECT_EQ(ColorFormatFromSubtype(subtype, &code), S_OK);
        EXPECT_EQ(code, format.colorFormat);
        // A FOURCC subtype names its FOURCC; the RGB ones are no FOURCCs.
        if (IsFourccSubtype(subtype))
            EXPECT_EQ(subtype.Data1, format.biCompression);
        else
            EXPECT_TRUE(format.rgb);
        // The cousin keeps Data1 and differs in Data2 and in the last byte of Data4; an XOR with a
        // nonzero mask changes the value whatever it was. The row has to be found all the same.
        if (format.matchesFourccOnly) {
            GUID cousin = subtype;
            cousin.Data2 ^= 0x1234;
            cousin.Data4[7] ^= 0xff;
            EXPECT_EQ(vantor::FindVideoFormatBySubtype(cousin), &format) << "the FOURCC alone finds it";
        }
    }
}

// A colour format may belong to several rows, but the lookup returns one. A row marked
// sharesColorFormat must therefore get a different row back, and that one has to agree with it in
// everything that decides memory layout.
TEST(VideoFormats, EveryColorFormatFindsItsOwnRow) {
    for (const VideoFormat& format : vantor::kVideoFormats) {
        SCOPED_TRACE(format.name);
        const VideoFormat* own = vantor::FindVideoFormatByColorFormat(format.colorFormat);
        ASSERT_NE(own, nullptr);
        if (!format.sharesColorFormat) {
            EXPECT_EQ(own, &format);
            continue;
        }
        // The UMC layer sees the row as its colour format's own: only the chroma order may differ.
        EXPECT_NE(own, &format);
        EXPECT_EQ(own->bitsPerPixel, format.bitsPerPixel);
        EXPECT_EQ(own->layout.planes, format.layout.planes);
        EXPECT_EQ(own->layout.chromaDivX, format.layout.chromaDivX);
        EXPECT_EQ(own->layout.chromaDivY, format.layout.chromaDivY);
        EXPECT_EQ(own->layout.bytesPerSample, format.layout.bytesPerSample);
        EXPECT_EQ(own->layout.rowAlignment, format.layout.rowAlignment);
        EXPECT_EQ(own->rgb, format.rgb);
    }
    // The value for no format must not match a row by accident.
    EXPECT_EQ(vantor::FindVideoFormatByColorFormat(UMC::COLOR_FORMAT_NONE), nullptr);
}

// Sizes that are multiples of 4 (every subsampling, and the DIB row rounding).
TEST(VideoFormats, BitsPerPixelAgreeWithTheLayoutsImageSize) {
    for (const VideoFormat& format : vantor::kVideoFormats) {
        SCOPED_TRACE(format.name);
        // At these sizes the plain product is exact. A 12-bit 4:2:0 picture of 4x4 takes 4 * 4 *
        // 12 / 8 = 24 bytes, 16 of luma and two times 4 of chroma; a 24-bit row of 4 pixels is 12
        // bytes and needs no padding.
        for (auto [width, height] : {std::pair{64, 48}, std::pair{720, 576}, std::pair{4, 4}}) {
            UMC::VideoData frame;
            ASSERT_EQ(frame.Init(width, height, format.colorFormat), UMC::UMC_OK);
            EXPECT_EQ(frame.GetNumPlanes(), int{format.layout.planes});
            EXPECT_EQ(frame.GetFrameSize(), size_t(width) * size_t(height) * format.bitsPerPixel / 8) << width;
        }
        // Zero is allowed here only for rows without a subtype; the next check demands the real
        // depth from the others.
        EXPECT_TRUE(format.biBitCount == 0 || format.biBitCount == format.bitsPerPixel);
        if (format.subtype) {
            EXPECT_EQ(format.biBitCount, format.bitsPerPixel) << "a bitmap header DirectShow sees declares its bits";
        }
    }
}

// The image size the media types declare is the frame size of the layout, at
// any size (odd ones round chroma up, packed pairs and DIB rows up).
TEST(VideoFormats, ImageBytesAreTheFrameSize) {
    for (const VideoFormat& format : vantor::kVideoFormats) {
        SCOPED_TRACE(format.name);
        // Here the product of the test above would be wrong: 17x9 in 4:2:0 has chroma of 9x5, and
        // an RGB24 row of 17 pixels is 51 bytes, rounded up to 52.
        for (auto [width, height] : {std::pair{17, 9}, std::pair{722, 480}, std::pair{1, 1}, std::pair{720, 576}}) {
            UMC::VideoData frame;
            ASSERT_EQ(frame.Init(width, height, format.colorFormat), UMC::UMC_OK);
            EXPECT_EQ(frame.GetFrameSize(), size_t(vantor::ImageBytesOf(format.layout, width, height))) << width;
        }
    }
}

TEST(VideoFormats, DecoderOffersItsOutputsInTheirOrderWithTheirRowsHeaders) {
    // With an empty table the count below would be 0 on both sides and the loop would check
    // nothing.
    ASSERT_FALSE(vantor::kDecoderOutputFormats.empty());
    std::unique_ptr<test::OwnedType> input = Mpeg2Input(720, 576);
    CMediaTypeList list;
    ASSERT_EQ(BuildDecoderOutputTypes(list, input->get()), S_OK);
    // Each format appears twice in a row, so the count has to hold before the loop divides its
    // index by two to look into the format table.
    ASSERT_EQ(list.Count(), 2 * vantor::kDecoderOutputFormats.size());
    for (size_t i = 0; i < list.Count(); ++i) {
        const VideoFormat& format = *vantor::kDecoderOutputFormats[i / 2];
        SCOPED_TRACE(format.name);
        const AM_MEDIA_TYPE& type = list.At(i);
        EXPECT_TRUE(IsEqualGUID(type.subtype, *format.subtype));
        // Even entries carry the VideoInfo2 block and odd ones the VideoInfo block: entry 5 is the
        // third format with FORMAT_VideoInfo.
        EXPECT_TRUE(IsEqualGUID(type.formattype, i % 2 == 0 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo));
        const BITMAPINFOHEADER* bmi = CEMMediaType::BitmapInfoHeaderOf(type);
        ASSERT_NE(bmi, nullptr);
        EXPECT_EQ(bmi->biBitCount, format.biBitCount);
        EXPECT_EQ(bmi->biCompression, format.biCompression);
        // Every sample the decoder delivers holds one frame of the layout.
        UMC::VideoData frame;
        ASSERT_EQ(frame.Init(720, 576, format.colorFormat), UMC::UMC_OK);
        EXPECT_EQ(bmi->biSizeImage, frame.GetFrameSize());
        EXPECT_EQ(type.lSampleSize, frame.GetFrameSize());
        // Neither preset is zero, so a zero bit count or compression has to be written by the call
        // to pass.
        WORD bits = 99;
        DWORD compression = 99;
        ASSERT_EQ(GetRawFormatBits(*format.subtype, &bits, &compression), S_OK);
        EXPECT_EQ(bits, format.biBitCount);
        EXPECT_EQ(compression, format.biCompression);
    }
    // The reverse direction: a format that has a subtype but is not a decoder output must be
    // refused.
    for (const VideoFormat& format : vantor::kVideoFormats) {
        if (format.subtype && !format.decoderOutput) {
            WORD bits = 0;
            DWORD compression = 0;
            EXPECT_EQ(GetRawFormatBits(*format.subtype, &bits, &compression), E_INVALIDARG) << format.name;
        }
    }
}

// The conversion reads and writes what each row says, at an odd size too, and
// the output stage lays every offered type out from every format the
// conversion reads.
TEST(VideoFormats, EveryDecoderOutputConvertsAndLaysOut) {
    // One object serves every pair and both sizes, so it also has to cope with formats and sizes
    // that change from call to call.
    UMC::ColorSpaceConversion conversion;
    for (const VideoFormat& from : vantor::kVideoFormats) {
        // Picture passes on the colour format alone, so a row that shares one would only repeat a
        // pair.
        if (from.sharesColorFormat)
            continue;
        for (const VideoFormat& to : vantor::kVideoFormats) {
            if (to.sharesColorFormat)
                continue;
            SCOPED_TRACE(std::string(from.name) + " to " + to.name);
            // The two sides differ: a source must be marked kSourceAndTarget, while a target may
            // have any value but kNone. Every other pair has to be refused as unsupported, not
            // merely fail.
            const bool converts = from.conversion == Conversion::kSourceAndTarget && to.conversion != Conversion::kNone;
            for (auto [width, height] : {std::pair{32, 16}, std::pair{17, 9}}) {
                std::unique_ptr<UMC::VideoData> in = Picture(from, width, height, 0x80);
                std::unique_ptr<UMC::VideoData> out = Picture(to, width, height, 0x11);
                ASSERT_TRUE(in && out);
                EXPECT_EQ(conversion.ProcessFrame(in.get(), out.get()),
                          converts ? UMC::UMC_OK : UMC::UMC_ERR_UNSUPPORTED);
            }
        }
    }

    std::unique_ptr<test::OwnedType> input = Mpeg2Input(352, 288);
    CMediaTypeList list;
    ASSERT_EQ(BuildDecoderOutputTypes(list, input->get()), S_OK);
    for (const VideoFormat& native : vantor::kVideoFormats) {
        // The native side is limited to what the conversion can read, since a layout the engine
        // does not write itself has to be converted from it.
        if (native.conversion != Conversion::kSourceAndTarget || native.sharesColorFormat)
            continue;
        for (size_t i = 0; i < list.Count(); ++i) {
            const VideoFormat& format = *vantor::kDecoderOutputFormats[i / 2];
            SCOPED_TRACE(std::string(native.name) + " to " + format.name);
            // A new converter for each pair keeps one configuration from affecting the next.
            COutputConverter converter;
            converter.nativeFormat = native.colorFormat;
            ASSERT_EQ(converter.Configure(list.At(i)), S_OK);
            // The engine writes any planar 4:2:0 layout itself when its own is one.
            auto planar420 = [](const VideoFormat& f) {
                // More than one plane rules out packed layouts; halving in both directions rules
                // out 4:2:2.
                return f.layout.planes > 1 && f.layout.chromaDivX == 2 && f.layout.chromaDivY == 2;
            };
            EXPECT_EQ(converter.direct,
                      native.colorFormat == format.colorFormat || (planar420(native) && planar420(format)));
            EXPECT_EQ(converter.targetFrame.IsBottomUp(), format.rgb) << "a positive height is a bottom-up DIB";
            // 352x288 needs no rounding, so the product is exact: 152064 bytes at 12 bits per
            // pixel.
            EXPECT_EQ(converter.ImageSize(), size_t(352) * 288 * format.bitsPerPixel / 8);
        }
    }
}

}  // namespace
