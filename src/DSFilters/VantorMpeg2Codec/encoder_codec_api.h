// ICodecAPI on the encoder filter: the properties of codec_api_properties.h
// over the settings of the current codec object, with the rules of the custom
// settings interface (the filter lock; changes only while stopped, else
// E_ACCESSDENIED; E_NOTIMPL without a codec object of ours). It lives inside
// the filter and shares its identity and reference count.
//
// Answers, beside S_OK:
// - A property the current stream type does not honour (or that the filter
//   does not know): E_NOTIMPL from every method, IsSupported included.
// - IsModifiable: S_FALSE for a read-only property, and for every property
//   while the filter is not stopped.
// - SetValue: S_FALSE (nothing changed) for a read-only property;
//   E_INVALIDARG for a VARIANT of another type than the property's or a value
//   outside its range or list.
// - GetParameterRange on a list: VFW_E_CODECAPI_ENUMERATED; GetParameterValues
//   on a range: VFW_E_CODECAPI_LINEAR_RANGE.
// - GetValue without a current value: VFW_E_CODECAPI_NO_CURRENT_VALUE.
// - SetAllDefaults: the stream type's reset, as selecting the stream type
//   through the custom interface does. GetAllSettings / SetAllSettings: the
//   filter's IPersistStream Save (dirty flag kept) / Load.
// - RegisterForEvent, UnregisterForEvent and the *WithNotify methods: E_NOTIMPL.
//
// Ownership: the caller owns every VARIANT it receives (VariantClear), and
// the array of GetParameterValues (CoTaskMemFree, after VariantClear on each
// element). The out VARIANTs are overwritten without being cleared first.
#pragma once

#include "platform/sdk.h"

class VantorMpeg2VideoEncoder;

namespace codecapi {
struct Property;
}

class VantorEncoderCodecApi : public ICodecAPI {
public:
    explicit VantorEncoderCodecApi(VantorMpeg2VideoEncoder& filter) : filter_(filter) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE IsSupported(const GUID* api) override;
    HRESULT STDMETHODCALLTYPE IsModifiable(const GUID* api) override;
    HRESULT STDMETHODCALLTYPE GetParameterRange(const GUID* api, VARIANT* min, VARIANT* max, VARIANT* step) override;
    HRESULT STDMETHODCALLTYPE GetParameterValues(const GUID* api, VARIANT** values, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE GetDefaultValue(const GUID* api, VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE GetValue(const GUID* api, VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE SetValue(const GUID* api, VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE RegisterForEvent(const GUID* api, LONG_PTR userData) override;
    HRESULT STDMETHODCALLTYPE UnregisterForEvent(const GUID* api) override;
    HRESULT STDMETHODCALLTYPE SetAllDefaults() override;
    HRESULT STDMETHODCALLTYPE SetValueWithNotify(const GUID* api, VARIANT* value, GUID** changed,
                                                 ULONG* changedCount) override;
    HRESULT STDMETHODCALLTYPE SetAllDefaultsWithNotify(GUID** changed, ULONG* changedCount) override;
    HRESULT STDMETHODCALLTYPE GetAllSettings(IStream* stream) override;
    HRESULT STDMETHODCALLTYPE SetAllSettings(IStream* stream) override;
    HRESULT STDMETHODCALLTYPE SetAllSettingsWithNotify(IStream* stream, GUID** changed, ULONG* changedCount) override;

private:
    // Calls `body` with the property and the current settings under the
    // filter lock, once the property is known to be honoured.
    template <typename Body>
    HRESULT WithProperty(const GUID* api, Body body);

    VantorMpeg2VideoEncoder& filter_;
};
