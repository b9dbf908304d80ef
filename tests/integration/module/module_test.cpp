// The shipped module from outside, as regsvr32, the filter mapper and a COM
// client see it: the registry keys and mapper entries of its two filters, its
// type library, its class objects, and the decoder filter's COM identity before
// anything is connected.
// The ids and tables expected here are written out, not taken from the module's
// headers, so that a wrong id in the module cannot agree with itself. The prefix
// is fresh per run and the tests run in this order: the first sees a module that
// was never registered.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/sdk.h"
#include "support/child_process.h"
#include "support/com_ref.h"

// The decoder's interface as a client declares it: IUnknown and one method.
// Outside the unnamed namespace: there the compiler would know every class of
// the hierarchy, find no implementation and "devirtualise" the call into none.
struct ISamplesProvider : public IUnknown {
    // Fourth slot of the vtable, after the three of IUnknown; the order and calling convention are
    // the whole contract with the module. The struct carries no id, so kSamplesProviderInterface
    // has to be passed beside it in each query.
    virtual HRESULT STDMETHODCALLTYPE PrepareOutputSample(IMediaSample* sample) = 0;
};

namespace {

using graphtest::RunRegsvr32;
using graphtest::ScratchCopy;

// The decoder's and the encoder's class ids differ in their last byte alone, 03 against 00, so a
// swap of the two is easy to overlook.
constexpr CLSID kDecoderClsid = {0x04ad00dc, 0xd809, 0x4ac4, {0xa4, 0xbe, 0xa7, 0x5a, 0x2f, 0xf3, 0x1a, 0x03}};
constexpr wchar_t kDecoderName[] = L"Vantor Mpeg2 Decoder";
// Above MERIT_DO_NOT_USE (0x200000), while the encoder's merit lies below it. That is why the two
// are looked up with different minimum merits in ExpectRegistered.
constexpr DWORD kDecoderMerit = 0x400000;
constexpr CLSID kEncoderClsid = {0x04ad00dc, 0xd809, 0x4ac4, {0xa4, 0xbe, 0xa7, 0x5a, 0x2f, 0xf3, 0x1a, 0x00}};
constexpr wchar_t kEncoderName[] = L"Vantor Mpeg2 Encoder";
constexpr DWORD kEncoderMerit = 0x100000;
constexpr CLSID kPageClsid = {0x125d7757, 0x9e85, 0x4db9, {0x83, 0x31, 0xb1, 0x99, 0x11, 0x3c, 0x0d, 0x3d}};
constexpr wchar_t kPageName[] = L"Vantor Mpeg2 Encoder Property Page";
constexpr GUID kTypeLibraryId = {0x524cb3dc, 0xf584, 0x4140, {0xb6, 0x96, 0x86, 0xcc, 0xcb, 0xd1, 0xad, 0x5e}};
constexpr IID kDecoderInterface = {0x09bffa03, 0x622f, 0x4822, {0x80, 0xd8, 0xc5, 0xb8, 0x6e, 0xe8, 0xab, 0x57}};
constexpr IID kSamplesProviderInterface = {
    0x740352fe, 0x3c01, 0x4792, {0xa3, 0x0d, 0x1c, 0xcd, 0x16, 0x45, 0x02, 0x29}};
constexpr CLSID kNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

constexpr GUID kVideo = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID kDvdEncryptedPack = {0xed0b916a, 0x044d, 0x11d1, {0xaa, 0x78, 0x00, 0xc0, 0x4f, 0xc3, 0x1d, 0x60}};
constexpr GUID kMpeg2Pack = {0x36523b13, 0x8ee5, 0x11d1, {0x8c, 0xa3, 0x00, 0x60, 0xb0, 0x57, 0x66, 0x4a}};
constexpr GUID kMpeg2Pes = {0xe06d8020, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};
constexpr GUID kMpeg2Video = {0xe06d8026, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};
// This id and the next differ only in the last digit of the first field, 80 against 81, as the two
// RGB ids do with 7d and 7e.
constexpr GUID kMpeg1Packet = {0xe436eb80, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
constexpr GUID kMpeg1Payload = {0xe436eb81, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
constexpr GUID kYv12 = {0x32315659, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID kYuy2 = {0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID kRgb24 = {0xe436eb7d, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
constexpr GUID kRgb32 = {0xe436eb7e, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
constexpr GUID kNv12 = {0x3231564e, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID kUyvy = {0x59565955, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID kLine21Data = {0x670aea80, 0x3a82, 0x11d0, {0xb7, 0x9b, 0x00, 0xaa, 0x00, 0x37, 0x67, 0xa7}};
constexpr GUID kLine21BytePair = {0x6e8d4a22, 0x310c, 0x11d0, {0xb7, 0x9a, 0x00, 0xaa, 0x00, 0x37, 0x67, 0xa7}};

struct TypePair {
    GUID major, minor;
};
// The order counts: DescribePins lists types as they are stored and PinLine in table order, so the
// two lines match only if the module registers its types in this sequence. ExpectUnregistered also
// picks entry 3, the plain video and MPEG-2 pair, by its index.
const TypePair kMpegTypes[] = {
    {kDvdEncryptedPack, kMpeg2Video}, {kMpeg2Pack, kMpeg2Video}, {kMpeg2Pes, kMpeg2Video}, {kVideo, kMpeg2Video},
    {kVideo, kMpeg1Packet},           {kVideo, kMpeg1Payload},
};
const TypePair kRawTypes[] = {{kVideo, kYv12}, {kVideo, kYuy2}, {kVideo, kRgb24}, {kVideo, kRgb32}};
// The decoder delivers two more layouts than the encoder registers.
const TypePair kDecoderOutputTypes[] = {{kVideo, kYv12},  {kVideo, kYuy2}, {kVideo, kRgb24},
                                        {kVideo, kRgb32}, {kVideo, kNv12}, {kVideo, kUyvy}};
const TypePair kCaptionTypes[] = {{kLine21Data, kLine21BytePair}};

template <typename T>
using ComPtr = test::Ref<T>;

// A GUID in braces takes 38 characters and a terminator, 39 in all, so 40 is enough.
std::wstring GuidText(const GUID& guid) {
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

// PrintToString gives a quoted, escaped form, which keeps a path with characters outside ASCII
// readable in a failure message.
std::string Narrow(const std::wstring& text) { return testing::PrintToString(text); }

// A GUID's text is ASCII: plain characters read best in a failure message.
std::string GuidString(const GUID& guid) {
    std::wstring wide = GuidText(guid);
    return std::string(wide.begin(), wide.end());
}

using RegisterFn = HRESULT(WINAPI*)();
using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

// Holds the raw library handle and has no destructor that frees it: deleting a Module leaves the
// DLL loaded, and a caller that wants it gone calls FreeLibrary itself. The function pointers are
// good only while the DLL is loaded.
struct Module {
    HMODULE handle = nullptr;
    std::wstring path;
    RegisterFn registerServer = nullptr;
    RegisterFn unregisterServer = nullptr;
    GetClassObjectFn getClassObject = nullptr;
    RegisterFn canUnloadNow = nullptr;

    // True only if each of the five exports is found. DllMain is looked up for its presence alone
    // and is not kept. After a false answer the handle may still be set, since the library can
    // load and lack an export.
    bool Load(const std::wstring& file) {
        path = file;
        handle = LoadLibraryW(file.c_str());
        if (!handle)
            return false;
        registerServer = Export<RegisterFn>("DllRegisterServer");
        unregisterServer = Export<RegisterFn>("DllUnregisterServer");
        getClassObject = Export<GetClassObjectFn>("DllGetClassObject");
        canUnloadNow = Export<RegisterFn>("DllCanUnloadNow");
        return registerServer && unregisterServer && getClassObject && canUnloadNow &&
               GetProcAddress(handle, "DllMain");
    }
    template <typename F>
    F Export(const char* name) {
        // A missing export comes back as null and is caught by Load's final test. Going through
        // void* avoids the warning some compilers give for a cast between unrelated function
        // types.
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
    }
};

// Keeps the last backslash, so a file name can be appended directly: C:\a\b.ax gives C:\a\.
// Without any backslash, npos + 1 wraps to 0 and the result is empty.
std::wstring Directory(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

std::wstring ExecutableDirectory() {
    wchar_t path[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return Directory(path);
}

// Windows paths ignore case, but this is a comparison of text only: a short 8.3 name and the long
// name of the same file count as different.
bool SamePath(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

std::wstring ClassKey(const CLSID& clsid) { return L"CLSID\\" + GuidText(clsid); }

// HKEY_CLASSES_ROOT is a merged view of the machine's and the user's classes, so a key left in
// either of them is seen here.
bool KeyExists(const std::wstring& subkey) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A null name reads the key's default value. The buffer size is given in bytes, 2048 for 1024
// characters, and RegGetValueW counts the terminator in it. A missing key, a missing value and one
// too long for the buffer all give nullopt, which ExpectClassKey shows as (none).
std::optional<std::wstring> ReadString(const std::wstring& subkey, const wchar_t* name) {
    wchar_t value[1024] = {};
    DWORD bytes = sizeof(value);
    if (RegGetValueW(HKEY_CLASSES_ROOT, subkey.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

// One mapper entry as its moniker's property bag tells it.
struct MapperEntry {
    std::wstring friendlyName;
    std::vector<BYTE> filterData;
};

// Gives nullopt both for a moniker that cannot be read and for one of another class, so callers
// can walk a whole enumeration and keep only their own entries. An entry whose FilterData cannot
// be read is still returned, with that vector empty, so that it is counted and then fails on its
// merit and pins.
std::optional<MapperEntry> ReadEntry(IMoniker* moniker, const CLSID& clsid) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())))
        return std::nullopt;
    auto readString = [&](const wchar_t* name) {
        VARIANT value;
        VariantInit(&value);
        // The type asked for is set before the read; the answer's type is tested again afterwards,
        // because bstrVal means something only for a VT_BSTR.
        value.vt = VT_BSTR;
        std::wstring text;
        if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR)
            text = value.bstrVal;
        VariantClear(&value);
        return text;
    };
    CLSID found;
    if (FAILED(CLSIDFromString(readString(L"CLSID").c_str(), &found)) || !IsEqualCLSID(found, clsid))
        return std::nullopt;
    MapperEntry entry;
    entry.friendlyName = readString(L"FriendlyName");
    VARIANT value;
    VariantInit(&value);
    void* data = nullptr;
    LONG upper = -1;
    // The order of the tests matters: parray is touched only once the type is known to be a byte
    // array, and the data is locked last, so no failing branch leaves a lock behind.
    if (SUCCEEDED(bag->Read(L"FilterData", &value, nullptr)) && value.vt == (VT_ARRAY | VT_UI1) &&
        SUCCEEDED(SafeArrayGetUBound(value.parray, 1, &upper)) && SUCCEEDED(SafeArrayAccessData(value.parray, &data))) {
        const BYTE* bytes = static_cast<const BYTE*>(data);
        // The upper bound is the last index, not the count: for an array starting at 0 with upper
        // bound 295, 296 bytes are copied.
        entry.filterData.assign(bytes, bytes + upper + 1);
        // Must come before VariantClear, which cannot destroy an array that is still locked.
        SafeArrayUnaccessData(value.parray);
    }
    VariantClear(&value);
    return entry;
}

// The merit of a registration is the second DWORD of its FilterData.
DWORD MeritOf(const MapperEntry& entry) {
    DWORD merit = 0;
    // Data shorter than 8 bytes has no second DWORD and gives merit 0, which matches neither
    // filter's merit.
    if (entry.filterData.size() >= 8)
        std::memcpy(&merit, entry.filterData.data() + 4, 4);
    return merit;
}

// The merits of `clsid`'s entries that EnumMatchingFilters gives for one
// input or output type, from `minimumMerit` up.
std::vector<DWORD> MatchingMerits(const CLSID& clsid, bool output, const TypePair& type, DWORD minimumMerit) {
    std::vector<DWORD> merits;
    ComPtr<IFilterMapper2> mapper;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                mapper.OutVoid()))) {
        ADD_FAILURE() << "no filter mapper";
        return merits;
    }
    const GUID types[2] = {type.major, type.minor};
    ComPtr<IEnumMoniker> monikers;
    // The two calls mirror each other: the side under test gets its "needed" flag and one major
    // and minor pair, the other side gets FALSE and no types. Exact matching is off, so entries
    // registered with wildcard types are enumerated too.
    HRESULT hr = output ? mapper->EnumMatchingFilters(monikers.Out(), 0, FALSE, minimumMerit, FALSE, 0, nullptr,
                                                      nullptr, nullptr, FALSE, TRUE, 1, types, nullptr, nullptr)
                        : mapper->EnumMatchingFilters(monikers.Out(), 0, FALSE, minimumMerit, TRUE, 1, types, nullptr,
                                                      nullptr, FALSE, FALSE, 0, nullptr, nullptr, nullptr);
    if (FAILED(hr) || !monikers.Get())
        return merits;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.Out(), nullptr) == S_OK) {
        if (std::optional<MapperEntry> entry = ReadEntry(moniker.Get(), clsid))
            merits.push_back(MeritOf(*entry));
    }
    return merits;
}

// `clsid`'s entries in the default filter category, whatever their types.
std::vector<MapperEntry> CategoryEntries(const CLSID& clsid) {
    std::vector<MapperEntry> entries;
    ComPtr<ICreateDevEnum> devices;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                devices.OutVoid()))) {
        ADD_FAILURE() << "no device enumerator";
        return entries;
    }
    ComPtr<IEnumMoniker> monikers;
    // Compared with S_OK, not tested with FAILED: for an empty category the call succeeds with
    // S_FALSE and gives no enumerator to walk.
    if (devices->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, monikers.Out(), 0) != S_OK)
        return entries;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.Out(), nullptr) == S_OK) {
        if (std::optional<MapperEntry> entry = ReadEntry(moniker.Get(), clsid))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

// The mapper keeps a registration in its own stored form, whatever version of
// REGFILTER2 it was given: a header {version, merit, pin count, 0}; per pin a
// record {"Npi3", REG_PINFLAG_* flags, instances, type count, medium count,
// category offset} followed by its type records {"Nty3", 0, major offset, minor
// offset}; the GUIDs at the offsets. Each pin becomes one line of text, so that
// a difference shows where it is.
std::vector<std::string> DescribePins(const std::vector<BYTE>& data) {
    std::vector<std::string> pins;
    // Each read goes through a bounds check, so truncated or odd data ends in a "malformed" line
    // and not in a read past the vector.
    auto dword = [&](size_t offset, DWORD* value) {
        if (offset + 4 > data.size())
            return false;
        std::memcpy(value, data.data() + offset, 4);
        return true;
    };
    auto guid = [&](DWORD offset) {
        GUID value;
        if (offset + sizeof(GUID) > data.size())
            return std::string("(outside)");
        std::memcpy(&value, data.data() + offset, sizeof(GUID));
        return GuidString(value);
    };
    auto tagged = [&](size_t offset, const char* tag) {
        // The first byte of a tag, the N in the format above, varies from record to record, so the
        // comparison starts one byte in.
        return offset + 4 <= data.size() && std::memcmp(data.data() + offset + 1, tag, 3) == 0;
    };
    DWORD version = 0, count = 0;
    // The one-line answer cannot equal any PinLine, so an unexpected format fails the comparison
    // and says why.
    if (!dword(0, &version) || version != 2 || !dword(8, &count))
        return {"(not a version-2 FilterData)"};
    // Walks the records with one running offset: 16 for the header, 24 per pin, 16 per type. In
    // the decoder's data the input pin starts at 16 and its six types end at 136, the output pin
    // with six types ends at 256, and the caption pin with one type ends at 296.
    size_t offset = 16;
    for (DWORD p = 0; p < count; ++p) {
        DWORD flags = 0, types = 0, mediums = 0, category = 0;
        // The instance count at offset + 8 is passed over, so it is not checked by any test. Of
        // the category only its presence is noted.
        if (!tagged(offset, "pi3") || !dword(offset + 4, &flags) || !dword(offset + 12, &types) ||
            !dword(offset + 16, &mediums) || !dword(offset + 20, &category)) {
            pins.push_back("(malformed pin record)");
            return pins;
        }
        std::string line = "flags " + std::to_string(flags) + (category ? " category" : "") + " mediums " +
                           std::to_string(mediums) + " types";
        offset += 24;
        for (DWORD t = 0; t < types; ++t, offset += 16) {
            DWORD major = 0, minor = 0;
            if (!tagged(offset, "ty3") || !dword(offset + 8, &major) || !dword(offset + 12, &minor)) {
                pins.push_back(line + " (malformed type record)");
                return pins;
            }
            line += " " + guid(major) + "/" + guid(minor);
        }
        pins.push_back(line);
        // The filters register no mediums, and what follows them is unknown.
        if (mediums)
            return pins;
    }
    return pins;
}

// Must stay in step, character for character, with the line DescribePins builds. It has no word
// for a category and a fixed medium count of 0, so a pin registered with either one fails the
// comparison.
std::string PinLine(DWORD flags, const TypePair* types, size_t count) {
    std::string line = "flags " + std::to_string(flags) + " mediums 0 types";
    for (size_t i = 0; i < count; ++i)
        line += " " + GuidString(types[i].major) + "/" + GuidString(types[i].minor);
    return line;
}

bool TypeLibraryRegistered() {
    ComPtr<ITypeLib> library;
    // LoadRegTypeLib opens the file as well as reading the registry, so true means that version
    // 1.0 is registered and its file can be loaded.
    return SUCCEEDED(LoadRegTypeLib(kTypeLibraryId, 1, 0, 0, library.Out()));
}

class ModuleTest : public ::testing::Test {
protected:
    // One Module serves the whole suite, so the count of live objects behind DllCanUnloadNow
    // carries over from test to test. A test that leaks an object makes later tests fail where
    // they expect S_OK.
    static void SetUpTestSuite() {
        module_ = new Module;
        ASSERT_TRUE(module_->Load(ExecutableDirectory() + L"VantorMpeg2Codec.ax"));
    }
    static void TearDownTestSuite() {
        delete module_;
        module_ = nullptr;
    }
    // COM is entered and left once per test, on the test's own thread.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }

    const Module& M() const { return *module_; }

    void ExpectClassKey(const CLSID& clsid, const wchar_t* name, const std::wstring& modulePath) {
        const std::wstring key = ClassKey(clsid);
        // value_or turns an absent value into a text that matches no expected name, so the failure
        // shows what was missing in place of a crash on an empty optional.
        EXPECT_EQ(ReadString(key, nullptr).value_or(L"(none)"), name);
        std::wstring server = ReadString(key + L"\\InprocServer32", nullptr).value_or(L"(none)");
        EXPECT_TRUE(SamePath(server, modulePath)) << "InprocServer32 is " << Narrow(server);
        EXPECT_EQ(ReadString(key + L"\\InprocServer32", L"ThreadingModel").value_or(L"(none)"), L"Both");
    }

    // The filter's one entry in the default category: its name, merit and pins.
    void ExpectCategoryEntry(const CLSID& clsid, const wchar_t* name, DWORD merit,
                             const std::vector<std::string>& pins) {
        std::vector<MapperEntry> entries = CategoryEntries(clsid);
        // An ASSERT, because the lines below index entries[0]. It also catches a second
        // registration of the same class.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].friendlyName, name);
        EXPECT_EQ(MeritOf(entries[0]), merit);
        EXPECT_EQ(DescribePins(entries[0].filterData), pins);
    }

    // Expects the complete state after registration: class keys, matches by type, and the stored
    // pin records. The path is a parameter because ModuleWithoutTypeLibraryStillRegisters
    // registers a copy elsewhere. The type library is left out, as it is registered in some
    // callers and not in others.
    void ExpectRegistered(const std::wstring& modulePath) {
        {
            SCOPED_TRACE("decoder");
            ExpectClassKey(kDecoderClsid, kDecoderName, modulePath);
            for (const TypePair& type : kMpegTypes) {
                SCOPED_TRACE("input " + GuidString(type.major) + "/" + GuidString(type.minor));
                EXPECT_EQ(MatchingMerits(kDecoderClsid, false, type, MERIT_DO_NOT_USE),
                          std::vector<DWORD>{kDecoderMerit});
                // Found at its merit and gone one step above: together the two lookups show that
                // the mapper itself honours the value, not only that it is stored.
                EXPECT_EQ(MatchingMerits(kDecoderClsid, false, type, kDecoderMerit + 1), std::vector<DWORD>{});
            }
            for (const TypePair& type : kDecoderOutputTypes) {
                SCOPED_TRACE("output " + GuidString(type.minor));
                EXPECT_EQ(MatchingMerits(kDecoderClsid, true, type, MERIT_DO_NOT_USE),
                          std::vector<DWORD>{kDecoderMerit});
            }
            ExpectCategoryEntry(
                kDecoderClsid, kDecoderName, kDecoderMerit,
                {PinLine(0, kMpegTypes, std::size(kMpegTypes)),
                 PinLine(REG_PINFLAG_B_OUTPUT, kDecoderOutputTypes, std::size(kDecoderOutputTypes)),
                 PinLine(REG_PINFLAG_B_ZERO | REG_PINFLAG_B_OUTPUT, kCaptionTypes, std::size(kCaptionTypes))});
        }
        {
            SCOPED_TRACE("encoder");
            ExpectClassKey(kEncoderClsid, kEncoderName, modulePath);
            for (const TypePair& type : kRawTypes) {
                SCOPED_TRACE("input " + GuidString(type.minor));
                // The minimum is 0 here: the encoder's merit of 0x100000 is below
                // MERIT_DO_NOT_USE, so the limit used for the decoder would hide it.
                EXPECT_EQ(MatchingMerits(kEncoderClsid, false, type, 0), std::vector<DWORD>{kEncoderMerit});
            }
            // Below MERIT_DO_NOT_USE, as compressors are: intelligent connect never inserts it.
            const TypePair yv12 = {kVideo, kYv12};
            EXPECT_EQ(MatchingMerits(kEncoderClsid, false, yv12, kEncoderMerit), std::vector<DWORD>{kEncoderMerit});
            EXPECT_EQ(MatchingMerits(kEncoderClsid, false, yv12, kEncoderMerit + 1), std::vector<DWORD>{});
            for (const TypePair& type : kMpegTypes) {
                SCOPED_TRACE("output " + GuidString(type.major) + "/" + GuidString(type.minor));
                EXPECT_EQ(MatchingMerits(kEncoderClsid, true, type, 0), std::vector<DWORD>{kEncoderMerit});
            }
            // A graph builder may end a raw video stream in the encoder's input.
            ExpectCategoryEntry(kEncoderClsid, kEncoderName, kEncoderMerit,
                                {PinLine(REG_PINFLAG_B_RENDERER, kRawTypes, std::size(kRawTypes)),
                                 PinLine(REG_PINFLAG_B_OUTPUT, kMpegTypes, std::size(kMpegTypes))});
        }
        {
            // The encoder's property page: a COM class only, no filter.
            SCOPED_TRACE("property page");
            ExpectClassKey(kPageClsid, kPageName, modulePath);
            EXPECT_EQ(CategoryEntries(kPageClsid).size(), 0u);
        }
    }

    // Used before registration as well as after removal, so it also shows that a test starts from
    // a clean registry. One lookup by type per filter is enough here, since the category walk
    // finds an entry whatever its types are.
    void ExpectUnregistered() {
        for (const CLSID* clsid : {&kDecoderClsid, &kEncoderClsid, &kPageClsid}) {
            SCOPED_TRACE(GuidString(*clsid));
            EXPECT_FALSE(KeyExists(ClassKey(*clsid)));
            EXPECT_EQ(CategoryEntries(*clsid).size(), 0u);
        }
        EXPECT_EQ(MatchingMerits(kDecoderClsid, false, kMpegTypes[3], 0), std::vector<DWORD>{});
        EXPECT_EQ(MatchingMerits(kEncoderClsid, false, kRawTypes[0], 0), std::vector<DWORD>{});
        EXPECT_FALSE(TypeLibraryRegistered());
    }

    // Made on first use and kept for the rest of one test, as gtest builds a new fixture object
    // for each. The factory counts as a live object of the module, so tests that expect
    // DllCanUnloadNow to answer S_OK reset factory_ first.
    ComPtr<IClassFactory>& Factory() {
        if (!factory_.Get()) {
            EXPECT_EQ(M().getClassObject(kDecoderClsid, IID_IClassFactory, factory_.OutVoid()), S_OK);
        }
        return factory_;
    }

    // A decoder filter of its own, through the module's class factory.
    void CreateFilter(ComPtr<IBaseFilter>& filter) {
        ASSERT_EQ(Factory()->CreateInstance(nullptr, IID_IBaseFilter, filter.OutVoid()), S_OK);
        ASSERT_NE(filter.Get(), nullptr);
    }

    static inline Module* module_ = nullptr;
    ComPtr<IClassFactory> factory_;
};

// Has to run first, while nothing has been registered. The second call shows that removing what is
// already gone counts as success too.
TEST_F(ModuleTest, UnregisteringANeverRegisteredModuleSucceeds) {
    ExpectUnregistered();
    EXPECT_EQ(M().unregisterServer(), S_OK);
    EXPECT_EQ(M().unregisterServer(), S_OK);
    ExpectUnregistered();
}

TEST_F(ModuleTest, Regsvr32RegistersBothFiltersAndUnregistersThem) {
    // The path is quoted because it may contain spaces, which would split it into several
    // arguments. The registration is done by another process, so what is checked afterwards comes
    // from the registry and not from state inside this one.
    ASSERT_EQ(RunRegsvr32(L"\"" + M().path + L"\""), 0u);
    ExpectRegistered(M().path);

    // A client now creates either filter by its class id alone.
    for (const CLSID* filterClass : {&kDecoderClsid, &kEncoderClsid}) {
        SCOPED_TRACE(GuidString(*filterClass));
        ComPtr<IPersist> persist;
        // Goes through the registry, unlike Factory(), which calls the module's export directly:
        // this shows that the InprocServer32 path really leads to a DLL that serves the class.
        ASSERT_EQ(CoCreateInstance(*filterClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist, persist.OutVoid()), S_OK);
        CLSID clsid = {};
        EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
        EXPECT_TRUE(IsEqualCLSID(clsid, *filterClass));
    }

    ASSERT_EQ(RunRegsvr32(L"/u \"" + M().path + L"\""), 0u);
    ExpectUnregistered();
    for (const CLSID* filterClass : {&kDecoderClsid, &kEncoderClsid}) {
        SCOPED_TRACE(GuidString(*filterClass));
        ComPtr<IPersist> persist;
        // The module is still loaded in this process, yet creation has to fail: with the class key
        // gone, COM no longer knows which server to ask.
        EXPECT_EQ(CoCreateInstance(*filterClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist, persist.OutVoid()),
                  REGDB_E_CLASSNOTREG);
    }
}

TEST_F(ModuleTest, RegisteringTwiceLeavesOneRegistration) {
    ASSERT_EQ(M().registerServer(), S_OK);
    // A second registration must overwrite the first. ExpectRegistered would see a duplicate as
    // two category entries or as two merits for one type.
    ASSERT_EQ(M().registerServer(), S_OK);
    ExpectRegistered(M().path);

    EXPECT_EQ(M().unregisterServer(), S_OK);
    ExpectUnregistered();
}

TEST_F(ModuleTest, TypeLibraryBesideTheModuleIsRegisteredWithIt) {
    const std::wstring typeLibrary = Directory(M().path) + L"VantorMpeg2Codec.tlb";
    // Checked first, so that a library file missing from the test directory is told apart from a
    // failure to register it.
    ASSERT_NE(GetFileAttributesW(typeLibrary.c_str()), INVALID_FILE_ATTRIBUTES);

    ASSERT_EQ(M().registerServer(), S_OK);
    BSTR registeredPath = nullptr;
    // Asks the registry for the path alone; the load below then proves that the file at that path
    // is usable.
    ASSERT_EQ(QueryPathOfRegTypeLib(kTypeLibraryId, 1, 0, 0, &registeredPath), S_OK);
    EXPECT_TRUE(SamePath(registeredPath, typeLibrary)) << "registered as " << Narrow(registeredPath);
    // The path is a BSTR allocated for the caller, who frees it.
    SysFreeString(registeredPath);

    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadRegTypeLib(kTypeLibraryId, 1, 0, 0, library.Out()), S_OK);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(library->GetTypeInfoOfGuid(kDecoderInterface, info.Out()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_INTERFACE);
    // cFuncs counts only functions declared by the interface itself; inherited ones belong to the
    // base type, which is reached below through implemented type 0.
    EXPECT_EQ(attributes->cFuncs, 0) << "the interface has no methods of its own";
    EXPECT_EQ(attributes->cImplTypes, 1);
    // The attributes belong to the type info that gave them and go back to that same object,
    // before the pointer is used again for the base type.
    info->ReleaseTypeAttr(attributes);
    HREFTYPE baseType = 0;
    ComPtr<ITypeInfo> base;
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &baseType), S_OK);
    ASSERT_EQ(info->GetRefTypeInfo(baseType, base.Out()), S_OK);
    ASSERT_EQ(base->GetTypeAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualIID(attributes->guid, IID_IUnknown));
    base->ReleaseTypeAttr(attributes);
    base.Reset();
    info.Reset();
    library.Reset();

