#include "encoder/encoder_settings.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codec/allocation.h"
#include "mediatype/em_media_type.h"
#include "mpeg/start_codes.h"
#include "platform/umc/mpeg2_video_encoder.h"

namespace {

// The default intra quantiser matrix of ISO/IEC 13818-2, in raster order.
// clang-format off
constexpr int16_t kDefaultIntraMatrix[64] = {
     8, 16, 19, 22, 26, 27, 29, 34,
    16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38,
    22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48,
    26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69,
    27, 29, 35, 38, 46, 56, 69, 83,
};
// clang-format on

// Room for the trial picture even when the bit rate is low: a second of data
// at the bit rate, but never less than an intra picture of a flat frame needs.
constexpr uint32_t kSmallestTrialOutput = 256 * 1024;

void SetTriple(int32_t (&field)[3], int32_t i, int32_t p, int32_t b) {
    field[0] = i;
    field[1] = p;
    field[2] = b;
}

}  // namespace

CVantorMpeg12EncoderSettings::CVantorMpeg12EncoderSettings() {
    // Constructed with the MPEG-2 values, the motion table for their M.
    params.refDistance = 3;
    SetMpeg2Defaults();
}

CVantorMpeg12EncoderSettings::~CVantorMpeg12EncoderSettings() {
    sequenceHeader.Free();
    SysFreeString(label);
    vantor::FreeBytes(params.motionTable);
}

// Entry 0 serves P pictures, entry i the B picture i pictures after the
// previous reference. The table has room for kMotionTableEntries whatever M
// the settings interface stored, so only min(M, room) distances are built; the
// later entries hold the B-picture values so that a larger M finds them defined.
void CVantorMpeg12EncoderSettings::BuildMotionTable() {
    vantor::FreeBytes(params.motionTable);
    params.motionTable = static_cast<UMC::MotionSearchEntry*>(
        vantor::AllocBytes(UMC::kMotionTableEntries * sizeof(UMC::MotionSearchEntry)));
    if (!params.motionTable)
        return;
    const int32_t m = std::clamp(params.refDistance, 1, UMC::kMotionTableEntries);
    params.motionTable[0] = {1, 1, 15, 15, 8 * m, 8 * m, 0, 0};
    for (int i = 1; i < UMC::kMotionTableEntries; ++i)
        params.motionTable[i] = {1, 1, 1, 1, 8, 8, 8, 8};
}

void CVantorMpeg12EncoderSettings::ResetCommon() {
    BuildMotionTable();
    chosen = ApplicationChoices();
    UMC::MPEG2EncoderParams& p = params;
    p.enginePrivate1[0] = p.enginePrivate1[1] = 0;
    p.threadCount = 1;
    p.memoryAllocator = nullptr;
    p.profile = 4;
    p.level = 8;
    p.width = 0;
    p.height = 0;
    p.chromaFormat = kChroma420;
    p.aspectX = 4;
    p.aspectY = 3;
    p.frameRate = 30.0;
    p.enginePrivate2 = 0.0;
    p.interlaceType = UMC::InterlaceType::Progressive;
    std::fill(std::begin(p.enginePrivate3), std::end(p.enginePrivate3), 0);
    p.enginePrivate4 = 0;
    p.enginePrivate5 = -1;
    p.encoderFlags = kDisplayOrderInput;
    p.refDistance = 3;
    p.fieldPictures = 0;
    p.lowDelay = 0;
    SetTriple(p.qScaleType, 0, 0, 0);
    SetTriple(p.framePredFrameDct, 1, 1, 1);
    SetTriple(p.alternateScan, 0, 0, 0);
    p.customIntraMatrix = 0;
    p.customNonIntraMatrix = 0;
    std::copy(std::begin(kDefaultIntraMatrix), std::end(kDefaultIntraMatrix), p.intraMatrix);
    std::fill(std::begin(p.nonIntraMatrix), std::end(p.nonIntraMatrix), int16_t{16});
    SetTriple(p.engineTuning, 3, 1, 0);
    p.rateControlMode = UMC::RateControlMode::ConstantBitRate;
    SetTriple(p.vbrQuantiser, 0, 0, 0);
    std::fill(std::begin(p.enginePrivate6), std::end(p.enginePrivate6), 0.0);
    p.enginePrivate7 = 0;
    p.constrainedParameters = 0;
    p.userDataLength = 0;
    std::memset(p.idText, 0, sizeof p.idText);
}

void CVantorMpeg12EncoderSettings::SetMpeg2Defaults() {
    ResetCommon();
    UMC::MPEG2EncoderParams& p = params;
    p.streamType = UMC::StreamType::Mpeg2;
    p.bitRate = p.resetBitRate = 5000000;
    p.gopLength = 15;
    p.vbvBufferSize = p.resetVbvBufferSize = 112;
    SetTriple(p.intraVlcFormat, 1, 1, 1);
    p.videoFormat = 0;
    p.colourPrimaries = p.transferCharacteristics = p.matrixCoefficients = 0;
    p.userData = p.idText;
}

