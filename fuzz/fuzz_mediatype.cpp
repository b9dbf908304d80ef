// Media types from a hostile peer: any major type, subtype, format type,
// cbFormat and format bytes, through every accessor, the decoder's output
// types, and the decoder's and encoder's negotiation. The block is allocated at
// exactly cbFormat bytes, so a read past it is the sanitizer's finding.
#include <cstdint>
#include <vector>

#include "codec/media_type_list.h"
#include "decoder/mpeg12_decoder.h"
#include "encoder/mpeg12_encoder.h"
#include "formats/subtypes.h"
#include "fuzz_input.h"
#include "mediatype/decoder_output_types.h"
#include "mediatype/em_media_type.h"
#include "support/format_blocks.h"

namespace {

const GUID* const kMajors[] = {&MEDIATYPE_Video,
                               &MEDIATYPE_Audio,
                               &MEDIATYPE_Stream,
                               &MEDIATYPE_MPEG2_PES,
                               &MEDIATYPE_MPEG2_PACK,
                               &MEDIATYPE_DVD_ENCRYPTED_PACK,
                               &GUID_NULL};
const GUID* const kSubtypes[] = {&MEDIASUBTYPE_MPEG2_VIDEO,
                                 &MEDIASUBTYPE_MPEG1Packet,
                                 &MEDIASUBTYPE_MPEG1Payload,
                                 &MEDIASUBTYPE_YV12,
                                 &MEDIASUBTYPE_YUY2,
                                 &MEDIASUBTYPE_UYVY,
                                 &MEDIASUBTYPE_RGB24,
                                 &MEDIASUBTYPE_RGB32,
                                 &kSubtypeNV12,
                                 &GUID_NULL};
const GUID* const kFormats[] = {&FORMAT_VideoInfo,  &FORMAT_VideoInfo2,   &FORMAT_MPEGVideo,
                                &FORMAT_MPEG2Video, &FORMAT_WaveFormatEx, &GUID_NULL};

// Draws one byte and wraps it to the table's length, deduced from the array, so entries can be
// added without touching the callers. With the seven major types, a byte of 9 picks index 2.
template <typename T, size_t N>
const T& Pick(fuzz::Input& in, const T (&table)[N]) {
    return table[in.Byte() % N];
}

// The results go into a volatile sum so that the reads cannot be optimised away; the sum itself
// means nothing.
void ReadEverything(const CEMMediaType& t) {
    volatile uint64_t sink = 0;
    if (const BITMAPINFOHEADER* b = t.GetBitmapInfoHeader())
        sink = sink + static_cast<uint64_t>(b->biWidth) + static_cast<uint64_t>(b->biHeight);
    sink = sink + static_cast<uint64_t>(t.GetAvgTimePerFrame()) + t.GetInterlaceFlags();
    // Pointer and size come from separate accessors, so walking the whole claimed range shows
    // whether the two agree with the allocated block.
    const BYTE* extra = t.GetExtraData();
    const DWORD extraSize = t.GetExtraDataSize();
    if (extra)
        for (DWORD i = 0; i < extraSize; ++i)
            sink = sink + extra[i];
    RECT r;
    t.GetSourceRect(&r);
    sink = sink + static_cast<uint64_t>(r.right);
    (void)t.GetVideoInfoHeader();
    (void)t.GetVideoInfoHeader2();
    (void)t.GetMpeg1VideoInfo();
    (void)t.GetMpeg2VideoInfo();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    test::OwnedType type;
    type->majortype = *Pick(in, kMajors);
    type->subtype = *Pick(in, kSubtypes);
    type->formattype = *Pick(in, kFormats);
    size_t n = 0;
    // At most 399 bytes are taken, fewer when the input runs short. A length of zero is a case
    // worth keeping: it gives a type with no format bytes.
    const uint8_t* bytes = in.Take(in.Word() % 400, &n);
    type.SetBlock(std::vector<BYTE>(bytes, bytes + n));
    CEMMediaType copy(*type.get());
    ReadEverything(copy);

    CMediaTypeList list;
    BuildDecoderOutputTypes(list, type.get());
    // Each offered type is read through a copy, then checked against the same input type it was
    // built from. The builder and the check must therefore change together: a type listed by one
    // and refused by the other stops the run.
    for (size_t i = 0; i < list.Count(); ++i) {
        ReadEverything(CEMMediaType(list.At(i)));
        // What the decoder offers, it accepts.
        if (CheckDecoderOutputType(*type.get(), list.At(i)) != S_OK)
            __builtin_trap();
    }
    // The type proposed as an output, to its own input and to a plain one.
    CheckDecoderOutputType(*type.get(), *type.get());
    test::OwnedType plain(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_VideoInfo,
                          test::VideoInfoBlock(720, 576, 1));
    // The answer is ignored, since refusing is as good as accepting here; what matters is how the
    // block is read.
    CheckDecoderOutputType(*plain.get(), *type.get());

    HRESULT hr = S_OK;
    CVantorIUMCMpeg12Decoder decoder(nullptr, &hr);
    // Any success code from the check, S_FALSE included, leads to SetMediaType, but the output
    // side is tried only after an exact S_OK. The input type itself is then proposed as the
    // output.
    if (decoder.CheckInputType(type.get()) >= 0 && decoder.SetMediaType(PINDIR_INPUT, type.get()) == S_OK)
        decoder.SetMediaType(PINDIR_OUTPUT, type.get());
    CVantorIUMCMpeg12Encoder encoder(nullptr, &hr);
    if (encoder.CheckInputType(type.get()) == S_OK)
        encoder.SetMediaType(PINDIR_INPUT, type.get());
    return 0;
}
