// Drives the decoder codec object the way a filter does: negotiation, one
// Transform per input sample (cut as asked), end of stream; and collects every
// picture that leaves it, through the caller's sample or the owner link, in
// the order it leaves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "codec/media_type_functions.h"
#include "decoder/mpeg12_decoder.h"
#include "formats/video_formats.h"
#include "mediatype/em_media_type.h"
#include "support/fake_com.h"
#include "support/format_blocks.h"
#include "support/mpeg_types.h"
#include "support/stream_maker.h"

namespace test {

// Cuts of an input stream: fixed sizes, or sizes 1..maxPiece from a seeded PRNG.
struct Cut {
    size_t fixed = 0;  // 0: random
    uint32_t seed = 1;
    size_t maxPiece = 65536;
    std::vector<size_t> Sizes(size_t total) const {
        std::vector<size_t> sizes;
        std::mt19937 rng(seed);
        std::uniform_int_distribution<size_t> piece(1, maxPiece);
        for (size_t done = 0; done < total;) {
            size_t n = std::min(total - done, fixed ? fixed : piece(rng));
            sizes.push_back(n);
            done += n;
        }
        return sizes;
    }
};

struct Delivered {
    std::vector<uint8_t> bytes;  // GetActualDataLength bytes of the sample
    bool discontinuity = false;
    DWORD typeSpecificFlags = 0;        // AM_SAMPLE2_PROPERTIES
    FakeCodecOwner::Captions captions;  // announced just before it left
};

// What the caller's output sample carries before Transform: the base transform
// may have copied the input sample's flags onto it.
constexpr DWORD kStaleSampleFlags = 0x7F;

class DecoderHarness {
public:
    DecoderHarness() {
        owner.provider = &provider;
        HRESULT hr = E_FAIL;
        decoder = std::make_unique<CVantorIUMCMpeg12Decoder>(&owner, &hr);
        EXPECT_EQ(hr, S_OK);
    }

    // Input type from the stream, the output type of `subtype` (the VIDEOINFOHEADER
    // variant when asked), buffers and streaming start. False on any refusal.
    bool Connect(const std::vector<uint8_t>& es, const GUID& subtype, bool videoInfo = true) {
        input.reset(InputTypeFor(es));
        if (decoder->CheckInputType(input->get()) != S_OK)
            return false;
        if (decoder->SetMediaType(PINDIR_INPUT, input->get()) != S_OK)
            return false;
        return ConnectOutput(subtype, videoInfo);
    }

    // The offered type of `subtype`; for a subtype not offered, the offered YV12
    // type turned into it (subtype, FOURCC and bit count of its row), as a
    // downstream pin proposing its own type would ask.
    bool ConnectOutput(const GUID& subtype, bool videoInfo) {
        bool found = false;
        CEMMediaType yv12;
        const GUID& formattype = videoInfo ? FORMAT_VideoInfo : FORMAT_VideoInfo2;
        for (int i = 0;; ++i) {
            AM_MEDIA_TYPE t;
            if (decoder->GetMediaType(i, &t) != S_OK)
                break;
            if (!found && IsEqualGUID(t.subtype, subtype) && IsEqualGUID(t.formattype, formattype)) {
                output.Set(t);
                found = true;
            }
            if (IsEqualGUID(t.subtype, MEDIASUBTYPE_YV12) && IsEqualGUID(t.formattype, formattype))
                yv12.Set(t);
            FreeMediaType(t);
        }
        const vantor::VideoFormat* row = vantor::FindVideoFormatBySubtype(subtype);
        if (!found && row && yv12.GetBitmapInfoHeader()) {
            output.Set(yv12);
            output.subtype = subtype;
            auto* bmi = const_cast<BITMAPINFOHEADER*>(output.GetBitmapInfoHeader());
            bmi->biCompression = row->biCompression;
            bmi->biBitCount = row->biBitCount;
            bmi->biSizeImage = 0;
            found = true;
        }
        if (!found || decoder->CheckTransform(input->get(), &output) != S_OK ||
            decoder->SetMediaType(PINDIR_OUTPUT, &output) != S_OK)
            return false;
        ALLOCATOR_PROPERTIES request{};
        if (decoder->DecideBufferSize(&allocator, &request) != S_OK)
            return false;
        bufferSize = allocator.asked.cbBuffer;
        owner.bufferSize = bufferSize;
        return decoder->StartStreaming() == S_OK;
    }

    // How upstream marks an input sample.
    struct Marks {
        bool preroll = false;
        bool discontinuity = false;
        bool syncPoint = false;
    };

    HRESULT Feed(const uint8_t* bytes, size_t n, bool preroll = false) {
        Marks marks;
        marks.preroll = preroll;
        return Feed(bytes, n, marks);
    }

