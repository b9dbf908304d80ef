// VantorMpeg2EncoderPropertyPage: the encoder filter's property page, which a
// property frame (OleCreatePropertyFrame, a graph editor) creates by the CLSID
// that the filter's ISpecifyPropertyPages names. It edits the filter through
// IVantorMpeg2VideoEncoder only, so it shows what any client would see: values
// are read on Activate and written on Apply, and a value the filter refuses is
// reported on the page instead of being dropped.
// Used on the frame's thread only, as every property page is.
#pragma once

#include <ocidl.h>
#include <olectl.h>

#include <string>

#include "VantorMpeg2Codec.h"
#include "encoder_page_values.h"
#include "platform/dshow/unknown.h"

// {125D7757-9E85-4DB9-8331-B199113C0D3D}
inline constexpr CLSID CLSID_VantorMpeg2EncoderPropertyPage = {
    0x125d7757, 0x9e85, 0x4db9, {0x83, 0x31, 0xb1, 0x99, 0x11, 0x3c, 0x0d, 0x3d}};

class VantorMpeg2EncoderPropertyPage : public IPropertyPage, public CUnknown {
public:
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    explicit VantorMpeg2EncoderPropertyPage(IUnknown* outer);
    ~VantorMpeg2EncoderPropertyPage() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    // IPropertyPage
    HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override;
    HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    HRESULT STDMETHODCALLTYPE Deactivate() override;
    HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override;
    // Takes the first object's IVantorMpeg2VideoEncoder (E_NOINTERFACE when it
    // has none); a count of 0 lets the object go.
    HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT STDMETHODCALLTYPE Show(UINT command) override;
    HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override;
    HRESULT STDMETHODCALLTYPE IsPageDirty() override;
    // Writes what changed, stream type first. A value the page cannot read
    // (E_INVALIDARG) writes nothing; a setter's refusal (E_ACCESSDENIED while
    // the graph runs) stops there. Either way the page shows why and stays
    // dirty, and the failure is the answer.
    HRESULT STDMETHODCALLTYPE Apply() override;
    HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
    void OnCommand(int control, int notification);

    // The filter's values into `values`; the first failing getter's answer.
    HRESULT ReadFilter(EncoderPageValues* values);
    // The controls' values; E_INVALIDARG with the reason when one is unreadable.
    HRESULT ReadControls(EncoderPageValues* values, std::wstring* reason);
    HRESULT WriteChanges(const EncoderPageValues& wanted);
    void ShowValues(const EncoderPageValues& values);
    void ShowStreamDefaults(int32_t streamType);
    void ShowStatus(const std::wstring& text);
    void SetDirty(bool dirty);

    IPropertyPageSite* site_ = nullptr;
    IVantorMpeg2VideoEncoder* encoder_ = nullptr;
    HWND dialog_ = nullptr;
    bool dirty_ = false;
    // Set while the page fills its own controls, whose change notifications
    // are then no edits.
    bool filling_ = false;
};
