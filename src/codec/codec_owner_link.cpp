/*
 * Lets a codec object get and deliver samples through its owner, and records the owner's class
 * name once, at construction. Both sample calls check for an owner and an output pin first.
 */
#include "codec/codec_owner_link.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace {

std::string RuntimeClassName(ICodecOwner* owner) {
    const char* mangled = typeid(*owner).name();
    int status = 0;
    // The demangler returns a malloc'ed string, or null on failure; the mangled name then stands
    // in, and free accepts the null.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = "class ";
    name += (status == 0 && demangled) ? demangled : mangled;
    std::free(demangled);
    return name;
}

}  // namespace

CCodecOwnerLink::CCodecOwnerLink(ICodecOwner* owner)
    : ownerFilter_(owner), ownerClassName_(owner ? RuntimeClassName(owner) : "_") {}

HRESULT CCodecOwnerLink::GetDeliveryBuffer(IMediaSample** sample, DWORD flags) {
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    if (!ownerFilter_ || !ownerFilter_->HasOutputPin())
        return E_POINTER;
    return ownerFilter_->GetDeliveryBuffer(sample, nullptr, nullptr, flags);
}

HRESULT CCodecOwnerLink::DeliverSample(IMediaSample* sample) {
    if (!sample || !ownerFilter_ || !ownerFilter_->HasOutputPin())
        return E_POINTER;
    IVantorOutputSamplesProvider* provider = nullptr;
    // Having no provider is no error: the sample then goes out unstamped.
    if (FAILED(ownerFilter_->QueryOutputSamplesProvider(&provider)))
        provider = nullptr;
    if (provider) {
        // A sample that could not be stamped is not delivered; the provider reference is released
        // on this path too.
        HRESULT hr = provider->PrepareOutputSample(sample);
        if (FAILED(hr)) {
            provider->Release();
            return hr;
        }
    }
    HRESULT hr = ownerFilter_->Deliver(sample);
    if (provider)
        provider->Release();
    // Other success codes, such as S_FALSE, become S_OK.
    return FAILED(hr) ? hr : S_OK;
}