    // One Transform; the caller's sample is "delivered" when the answer is S_OK.
    // The samples are reused, as an allocator reuses its buffers.
    HRESULT Feed(const uint8_t* bytes, size_t n, const Marks& marks) {
        if (in_.buffer.size() < n)
            in_.buffer.resize(n);
        std::copy(bytes, bytes + n, in_.buffer.begin());
        in_.actual = static_cast<LONG>(n);
        in_.preroll = marks.preroll;
        in_.discontinuity = marks.discontinuity;
        in_.syncPoint = marks.syncPoint;
        // After a format change the allocator's buffers are the owner's size.
        if (owner.renegotiations != renegotiationsSeen_) {
            renegotiationsSeen_ = owner.renegotiations;
            bufferSize = owner.bufferSize;
        }
        if (out_.buffer.size() != size_t(bufferSize))
            out_.buffer.assign(size_t(bufferSize), 0);
        out_.actual = static_cast<LONG>(out_.buffer.size());
        out_.discontinuity = out_.syncPoint = false;
        out_.typeSpecificFlags = kStaleSampleFlags;
        out_.offersSample2 = outputOffersSample2;
        const size_t before = owner.delivered.size();
        HRESULT hr = decoder->Transform(&in_, callerSample ? &out_ : nullptr);
        CollectOwnerDeliveries(before);
        if (hr == S_OK)
            Collect(&out_, owner.TakeAnnouncedCaptions());
        EXPECT_EQ(in_.references, 1);
        EXPECT_EQ(out_.references, 1) << "the decoder keeps no reference on the caller's sample";
        return hr;
    }

    // Feeds the whole stream; every Transform must succeed unless `tolerateErrors`.
    void FeedStream(const std::vector<uint8_t>& es, const Cut& cut, bool tolerateErrors = false) {
        size_t offset = 0;
        for (size_t n : cut.Sizes(es.size())) {
            HRESULT hr = Feed(es.data() + offset, n);
            if (!tolerateErrors) {
                ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr << " at offset " << std::dec << offset;
            }
            offset += n;
        }
    }

    void EndOfStream() {
        const size_t before = owner.delivered.size();
        EXPECT_EQ(decoder->EndOfStream(), S_OK);
        CollectOwnerDeliveries(before);
    }

    // YV12 pictures (Y, V, U at stride biWidth) as I420 pictures of the visible size.
    std::vector<I420Picture> Yv12Pictures(int width, int height) const {
        std::vector<I420Picture> out;
        const BITMAPINFOHEADER* bmi = output.GetBitmapInfoHeader();
        const int stride = bmi->biWidth, rows = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
        const int cstride = (stride + 1) / 2, crows = (rows + 1) / 2;
        for (const Delivered& d : delivered) {
            I420Picture p;
            p.width = width;
            p.height = height;
            const uint8_t* y = d.bytes.data();
            const uint8_t* v = y + size_t(stride) * rows;
            const uint8_t* u = v + size_t(cstride) * crows;
            for (int r = 0; r < height; ++r)
                p.y.insert(p.y.end(), y + size_t(r) * stride, y + size_t(r) * stride + width);
            for (int r = 0; r < (height + 1) / 2; ++r) {
                p.u.insert(p.u.end(), u + size_t(r) * cstride, u + size_t(r) * cstride + (width + 1) / 2);
                p.v.insert(p.v.end(), v + size_t(r) * cstride, v + size_t(r) * cstride + (width + 1) / 2);
            }
            out.push_back(std::move(p));
        }
        return out;
    }

    FakeCodecOwner owner;
    FakeSamplesProvider provider;
    FakeAllocator allocator;
    std::unique_ptr<CVantorIUMCMpeg12Decoder> decoder;
    std::unique_ptr<OwnedType> input;
    CEMMediaType output;
    long bufferSize = 0;
    std::vector<Delivered> delivered;
    bool outputOffersSample2 = true;  // of the caller's output sample
    bool callerSample = true;         // false: Transform gets none, as from the filter's Receive

private:
    FakeMediaSample in_{1};
    FakeMediaSample out_{1};
    int renegotiationsSeen_ = 0;

    void Collect(IMediaSample* sample, const FakeCodecOwner::Captions& captions) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        Delivered d;
        d.bytes.assign(data, data + sample->GetActualDataLength());
        d.discontinuity = sample->IsDiscontinuity() == S_OK;
        d.typeSpecificFlags = static_cast<FakeMediaSample*>(sample)->typeSpecificFlags;
        d.captions = captions;
        delivered.push_back(std::move(d));
    }
    void CollectOwnerDeliveries(size_t from) {
        for (size_t i = from; i < owner.delivered.size(); ++i)
            Collect(owner.delivered[i], owner.deliveredCaptions[i]);
    }
};

}  // namespace test