    EXPECT_EQ(M().unregisterServer(), S_OK);
    ExpectUnregistered();
}

TEST_F(ModuleTest, ModuleWithoutTypeLibraryStillRegisters) {
    ScratchCopy copy(M().path);
    ASSERT_TRUE(copy.Copied());
    Module alone;
    // The copy has a path of its own, so Windows loads it as a second module, with its own globals
    // and object count beside the suite's module.
    ASSERT_TRUE(alone.Load(copy.Path()));

    EXPECT_EQ(alone.registerServer(), S_OK);
    ExpectRegistered(copy.Path());
    // Registration succeeds and the filters are complete; the library is the one part that is
    // absent.
    EXPECT_FALSE(TypeLibraryRegistered());

    EXPECT_EQ(alone.unregisterServer(), S_OK);
    ExpectUnregistered();
    // Comes after the last call through `alone`, whose pointers are dead from here on. It also has
    // to happen while `copy` exists, as Windows does not delete the file of a loaded DLL.
    FreeLibrary(alone.handle);
}

TEST_F(ModuleTest, ClassObjectsAreHandedOutForBothFiltersOnly) {
    // An id that the module does not serve, for the refusal case.
    const CLSID otherClass = {0x6f4a2c10, 0x8d3b, 0x4e57, {0x9a, 0x61, 0x2b, 0x7c, 0x0d, 0x9e, 0x4f, 0x98}};
    struct Case {
        const CLSID* clsid;
        const IID* iid;
        HRESULT expected;
    };
    // IID_IBaseFilter is refused even for the filters' classes, because the export hands out the
    // class factory, and only CreateInstance on that makes a filter. The property page's class is
    // not among the cases.
    const Case cases[] = {
        {&otherClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {&kDecoderClsid, &IID_IClassFactory, S_OK},
        {&kDecoderClsid, &IID_IUnknown, S_OK},
        {&kDecoderClsid, &IID_IBaseFilter, E_NOINTERFACE},
        {&kEncoderClsid, &IID_IClassFactory, S_OK},
        {&kEncoderClsid, &IID_IUnknown, S_OK},
        {&kEncoderClsid, &IID_IBaseFilter, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(GuidString(*c.clsid) + " " + GuidString(*c.iid));
        // Starts as a value that is not null, so the check below shows that a refusal writes null
        // to the pointer and does not just leave it alone.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(M().getClassObject(*c.clsid, *c.iid, &object), c.expected);
        EXPECT_EQ(object != nullptr, c.expected == S_OK);
        // Each success carries a reference for the caller; without this release the module would
        // count live objects in the tests that follow.
        if (object)
            static_cast<IUnknown*>(object)->Release();
    }
    EXPECT_EQ(M().getClassObject(kDecoderClsid, IID_IClassFactory, nullptr), E_POINTER);

    // The encoder's factory makes the encoder.
    ComPtr<IClassFactory> encoderFactory;
    ASSERT_EQ(M().getClassObject(kEncoderClsid, IID_IClassFactory, encoderFactory.OutVoid()), S_OK);
    ComPtr<IBaseFilter> encoder;
    ASSERT_EQ(encoderFactory->CreateInstance(nullptr, IID_IBaseFilter, encoder.OutVoid()), S_OK);
    CLSID clsid = {};
    EXPECT_EQ(encoder->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, kEncoderClsid));
    // The encoder and its factory are both alive here. The answer may turn to S_OK only after the
    // two resets below.
    EXPECT_EQ(M().canUnloadNow(), S_FALSE);
    encoder.Reset();
    encoderFactory.Reset();
    EXPECT_EQ(M().canUnloadNow(), S_OK);
}

// An outer object that counts what its inner object forwards to it and hands
// every query but IUnknown on to the inner object.
class CountingOuter : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        // Counted before anything else, null pointer included, so that a test can prove that a
        // call did or did not come through the outer object.
        ++queries;
        lastQuery = riid;
        if (!object)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *object = static_cast<IUnknown*>(this);
            // Answers IUnknown with itself, which is what makes the outer object the one identity
            // of the aggregate.
            AddRef();
            return S_OK;
        }
        if (!inner) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // A delegating interface obtained here takes its reference by way of this object's AddRef,
        // so `references` rises even though the inner object answered the query.
        return inner->QueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Never deletes: the tests keep the object on the stack, and the 1 that `references` starts
    // with stands for that owner. The count is a plain integer, so it suits one thread only.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    IUnknown* inner = nullptr;  // the inner object's non-delegating IUnknown
    ULONG references = 1;
    int queries = 0;
    IID lastQuery = {};
};

