/*
 * Answers ICodecAPI calls by looking up a property and working on the filter's current settings.
 * The property methods first check their out pointers, then pass a lambda to WithProperty, which
 * takes the filter lock, finds the property and rejects one the current stream type does not
 * honour. Inside the lambda, values travel as plain 32-bit numbers, and PutValue and TakeValue
 * convert them to and from VARIANTs. Changes also raise the filter's settingsChanges_ counter,
 * which its IsDirty compares with the count at the last clean point. Whole-record saving and
 * loading go to the filter itself.
 */
#include "encoder_codec_api.h"

#include "codec_api_properties.h"
#include "mpeg_encoder_filter.h"

namespace {

using codecapi::Access;
using codecapi::Property;

// Writes the type tag and one union member without freeing what `to` held before. A nonzero
// VT_BOOL becomes VARIANT_TRUE, which is -1 and not 1.
void PutValue(VARIANT* to, VARTYPE type, uint32_t value) {
    to->vt = type;
    if (type == VT_BOOL)
        to->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    else
        to->ulVal = value;
}

// The value of `from` when it has the property's own type; a VT_BOOL is
// only VARIANT_TRUE or VARIANT_FALSE.
bool TakeValue(const VARIANT& from, VARTYPE type, uint32_t* value) {
    // No coercion is tried: a VT_I4 holding 5 is refused for a VT_UI4 property.
    if (from.vt != type)
        return false;
    if (type != VT_BOOL) {
        *value = from.ulVal;
        return true;
    }
    if (from.boolVal != VARIANT_TRUE && from.boolVal != VARIANT_FALSE)
        return false;
    *value = from.boolVal == VARIANT_TRUE ? 1 : 0;
    return true;
}

}  // namespace

// Identity and lifetime belong to the filter's owner, so a reference held on this interface keeps
// the filter itself alive.
HRESULT VantorEncoderCodecApi::QueryInterface(REFIID riid, void** object) {
    return filter_.GetOwner()->QueryInterface(riid, object);
}

ULONG VantorEncoderCodecApi::AddRef() { return filter_.GetOwner()->AddRef(); }

ULONG VantorEncoderCodecApi::Release() { return filter_.GetOwner()->Release(); }

template <typename Body>
HRESULT VantorEncoderCodecApi::WithProperty(const GUID* api, Body body) {
    if (!api)
        return E_POINTER;
    CAutoLock lock(&filter_.m_csFilter);
    CVantorMpeg12EncoderSettings* settings = filter_.KnownSettings();
    const Property* property = codecapi::FindProperty(*api);
    // The order matters: the null tests come first because AccessOf needs both the property and
    // the settings' stream type. The lock is held until `body` returns, so the settings it
    // receives cannot be switched meanwhile by code that takes the same lock.
    if (!settings || !property || codecapi::AccessOf(*property, settings->params.streamType) == Access::Unsupported)
        return E_NOTIMPL;
    return body(*property, *settings);
}

HRESULT VantorEncoderCodecApi::IsSupported(const GUID* api) {
    return WithProperty(api, [](const Property&, CVantorMpeg12EncoderSettings&) { return S_OK; });
}

HRESULT VantorEncoderCodecApi::IsModifiable(const GUID* api) {
    return WithProperty(api, [this](const Property& p, CVantorMpeg12EncoderSettings& s) {
        const bool writable = codecapi::AccessOf(p, s.params.streamType) == Access::ReadWrite;
        // The stopped state is read under the same lock that SetValue takes, but the answer can be
        // out of date once this call returns.
        return writable && filter_.IsStopped() ? S_OK : S_FALSE;
    });
}

HRESULT VantorEncoderCodecApi::GetParameterRange(const GUID* api, VARIANT* min, VARIANT* max, VARIANT* step) {
    if (!min || !max || !step)
        return E_POINTER;
    return WithProperty(api, [&](const Property& p, CVantorMpeg12EncoderSettings& s) {
        const codecapi::ValueSet values = codecapi::ValuesOf(p, s.params.streamType);
        if (!values.linear)
            return VFW_E_CODECAPI_ENUMERATED;
        PutValue(min, codecapi::TypeOf(p), values.min);
        PutValue(max, codecapi::TypeOf(p), values.max);
        PutValue(step, codecapi::TypeOf(p), values.step);
        return S_OK;
    });
}

