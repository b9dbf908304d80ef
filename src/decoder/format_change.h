// A new sequence header in the stream that shows the pictures otherwise than
// the input type does (DVB channels switch between 720, 704 and 544 pixels a
// line; DVD menus and titles differ): the input type for the pictures from
// there on, and the output types to propose for them.
#pragma once

#include <cstddef>

#include "codec/media_type_list.h"
#include "mediatype/media_type.h"
#include "platform/sdk.h"

namespace vantor {

struct FormatChange {
    CMediaType input;            // the stored input type with the new sequence header
    CMediaTypeList proposals;    // output types for it, the current output's kind first
    bool outputChanges = false;  // the current output type does not suit the new pictures
};

// Looks at the sequence header that begins `unit` (an access unit of the
// corrector), if any. S_FALSE: none there, one that does not parse, or one
// that shows the pictures as the stored input type's header does. S_OK:
// `change` describes the new format. E_OUTOFMEMORY.
HRESULT FindFormatChange(const BYTE* unit, size_t size, const AM_MEDIA_TYPE& storedInput,
                         const AM_MEDIA_TYPE& currentOutput, FormatChange* change);

}  // namespace vantor
