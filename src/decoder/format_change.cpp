#include "decoder/format_change.h"

#include <optional>

#include "mediatype/sequence_change.h"
#include "mediatype/sequence_display.h"
#include "mpeg/start_codes.h"

namespace vantor {

namespace {

// The header with its extensions and user data: up to the group or picture
// that follows it.
size_t HeaderLength(const BYTE* unit, size_t size) {
    for (size_t at = mpeg::FindStartCode(unit, size, 4); at != mpeg::kNoStartCode;
         at = mpeg::FindStartCode(unit, size, at + 4)) {
        const BYTE code = unit[at + 3];
        if (code == mpeg::kGroupStartCode || code == mpeg::kPictureStartCode)
            return at;
    }
    return size;
}

}  // namespace

HRESULT FindFormatChange(const BYTE* unit, size_t size, const AM_MEDIA_TYPE& storedInput,
                         const AM_MEDIA_TYPE& currentOutput, FormatChange* change) {
    if (!unit || !change || !mpeg::HasStartCodeAt(unit, size, 0, mpeg::kSequenceHeaderCode))
        return S_FALSE;
    const size_t length = HeaderLength(unit, size);
    mpeg::SequenceHeader next;
    if (mpeg::ParseSequenceHeader(unit, length, &next).status != mpeg::SequenceHeaderStatus::kOk)
        return S_FALSE;
    const std::optional<mpeg::SequenceHeader> current = SequenceHeaderOfType(storedInput);
    if (current && !SequenceChangesPictures(*current, next))
        return S_FALSE;
    HRESULT hr = ReplaceSequenceHeader(storedInput, unit, length, &change->input);
    if (hr == E_OUTOFMEMORY)
        return hr;
    if (FAILED(hr))
        return S_FALSE;  // not a header the decoder could be initialised from: the engine judges it
    change->outputChanges = !OutputTypeSuits(change->input, currentOutput);
    if (!change->outputChanges)
        return S_OK;
    return BuildOutputProposals(change->proposals, &change->input, currentOutput);
}

}  // namespace vantor