HRESULT VantorEncoderCodecApi::GetParameterValues(const GUID* api, VARIANT** values, ULONG* count) {
    if (!values || !count)
        return E_POINTER;
    *values = nullptr;
    *count = 0;
    return WithProperty(api, [&](const Property& p, CVantorMpeg12EncoderSettings& s) {
        const codecapi::ValueSet set = codecapi::ValuesOf(p, s.params.streamType);
        if (set.linear)
            return VFW_E_CODECAPI_LINEAR_RANGE;
        // The out parameters are filled in only after the whole list is built, so on failure the
        // caller keeps the null pointer and zero count set above.
        auto* list = static_cast<VARIANT*>(CoTaskMemAlloc(sizeof(VARIANT) * set.count));
        if (!list)
            return E_OUTOFMEMORY;
        for (int i = 0; i < set.count; ++i) {
            VariantInit(&list[i]);
            PutValue(&list[i], codecapi::TypeOf(p), set.listed[i]);
        }
        *values = list;
        *count = static_cast<ULONG>(set.count);
        return S_OK;
    });
}

HRESULT VantorEncoderCodecApi::GetDefaultValue(const GUID* api, VARIANT* value) {
    if (!value)
        return E_POINTER;
    return WithProperty(api, [value](const Property& p, CVantorMpeg12EncoderSettings& s) {
        PutValue(value, codecapi::TypeOf(p), codecapi::DefaultOf(p, s.params.streamType));
        return S_OK;
    });
}

HRESULT VantorEncoderCodecApi::GetValue(const GUID* api, VARIANT* value) {
    if (!value)
        return E_POINTER;
    return WithProperty(api, [value](const Property& p, CVantorMpeg12EncoderSettings& s) {
        const std::optional<uint32_t> current = codecapi::ValueOf(p, s);
        if (!current)
            return VFW_E_CODECAPI_NO_CURRENT_VALUE;
        PutValue(value, codecapi::TypeOf(p), *current);
        return S_OK;
    });
}

HRESULT VantorEncoderCodecApi::SetValue(const GUID* api, VARIANT* value) {
    if (!value)
        return E_POINTER;
    return WithProperty(api, [this, value](const Property& p, CVantorMpeg12EncoderSettings& s) {
        // Checked before the access test, so a running filter answers E_ACCESSDENIED even for a
        // read-only property.
        if (!filter_.IsStopped())
            return E_ACCESSDENIED;
        if (codecapi::AccessOf(p, s.params.streamType) != Access::ReadWrite)
            return S_FALSE;
        uint32_t wanted = 0;
        // `wanted` is checked against the current stream type's set before Store, so a refused
        // value leaves the settings and the counter untouched.
        if (!TakeValue(*value, codecapi::TypeOf(p), &wanted) ||
            !codecapi::ValuesOf(p, s.params.streamType).Contains(wanted))
            return E_INVALIDARG;
        codecapi::Store(p, wanted, s);
        // Counts as a change even when the stored value equals the old one.
        ++filter_.settingsChanges_;
        return S_OK;
    });
}

HRESULT VantorEncoderCodecApi::SetAllDefaults() {
    CAutoLock lock(&filter_.m_csFilter);
    if (!filter_.IsStopped())
        return E_ACCESSDENIED;
    CVantorMpeg12EncoderSettings* settings = filter_.KnownSettings();
    if (!settings)
        return E_NOTIMPL;
    // Raised before the switch, so the filter also counts as changed when SwitchStreamType fails.
    ++filter_.settingsChanges_;
    return filter_.SwitchStreamType(settings->params.streamType);
}

// No lock is taken here: Save takes a snapshot under the filter lock and then writes the stream
// outside it.
HRESULT VantorEncoderCodecApi::GetAllSettings(IStream* stream) { return filter_.Save(stream, FALSE); }

HRESULT VantorEncoderCodecApi::SetAllSettings(IStream* stream) { return filter_.Load(stream); }

HRESULT VantorEncoderCodecApi::RegisterForEvent(const GUID*, LONG_PTR) { return E_NOTIMPL; }

HRESULT VantorEncoderCodecApi::UnregisterForEvent(const GUID*) { return E_NOTIMPL; }

HRESULT VantorEncoderCodecApi::SetValueWithNotify(const GUID*, VARIANT*, GUID**, ULONG*) { return E_NOTIMPL; }

HRESULT VantorEncoderCodecApi::SetAllDefaultsWithNotify(GUID**, ULONG*) { return E_NOTIMPL; }

HRESULT VantorEncoderCodecApi::SetAllSettingsWithNotify(IStream*, GUID**, ULONG*) { return E_NOTIMPL; }
