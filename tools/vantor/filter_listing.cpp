/*
 * Asks the system's filter mapper for the filters that accept MPEG-2 video and reads each one's
 * details from its moniker. A property that is missing or of another type leaves its field at the
 * default, so a partly readable entry is still listed.
 */
#include "filter_listing.h"

#include <cstring>

namespace vantor::tool {

namespace {

template <typename T>
void SafeRelease(T*& p) {
    if (p)
        p->Release();
    p = nullptr;
}

// Reads name, class id and merit from a filter moniker's property bag.
void ReadFilter(IMoniker* moniker, std::vector<RegisteredFilter>* filters) {
    IPropertyBag* bag = nullptr;
    // A moniker whose property bag cannot be opened is left out of the list, and the enumeration
    // goes on.
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))))
        return;
    RegisteredFilter filter;
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal)
        filter.name = value.bstrVal;
    // One VARIANT serves all three reads and owns the string or array it was given, so it is
    // cleared after each.
    VariantClear(&value);
    if (SUCCEEDED(bag->Read(L"CLSID", &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal)
        CLSIDFromString(value.bstrVal, &filter.clsid);
    VariantClear(&value);
    if (SUCCEEDED(bag->Read(L"FilterData", &value, nullptr)) && value.vt == (VT_ARRAY | VT_UI1) && value.parray) {
        void* data = nullptr;
        // Starts as an empty range: if neither bound can be read, the count is -1 - 0 + 1 = 0 and
        // the size test fails.
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(value.parray, 1, &lower);
        SafeArrayGetUBound(value.parray, 1, &upper);
        if (upper - lower + 1 >= 8 && SUCCEEDED(SafeArrayAccessData(value.parray, &data))) {
            // The merit sits in bytes 4 to 7, hence the minimum of 8 bytes above.
            std::memcpy(&filter.merit, static_cast<const BYTE*>(data) + 4, sizeof filter.merit);
            filter.haveMerit = true;
            SafeArrayUnaccessData(value.parray);
        }
    }
    VariantClear(&value);
    bag->Release();
    filters->push_back(filter);
}

}  // namespace

HRESULT FindMpeg2VideoFilters(std::vector<RegisteredFilter>* filters) {
    filters->clear();
    IFilterMapper2* mapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(&mapper));
    if (FAILED(hr))
        return hr;
    // A single pair of major type and subtype, which is why the call below passes a count of 1 for
    // two GUIDs.
    const GUID input[2] = {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO};
    IEnumMoniker* monikers = nullptr;
    hr = mapper->EnumMatchingFilters(&monikers, 0, FALSE, 0, TRUE, 1, input, nullptr, nullptr, FALSE, FALSE, 0, nullptr,
                                     nullptr, nullptr);
    if (SUCCEEDED(hr) && monikers) {
        IMoniker* moniker = nullptr;
        while (monikers->Next(1, &moniker, nullptr) == S_OK) {
            ReadFilter(moniker, filters);
            SafeRelease(moniker);
        }
        hr = S_OK;
    }
    SafeRelease(monikers);
    SafeRelease(mapper);
    return hr;
}

}  // namespace vantor::tool
