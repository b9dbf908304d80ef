// Opens the encoder's property page in the frame hosts get
// (OleCreatePropertyFrame) over a filter of the staged module, for a picture of
// it: once the page is up and painted, the frame's window rectangle, in the
// coordinates of the (virtual) desktop, goes to stdout as
//   ready LEFT TOP WIDTH HEIGHT
// and the frame stays open until the program is ended (the picture-taking
// script stops the prefix's server). Exit code 1 when anything fails first.
#include <olectl.h>

#include <cstdio>
#include <string>

#include "platform/sdk.h"

#include "VantorMpeg2Codec.h"
#include "page_driver.h"

namespace {

constexpr CLSID kEncoderClsid = {0x04ad00dc, 0xd809, 0x4ac4, {0xa4, 0xbe, 0xa7, 0x5a, 0x2f, 0xf3, 0x1a, 0x00}};

using ServerFn = HRESULT(WINAPI*)();

bool RegisterStagedModule() {
    wchar_t path[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring module = path;
    module = module.substr(0, module.find_last_of(L'\\') + 1) + L"VantorMpeg2Codec.ax";
    HMODULE handle = LoadLibraryW(module.c_str());
    auto registerServer =
        handle ? reinterpret_cast<ServerFn>(reinterpret_cast<void*>(GetProcAddress(handle, "DllRegisterServer")))
               : nullptr;
    return registerServer && registerServer() == S_OK;
}

// Values worth showing: a labelled MPEG-2 stream off its defaults.
void ShowcaseSettings(IVantorMpeg2VideoEncoder* settings) {
    settings->SetStreamType(2);
    settings->SetBitRate(8000000);
    settings->SetGopLength(12);
    settings->SetRateControlMode(1);
    BSTR label = SysAllocString(L"Evening news, studio 2");
    settings->SetLabel(label);
    SysFreeString(label);
}

DWORD WINAPI Announce(void*) {
    pagetest::PageDriver page;
    if (!page.WaitForPage()) {
        std::fprintf(stderr, "page_shot: no page appeared\n");
        ExitProcess(1);
    }
    // Painted before anyone looks.
    RedrawWindow(page.Frame(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT frame = {};
    GetWindowRect(page.Frame(), &frame);
    std::printf("ready %ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main() {
    if (FAILED(OleInitialize(nullptr)) || !RegisterStagedModule()) {
        std::fprintf(stderr, "page_shot: the module could not be registered\n");
        return 1;
    }
    IBaseFilter* filter = nullptr;
    IVantorMpeg2VideoEncoder* settings = nullptr;
    ISpecifyPropertyPages* specify = nullptr;
    CAUUID pages = {};
    if (FAILED(CoCreateInstance(kEncoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&filter))) ||
        FAILED(filter->QueryInterface(IID_IVantorMpeg2VideoEncoder, reinterpret_cast<void**>(&settings))) ||
        FAILED(filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify))) ||
        FAILED(specify->GetPages(&pages))) {
        std::fprintf(stderr, "page_shot: no encoder filter with pages\n");
        return 1;
    }
    ShowcaseSettings(settings);
    HANDLE announcer = CreateThread(nullptr, 0, Announce, nullptr, 0, nullptr);
    IUnknown* object = filter;
    OleCreatePropertyFrame(nullptr, 40, 40, L"Vantor Mpeg2 Encoder", 1, &object, pages.cElems, pages.pElems, 0, 0,
                           nullptr);
    // Closed by hand (the script's run ends here only when someone closes it).
    WaitForSingleObject(announcer, INFINITE);
    CoTaskMemFree(pages.pElems);
    specify->Release();
    settings->Release();
    filter->Release();
    OleUninitialize();
    return 0;
}
