// The module's entry points and class templates.
#include "encoder_property_page.h"
#include "mpeg12_decoder_filter.h"
#include "mpeg_encoder_filter.h"
#include "platform/dshow/class_factory.h"
#include "platform/dshow/dll_entry.h"
#include "platform/dshow/registration.h"
#include "platform/dshow/type_library.h"
#include "setup_data.h"

CFactoryTemplate g_Templates[] = {
    {L"Vantor Mpeg2 Decoder", &CLSID_VantorMpeg2Decoder, CVantorMpeg12Decoder::CreateInstance, nullptr,
     &sudVantorMpeg2Decoder},
    {L"Vantor Mpeg2 Encoder", &CLSID_VantorMpeg2Encoder, VantorMpeg2VideoEncoder::CreateInstance, nullptr,
     &sudVantorMpeg2Encoder},
    // A plain COM class: the filter mapper never sees the page.
    {L"Vantor Mpeg2 Encoder Property Page", &CLSID_VantorMpeg2EncoderPropertyPage,
     VantorMpeg2EncoderPropertyPage::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    return DllEntryPoint(module, reason, reserved);
}

// The type library beside the module is registered too; its failure is not
// the caller's concern (registration of the filters succeeded).
STDAPI DllRegisterServer() {
    HRESULT hr = AMovieDllRegisterServer2(TRUE);
    if (SUCCEEDED(hr) && g_hInst)
        RegisterModuleTypeLibrary(g_hInst);
    return hr;
}

STDAPI DllUnregisterServer() {
    if (g_hInst)
        UnregisterModuleTypeLibrary(g_hInst);
    return AMovieDllRegisterServer2(FALSE);
}