HRESULT CVantorMpeg12EncoderSettings::SetMpeg1Defaults() {
    ResetCommon();
    UMC::MPEG2EncoderParams& p = params;
    p.streamType = UMC::StreamType::Mpeg1;
    p.bitRate = p.resetBitRate = 1152000;
    p.gopLength = 12;
    p.vbvBufferSize = p.resetVbvBufferSize = 20;
    SetTriple(p.intraVlcFormat, 0, 0, 0);
    p.videoFormat = 1;
    p.colourPrimaries = p.transferCharacteristics = p.matrixCoefficients = 5;
    p.userData = nullptr;
    return S_OK;
}

void CVantorMpeg12EncoderSettings::SetBitRate(uint32_t bitsPerSecond) {
    params.bitRate = bitsPerSecond;
    params.resetBitRate = 0;
}

void CVantorMpeg12EncoderSettings::SetVbvBufferSize(int32_t units) {
    params.vbvBufferSize = units;
    params.resetVbvBufferSize = 0;
}

HRESULT CVantorMpeg12EncoderSettings::FillFromInputType(const AM_MEDIA_TYPE* type, int32_t engineInputFormat) {
    if (!type)
        return E_INVALIDARG;
    const VIDEOINFOHEADER* vih = CEMMediaType::VideoInfoHeaderOf(*type);
    const VIDEOINFOHEADER2* vih2 = CEMMediaType::VideoInfoHeader2Of(*type);
    if (!vih && !vih2)
        return E_INVALIDARG;
    const BITMAPINFOHEADER& bmi = vih ? vih->bmiHeader : vih2->bmiHeader;
    const REFERENCE_TIME frame = vih ? vih->AvgTimePerFrame : vih2->AvgTimePerFrame;
    if (frame <= 0)
        return E_INVALIDARG;

    UMC::MPEG2EncoderParams& p = params;
    p.chromaFormat = engineInputFormat;
    // Taken as they are: a negative (top-down) height makes the engine refuse the record.
    p.height = bmi.biHeight;
    p.width = bmi.biWidth;
    p.frameRate = 10000000.0 / static_cast<double>(frame);
    if (!chosen.threadCount)
        p.threadCount = 0;
    p.interlaceType = UMC::InterlaceType::Progressive;
    p.fieldPictures = 0;
    p.enginePrivate4 = 0;

    int32_t s = 0;
    if (vih2) {
        p.aspectX = static_cast<int32_t>(vih2->dwPictAspectRatioX);
        p.aspectY = static_cast<int32_t>(vih2->dwPictAspectRatioY);
        if (!(vih2->dwInterlaceFlags & AMINTERLACE_IsInterlaced))
            return S_OK;  // the per-picture-type tools keep their values
        // The field order is the type's: Field1First is the top field first.
        p.interlaceType = (vih2->dwInterlaceFlags & AMINTERLACE_Field1First) ? UMC::InterlaceType::TopFieldFirst
                                                                             : UMC::InterlaceType::BottomFieldFirst;
        p.fieldPictures = 0;
        s = 1;
    }
    SetTriple(p.qScaleType, 0, 1, 1);
    SetTriple(p.intraVlcFormat, 1, 1, 0);
    SetTriple(p.alternateScan, s, 0, s);
    return S_OK;
}

HRESULT CVantorMpeg12EncoderSettings::SetLabel(BSTR text) {
    SysFreeString(label);
    label = nullptr;
    if (!text)
        return E_POINTER;
    BSTR copy = vantor::AllocBstrBytes(text, SysStringByteLen(text));
    if (!copy)
        return E_OUTOFMEMORY;
    if (SysStringLen(copy) == 0) {
        SysFreeString(copy);
        return E_INVALIDARG;
    }
    label = copy;
    return S_OK;
}

