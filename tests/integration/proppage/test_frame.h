// A property frame of the tests' own, made as a graph editor makes its own:
// a top-level window with the page and OK, Cancel and Apply buttons, and the
// page site. Apply is enabled when the page reports itself dirty; OK applies
// and closes only when that succeeds, as a property sheet keeps a page whose
// apply failed. Run on the thread of the page (a single-threaded apartment);
// another thread drives it by window messages.
#pragma once

#include <ocidl.h>
#include <olectl.h>

#include <vector>

namespace pagetest {

// Button ids, those of a property sheet's frame.
constexpr int kApplyButton = 0x3021;

struct FrameRecord {
    // The answers of the page's Apply, in order, and the flags of each
    // OnStatusChange it made.
    std::vector<HRESULT> applies;
    std::vector<DWORD> statusChanges;
    bool closedByOk = false;
};

// Creates `page`'s frame around `object` and runs it until it is closed;
// what the frame saw comes back. E_FAIL (and an empty record) when the page
// did not take the object or could not be shown.
HRESULT RunTestFrame(IPropertyPage* page, IUnknown* object, FrameRecord* record);

}  // namespace pagetest
