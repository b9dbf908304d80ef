// What DirectShow's filter mapper finds for an MPEG-2 video input: the filters
// intelligent connect would try, with the merit each was registered with.
#pragma once

#include <string>
#include <vector>

#include "platform/sdk.h"

namespace vantor::tool {

struct RegisteredFilter {
    std::wstring name;
    CLSID clsid{};
    // The second DWORD of the moniker's FilterData (the registration's merit).
    DWORD merit = 0;
    bool haveMerit = false;
};

// Every filter registered for Video/MPEG2_VIDEO input (wildcard types
// included), in the mapper's order. COM must be initialised.
HRESULT FindMpeg2VideoFilters(std::vector<RegisteredFilter>* filters);

}  // namespace vantor::tool
