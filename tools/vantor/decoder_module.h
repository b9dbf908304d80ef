// VantorMpeg2Codec.ax beside the program: loaded without registration, its
// decoder and encoder made through their class objects, or asked to
// (un)register itself.
#pragma once

#include <string>

#include "platform/sdk.h"

namespace vantor::tool {

// The module's published class id of "Vantor Mpeg2 Decoder".
inline constexpr CLSID kVantorMpeg2DecoderClsid = {
    0x04ad00dc, 0xd809, 0x4ac4, {0xa4, 0xbe, 0xa7, 0x5a, 0x2f, 0xf3, 0x1a, 0x03}};
// ... and of "Vantor Mpeg2 Encoder".
inline constexpr CLSID kVantorMpeg2EncoderClsid = {
    0x04ad00dc, 0xd809, 0x4ac4, {0xa4, 0xbe, 0xa7, 0x5a, 0x2f, 0xf3, 0x1a, 0x00}};
inline constexpr wchar_t kModuleFileName[] = L"VantorMpeg2Codec.ax";

// The directory of the running program, with a trailing backslash.
std::wstring ProgramDirectory();
// Wide text for messages, in the console's code page.
std::string Narrow(const std::wstring& text);
// "{04AD00DC-D809-4AC4-A4BE-A75A2FF31A03}".
std::string GuidText(const GUID& guid);

class DecoderModule {
public:
    DecoderModule() = default;
    // Unloads the module once it says nothing of it is in use.
    ~DecoderModule();
    DecoderModule(const DecoderModule&) = delete;
    DecoderModule& operator=(const DecoderModule&) = delete;

    // Loads the module from beside the program; false with a message.
    bool Load(std::string* error);
    const std::wstring& Path() const { return path_; }

    // A new decoder filter (one reference for the caller), as a class factory
    // makes it for CoCreateInstance.
    HRESULT CreateDecoder(IBaseFilter** filter) { return CreateFilter(kVantorMpeg2DecoderClsid, filter); }
    HRESULT CreateEncoder(IBaseFilter** filter) { return CreateFilter(kVantorMpeg2EncoderClsid, filter); }
    HRESULT Register();
    HRESULT Unregister();

private:
    using EntryFn = HRESULT(WINAPI*)();
    using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    template <typename F>
    F Export(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

    HRESULT CreateFilter(REFCLSID clsid, IBaseFilter** filter);

    HMODULE module_ = nullptr;
    std::wstring path_;
};

}  // namespace vantor::tool
