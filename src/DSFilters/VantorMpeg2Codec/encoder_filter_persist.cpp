// VantorMpeg2VideoEncoder's IPersistStream: the settings of the current codec
// object through the layout of encoder_persist.h.
#include "encoder_persist.h"
#include "mpeg_encoder_filter.h"

HRESULT VantorMpeg2VideoEncoder::GetClassID(CLSID* clsid) { return CVantorDShowBaseVideoEncoder::GetClassID(clsid); }

HRESULT VantorMpeg2VideoEncoder::IsDirty() {
    CAutoLock lock(&m_csFilter);
    return settingsChanges_ != cleanChanges_ ? S_OK : S_FALSE;
}

HRESULT VantorMpeg2VideoEncoder::SnapshotSettings(EncoderPersistedSettings* saved, uint64_t* changes) {
    CAutoLock lock(&m_csFilter);
    CVantorMpeg12EncoderSettings* settings = KnownSettings();
    if (!settings)
        return E_NOTIMPL;
    *changes = settingsChanges_;
    return CaptureEncoderSettings(*settings, saved);
}

HRESULT VantorMpeg2VideoEncoder::Load(IStream* stream) {
    if (!stream)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    if (!IsStopped())
        return E_ACCESSDENIED;
    if (!KnownSettings())
        return E_NOTIMPL;
    // Everything is read, checked and allocated before the first change.
    EncoderPersistedSettings saved;
    HRESULT hr = ReadEncoderSettings(stream, &saved);
    if (FAILED(hr))
        return hr;
    BSTR label = nullptr;
    hr = MakePersistedLabel(saved, &label);
    if (FAILED(hr))
        return hr;
    hr = SwitchStreamType(saved.streamType);
    CVantorMpeg12EncoderSettings* settings = SUCCEEDED(hr) ? KnownSettings() : nullptr;
    if (!settings) {
        // Only the codec object's selection can fail, and that has changed the filter.
        SysFreeString(label);
        ++settingsChanges_;
        return FAILED(hr) ? hr : E_FAIL;
    }
    ApplyEncoderSettings(saved, label, *settings);
    cleanChanges_ = settingsChanges_;
    return S_OK;
}

HRESULT VantorMpeg2VideoEncoder::Save(IStream* stream, BOOL clearDirty) {
    if (!stream)
        return E_POINTER;
    // The stream is written outside the filter lock: it may be slow or call back.
    EncoderPersistedSettings saved;
    uint64_t changes = 0;
    HRESULT hr = SnapshotSettings(&saved, &changes);
    if (FAILED(hr))
        return hr;
    hr = WriteEncoderSettings(stream, saved);
    if (SUCCEEDED(hr) && clearDirty) {
        CAutoLock lock(&m_csFilter);
        cleanChanges_ = changes;
    }
    return hr;
}

HRESULT VantorMpeg2VideoEncoder::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    EncoderPersistedSettings saved;
    uint64_t changes = 0;
    const HRESULT hr = SnapshotSettings(&saved, &changes);
    if (FAILED(hr))
        return hr;
    // Save refuses such a label, so there is no size to promise.
    if (saved.label.size() > kMaxPersistedLabelBytes)
        return STG_E_CANTSAVE;
    size->QuadPart = EncoderSettingsStreamSize(saved);
    return S_OK;
}