// COM lets an aggregated object be asked only for IUnknown at creation, since the outer object
// needs the inner one's own unknown to control its life. The refusal has to leave the outer object
// untouched: no reference taken and no query made.
TEST_F(ModuleTest, AggregationIsRefusedForAnyInterfaceButIUnknown) {
    CountingOuter outer;
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(Factory()->CreateInstance(&outer, IID_IBaseFilter, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(outer.references, 1u);
    EXPECT_EQ(outer.queries, 0);
    // The factory itself keeps the module in use, so it goes before the question whether anything
    // else is left.
    factory_.Reset();
    EXPECT_EQ(M().canUnloadNow(), S_OK) << "nothing was left alive";
}

TEST_F(ModuleTest, ModuleStaysLoadedWhileAFilterLives) {
    EXPECT_EQ(M().canUnloadNow(), S_OK);
    ComPtr<IBaseFilter> filter;
    CreateFilter(filter);
    // With the factory released, the filter is the only thing that can account for the S_FALSE
    // below.
    factory_.Reset();
    EXPECT_EQ(M().canUnloadNow(), S_FALSE);
    filter.Reset();
    EXPECT_EQ(M().canUnloadNow(), S_OK);
}

struct InterfaceCase {
    const char* name;
    const IID* iid;
};
// Shared by the identity test and the aggregation test, so an interface added here is checked in
// both. The names serve the failure messages only.
const InterfaceCase kFilterInterfaces[] = {
    {"IUnknown", &IID_IUnknown},
    {"IBaseFilter", &IID_IBaseFilter},
    {"IMediaFilter", &IID_IMediaFilter},
    {"IPersist", &IID_IPersist},
    {"IAMovieSetup", &IID_IAMovieSetup},
    {"IVantorOutputSamplesProvider", &kSamplesProviderInterface},
    {"IVantorMpeg2VideoDecoder", &kDecoderInterface},
};

// COM's identity rule: a query for IUnknown gives the same pointer from whichever interface it is
// made. Each interface is reached from the identity and then asked to lead back, so queries are
// tested in both directions.
TEST_F(ModuleTest, FilterInterfacesShareOneIdentity) {
    ComPtr<IBaseFilter> filter;
    CreateFilter(filter);
    ComPtr<IUnknown> identity;
    ASSERT_EQ(filter->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);

    for (const InterfaceCase& c : kFilterInterfaces) {
        SCOPED_TRACE(c.name);
        // Every COM interface starts with the three IUnknown methods, so one pointer type can hold
        // each case's interface and call them on it.
        ComPtr<IUnknown> itf;
        ASSERT_EQ(identity->QueryInterface(*c.iid, itf.OutVoid()), S_OK);
        ComPtr<IUnknown> itsIdentity;
        EXPECT_EQ(itf->QueryInterface(IID_IUnknown, itsIdentity.OutVoid()), S_OK);
        EXPECT_EQ(itsIdentity.Get(), identity.Get());
        ComPtr<IBaseFilter> itsFilter;
        EXPECT_EQ(itf->QueryInterface(IID_IBaseFilter, itsFilter.OutVoid()), S_OK);
        EXPECT_EQ(itsFilter.Get(), filter.Get());
        // Set to something other than null, to show that the refused query below clears it.
        void* none = reinterpret_cast<void*>(1);
        EXPECT_EQ(itf->QueryInterface(*c.iid, nullptr), E_POINTER);
        // Seeking belongs on the output pin: the graph calls a filter-level one as well.
        EXPECT_EQ(itf->QueryInterface(IID_IMediaSeeking, &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
    }

    ComPtr<IPersist> persist;
    ASSERT_EQ(filter->QueryInterface(IID_IPersist, persist.OutVoid()), S_OK);
    CLSID clsid = {};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, kDecoderClsid));
    EXPECT_EQ(persist->GetClassID(nullptr), E_POINTER);
}

// The module registers the filter through its class templates, not through the
// filter object: asking the object changes nothing.
TEST_F(ModuleTest, MovieSetupOfTheFilterHasNoSetupData) {
    ComPtr<IBaseFilter> filter;
    CreateFilter(filter);
    ComPtr<IAMovieSetup> setup;
    ASSERT_EQ(filter->QueryInterface(IID_IAMovieSetup, setup.OutVoid()), S_OK);
    // S_FALSE counts as success for callers that test with SUCCEEDED; the category is read between
    // the two calls to show that no entry was written.
    EXPECT_EQ(setup->Register(), S_FALSE);
    EXPECT_EQ(CategoryEntries(kDecoderClsid).size(), 0u);
    EXPECT_EQ(setup->Unregister(), S_FALSE);
}

TEST_F(ModuleTest, AggregatedFilterForwardsEveryInterfaceToTheOuterObject) {
    CountingOuter outer;
    // What arrives in `inner` is the non-delegating unknown: its AddRef and Release count on the
    // filter itself, and its QueryInterface does not go back to the outer object.
    ASSERT_EQ(Factory()->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    ASSERT_NE(outer.inner, nullptr);
    EXPECT_EQ(outer.references, 1u) << "the inner unknown's reference is the inner object's own";

    for (const InterfaceCase& c : kFilterInterfaces) {
        // The inner object answers this one with its non-delegating unknown, whose references
        // never reach the outer count, so the numbers below would not hold.
        if (IsEqualIID(*c.iid, IID_IUnknown))
            continue;
        SCOPED_TRACE(c.name);
        // A raw pointer, because the test compares the count that each AddRef and Release returns.
        IUnknown* itf = nullptr;
        ASSERT_EQ(outer.inner->QueryInterface(*c.iid, reinterpret_cast<void**>(&itf)), S_OK);
        ASSERT_NE(itf, nullptr);
        // The count through one round: 1 before, 2 with `itf`, 3 and back to 2 by the pair below,
        // 3 and 2 again for each of the two queries once released, and 1 after the last Release.
        EXPECT_EQ(outer.references, 2u) << "the interface's reference belongs to the outer object";
        EXPECT_EQ(itf->AddRef(), 3u);
        EXPECT_EQ(itf->Release(), 2u);

        const int queriesBefore = outer.queries;
        IBaseFilter* filter = nullptr;
        EXPECT_EQ(itf->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
        // Exactly one more: the interface passes the query to the outer object, which hands it to
        // the non-delegating unknown, and that answers without coming back.
        EXPECT_EQ(outer.queries, queriesBefore + 1);
        EXPECT_TRUE(IsEqualIID(outer.lastQuery, IID_IBaseFilter));
        if (filter)
            filter->Release();
        IUnknown* identity = nullptr;
        EXPECT_EQ(itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
        // Seen through any of its interfaces, the aggregate is the outer object; the filter's own
        // unknown must not show.
        EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
        if (identity)
            identity->Release();

        EXPECT_EQ(itf->Release(), 1u);
    }
    EXPECT_EQ(outer.references, 1u);
    // The last reference to the filter, taken by CreateInstance. The pointer is cleared next so
    // that the outer object cannot forward a query to an object that is gone.
    outer.inner->Release();
    outer.inner = nullptr;
    factory_.Reset();
    EXPECT_EQ(M().canUnloadNow(), S_OK) << "the inner object went with its last reference";
}

PIN_DIRECTION DirectionOf(IPin* pin) {
    // Starts as neither direction: PINDIR_INPUT is 0, so a variable left at zero by a failed call
    // would pass for an input pin.
    PIN_DIRECTION direction = static_cast<PIN_DIRECTION>(-1);
    EXPECT_EQ(pin->QueryDirection(&direction), S_OK);
    return direction;
}

TEST_F(ModuleTest, EveryPinExistsAtOnceAndTheOutputWaitsForTheInput) {
    ComPtr<IBaseFilter> filter;
    CreateFilter(filter);

    ComPtr<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(pins.Out()), S_OK);
    IPin* listed[4] = {};
    ULONG fetched = 0;
    // Asks for one more than expected: S_FALSE with three fetched proves that there is no fourth
    // pin, where asking for three could not.
    EXPECT_EQ(pins->Next(4, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    ComPtr<IPin> input, output, captions;
    ASSERT_EQ(filter->FindPin(L"In", input.Out()), S_OK);
    ASSERT_EQ(filter->FindPin(L"Out", output.Out()), S_OK);
    ASSERT_EQ(filter->FindPin(L"CC", captions.Out()), S_OK);
    // FindPin and the enumerator must give the very same objects, in the order input, output,
    // captions.
    EXPECT_EQ(listed[0], input.Get());
    EXPECT_EQ(listed[1], output.Get());
    EXPECT_EQ(listed[2], captions.Get());
    // Next adds a reference to each pin it lists. The fourth slot stays null, hence the test.
    for (IPin* pin : listed)
        if (pin)
            pin->Release();
    EXPECT_EQ(DirectionOf(input.Get()), PINDIR_INPUT);
    EXPECT_EQ(DirectionOf(output.Get()), PINDIR_OUTPUT);

    // The output types are made from the input type: none before it.
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(output->EnumMediaTypes(types.Out()), S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    fetched = 0;
    EXPECT_EQ(types->Next(1, &type, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    // Nothing can be decided for the output (buffer sizes, types) before the
    // input is connected, so connecting the output first is refused.
    ComPtr<IBaseFilter> renderer;
    // The null renderer takes any media type, so a failed connection below can be laid to the
    // decoder and not to its peer.
    ASSERT_EQ(CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.OutVoid()),
              S_OK);
    ComPtr<IEnumPins> rendererPins;
    ComPtr<IPin> rendererInput;
    ASSERT_EQ(renderer->EnumPins(rendererPins.Out()), S_OK);
    ASSERT_EQ(rendererPins->Next(1, rendererInput.Out(), nullptr), S_OK);

    VIDEOINFOHEADER format = {};
    format.AvgTimePerFrame = 400000;
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = 64;
    format.bmiHeader.biHeight = 48;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 12;
    format.bmiHeader.biCompression = MAKEFOURCC('Y', 'V', '1', '2');
    // Twelve bits a pixel: 64 x 48 x 3 / 2 is 4608 bytes. The type is complete and consistent, so
    // the missing input is the reason left for refusing it.
    format.bmiHeader.biSizeImage = 64 * 48 * 3 / 2;
    AM_MEDIA_TYPE yv12 = {};
    yv12.majortype = kVideo;
    yv12.subtype = kYv12;
    yv12.bFixedSizeSamples = TRUE;
    yv12.lSampleSize = format.bmiHeader.biSizeImage;
    yv12.formattype = FORMAT_VideoInfo;
    yv12.cbFormat = sizeof(format);
    yv12.pbFormat = reinterpret_cast<BYTE*>(&format);

    // Not compared with one code, as QueryAccept may refuse with S_FALSE or with an error.
    EXPECT_NE(output->QueryAccept(&yv12), S_OK);
    // Null leaves the choice to the pins, which takes another path through Connect than a type
    // given in full; both have to fail.
    const AM_MEDIA_TYPE* offers[] = {&yv12, nullptr};
    for (const AM_MEDIA_TYPE* offered : offers) {
        SCOPED_TRACE(offered ? "YV12" : "any type");
        EXPECT_TRUE(FAILED(output->Connect(rendererInput.Get(), offered)));
        ComPtr<IPin> peer;
        // Both ends are asked, because a connection that fails halfway must not leave either pin
        // believing that it has a peer.
        EXPECT_EQ(output->ConnectedTo(peer.Out()), VFW_E_NOT_CONNECTED);
        EXPECT_EQ(rendererInput->ConnectedTo(peer.Out()), VFW_E_NOT_CONNECTED);
    }

    // Quality messages stop at the decoder, connected or not.
    ComPtr<IQualityControl> quality;
    ASSERT_EQ(output->QueryInterface(IID_IQualityControl, quality.OutVoid()), S_OK);
    // The fields are type, proportion in thousandths, lateness and time stamp: a request to go
    // down to half the rate, from a renderer that is 1 ms early (-10000 units of 100 ns).
    Quality message = {Famine, 500, -10000, 0};
    EXPECT_EQ(quality->Notify(renderer.Get(), message), S_OK);
}

TEST_F(ModuleTest, SamplesProviderStampsNothingBeforeAnInputType) {
    ComPtr<IBaseFilter> filter;
    CreateFilter(filter);
    ComPtr<ISamplesProvider> provider;
    ASSERT_EQ(filter->QueryInterface(kSamplesProviderInterface, provider.OutVoid()), S_OK);
    EXPECT_EQ(provider->PrepareOutputSample(nullptr), E_POINTER);

    // Without an input type there is no frame duration: the sample stays as it was.
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(
        CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, allocator.OutVoid()),
        S_OK);
    // One buffer of 4608 bytes, alignment 1, no prefix. An allocator gives out buffers only after
    // its properties are set and it is committed, in that order.
    ALLOCATOR_PROPERTIES wanted = {1, 4608, 1, 0}, got = {};
    ASSERT_EQ(allocator->SetProperties(&wanted, &got), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(sample.Out(), nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(provider->PrepareOutputSample(sample.Get()), E_FAIL);
    REFERENCE_TIME start = 0, stop = 0;
    // E_FAIL alone would not show that the sample was left untouched, so its time and both flags
    // are read back.
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
    // The sample goes back to the allocator before Decommit, so the memory can be freed there and
    // no buffer is left outstanding.
    sample.Reset();
    allocator->Decommit();
}

}  // namespace
