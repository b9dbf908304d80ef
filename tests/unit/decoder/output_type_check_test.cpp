// The output types downstream may propose: what the codec object's check
// accepts it takes as its output type, and every picture it delivers then
// fills one frame of that layout.
#include <gtest/gtest.h>

#include <string>

#include "decoder_harness.h"
#include "formats/video_formats.h"
#include "support/output_type_variants.h"

namespace {

using test::DecoderHarness;
using test::ElementaryStream;
using test::ElementaryStreamOptions;

TEST(DecoderOutputCheck, EveryAcceptedTypeIsTakenAndFilled) {
    ElementaryStreamOptions o;
    // 66 is not a multiple of the 16-pixel macroblock and halves to an odd chroma width of 33, so
    // code that assumes aligned rows shows up here.
    o.width = 66;
    o.height = 48;
    o.frames = 3;
    const ElementaryStream s = test::MakeElementaryStream(o);
    for (const vantor::VideoFormat* format : vantor::kDecoderOutputFormats) {
        for (bool videoInfo : {false, true}) {
            for (const test::OutputTypeVariant& variant : test::kOutputTypeVariants) {
                SCOPED_TRACE(std::string(format->name) + (videoInfo ? " VIH " : " VIH2 ") + variant.name);
                // Each combination gets its own harness, so a type set for one variant cannot
                // influence the check of the next.
                DecoderHarness h;
                ASSERT_TRUE(h.Connect(s.bytes, *format->subtype, videoInfo));
                CEMMediaType type(h.output);
                variant.change(type, *format);
                const HRESULT check = h.decoder->CheckTransform(h.input->get(), &type);
                // The variant itself predicts the answer for this format, so refusals are tested
                // as strictly as acceptances; a refused type then has nothing to deliver.
                EXPECT_EQ(check, variant.accepted(*format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED);
                if (check != S_OK)
                    continue;
                ASSERT_EQ(h.decoder->SetMediaType(PINDIR_OUTPUT, &type), S_OK);
                ALLOCATOR_PROPERTIES request{};
                // The buffer size is asked for only after the type is set, because it depends on
                // that type. Harness and owner both get the answer, so that their buffers agree.
                ASSERT_EQ(h.decoder->DecideBufferSize(&h.allocator, &request), S_OK);
                h.bufferSize = h.owner.bufferSize = h.allocator.asked.cbBuffer;
                h.FeedStream(s.bytes, test::Cut{0, 1, 4096});
                h.EndOfStream();
                ASSERT_EQ(h.delivered.size(), s.pictures.size());
                const BITMAPINFOHEADER& bmi = test::BitmapIn(type);
                // The expected size comes from the accepted header, not from 66x48, as a variant
                // may alter the header. A negative biHeight marks a top-down image, so -48 counts
                // as 48; it is widened to 64 bits before the sign is turned.
                const int64_t frame = vantor::ImageBytesOf(format->layout, bmi.biWidth,
                                                           bmi.biHeight < 0 ? -int64_t{bmi.biHeight} : bmi.biHeight);
                for (const test::Delivered& picture : h.delivered)
                    EXPECT_EQ(int64_t(picture.bytes.size()), frame);
            }
        }
    }
}

}  // namespace