// Encodes one blank frame and keeps its bytes in `sequenceHeader`; E_FAIL
// when the engine gave no picture or one that does not fit.
HRESULT CVantorMpeg12EncoderSettings::TrialEncode(UMC::VideoEncoder* engine) {
    if (params.width <= 0 || params.height <= 0 || params.chromaFormat != kChroma420)
        return E_FAIL;
    // The descriptor's own layout sizes the picture: (width * height / 8) * 12
    // comes out short whenever the area is not a multiple of 8 (2 x 2 gives 0).
    // Init refuses layouts past 31 bits.
    UMC::VideoData frame;
    if (frame.Init(params.width, params.height, UMC::YUV420) != UMC::UMC_OK)
        return E_FAIL;
    CDSFSimpleBuffer picture;
    HRESULT hr = picture.Allocate(static_cast<uint32_t>(frame.GetFrameSize()));
    if (FAILED(hr))
        return hr;
    if (!picture.Data())
        return E_FAIL;
    // Blank, so the trial never reads uninitialised memory.
    std::memset(picture.Data(), 0, picture.Capacity());
    if (frame.SetBufferPointer(picture.Data(), picture.Capacity()) != UMC::UMC_OK)
        return E_FAIL;
    frame.SetDataSize(picture.Capacity());
    frame.SetTime(0.0, 0.0);
    if (params.aspectX >= 1 && params.aspectY >= 1)
        frame.SetAspectRatio(params.aspectX, params.aspectY);

    CDSFSimpleBuffer coded;
    uint32_t capacity = std::max(params.bitRate / 8, kSmallestTrialOutput);
    // The engine may code at a higher rate than the record's (a raised level).
    if (auto* mpeg2 = dynamic_cast<UMC::MPEG2VideoEncoder*>(engine))
        capacity =
            std::max<uint32_t>(capacity, static_cast<uint32_t>(std::min<size_t>(mpeg2->MaxPictureBytes(), UINT32_MAX)));
    hr = coded.Allocate(capacity);
    if (FAILED(hr))
        return hr;
    UMC::MediaData output;
    if (output.SetBufferPointer(coded.Data(), coded.Capacity()) != UMC::UMC_OK)
        return E_FAIL;
    // An engine that holds the frame back for reordering hands it out on a drain.
    if (engine->EncodeFrame(&frame, &output) == UMC::UMC_ERR_NOT_ENOUGH_DATA)
        engine->EncodeFrame(nullptr, &output);
    const size_t n = output.GetDataSize();
    if (n == 0 || n > coded.Capacity() || n > UINT32_MAX)
        return E_FAIL;
    hr = sequenceHeader.Reserve(static_cast<uint32_t>(n));
    if (SUCCEEDED(hr))
        hr = sequenceHeader.Append(static_cast<int32_t>(n), coded.Data());
    return FAILED(hr) ? hr : S_OK;
}

const BYTE* CVantorMpeg12EncoderSettings::BuildSequenceHeader(HRESULT* result) {
    const HRESULT hr = MakeSequenceHeader();
    if (result)
        *result = hr;
    if (FAILED(hr)) {
        sequenceHeader.Free();
        return nullptr;
    }
    return sequenceHeader.Data();
}

// Out of memory is told apart from the rest: an output type without its
// sequence header is no type a decoder downstream can take.
HRESULT CVantorMpeg12EncoderSettings::MakeSequenceHeader() {
    HRESULT hr = sequenceHeader.Reserve(params.bitRate / 8);
    if (FAILED(hr))
        return hr;
    if (!sequenceHeader.Data())
        return E_FAIL;  // a bit rate below 8 gives no buffer
    std::memset(sequenceHeader.Data(), 0, sequenceHeader.Capacity());
    if (!UMC::IsValid(params.streamType))
        return E_FAIL;
    std::unique_ptr<UMC::VideoEncoder> engine(trialEngineFactory_ ? trialEngineFactory_(params.streamType) : nullptr);
    if (!engine)
        return trialEngineFactory_ ? E_OUTOFMEMORY : E_FAIL;
    const UMC::Status status = engine->InitEngine(&params);
    if (status == UMC::UMC_ERR_ALLOC || status == static_cast<UMC::Status>(E_OUTOFMEMORY))
        return E_OUTOFMEMORY;
    if (status != UMC::UMC_OK)
        return E_FAIL;
    hr = TrialEncode(engine.get());
    if (FAILED(hr))
        return hr;
    const BYTE* bytes = sequenceHeader.Data();
    const uint32_t n = sequenceHeader.Size();
    if (!vantor::mpeg::HasStartCodeAt(bytes, n, 0, vantor::mpeg::kSequenceHeaderCode))
        return E_FAIL;
    // The group's own bytes follow it: a group start code in the last four bytes does not count.
    const size_t group = vantor::mpeg::FindStartCodeOf(bytes, n - 1, vantor::mpeg::kGroupStartCode, 4);
    const uint32_t end = group == vantor::mpeg::kNoStartCode ? 0 : static_cast<uint32_t>(group);
    if (end < 8)
        return E_FAIL;
    // Only the header (and its extensions) stays: Reserve keeps the bytes.
    CDSFSimpleBuffer header;
    hr = header.Append(static_cast<int32_t>(end), bytes);
    if (SUCCEEDED(hr))
        hr = sequenceHeader.Reserve(end);
    if (SUCCEEDED(hr))
        hr = sequenceHeader.Append(static_cast<int32_t>(end), header.Data());
    return FAILED(hr) ? hr : S_OK;
}
