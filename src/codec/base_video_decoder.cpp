/*
 * Gives the decoder base its fixed identity and its owner link, and answers type enumeration from
 * mediaTypes, which starts empty here; the reserved operations answer E_NOTIMPL unless a derived
 * class overrides them.
 */
#include "codec/base_video_decoder.h"

#include "codec/codec_ids.h"

CVantorBaseVideoDecoder::CVantorBaseVideoDecoder(ICodecOwner* owner)
    : codecName(kMpeg12DecoderName),
      codecDescription(kMpeg12DecoderDescription),
      codecId(CODECID_VantorMpeg12DecoderI),
      ownerLink(owner) {}

CVantorBaseVideoDecoder::~CVantorBaseVideoDecoder() = default;

HRESULT CVantorBaseVideoDecoder::GetMediaType(int position, AM_MEDIA_TYPE* type) {
    return mediaTypes.GetMediaType(position, type);
}

HRESULT CVantorBaseVideoDecoder::ReservedOperation1(void*) { return E_NOTIMPL; }

HRESULT CVantorBaseVideoDecoder::ReservedOperation2(void*, void*) { return E_NOTIMPL; }
