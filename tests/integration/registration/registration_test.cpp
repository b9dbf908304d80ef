// The COM server machinery seen from outside, as a registration tool and the
// filter mapper see a module: the registry keys, the mapper's entries, the type
// library, the class objects and DllCanUnloadNow. The prefix is fresh per run,
// and the tests run in this order: the first sees a never-registered module.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdk.h"
#include "regtest_module.h"
#include "support/child_process.h"
// After the SDK: only the test module's own ids are defined here.
#include <initguid.h>

#include "regtest_filters.h"

namespace {

using graphtest::RunRegsvr32;
using graphtest::ScratchCopy;

// Owns one COM reference and releases it at the end of its scope. It cannot be copied, so no
// reference is released twice.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    // Lets go of the held reference before handing out the slot, so one pointer can be filled
    // again and again. The enumeration loops below rely on this; without it each pass would leak a
    // moniker.
    T** Out() {
        Reset();
        return &p_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    T* operator->() const { return p_; }
    T* Get() const { return p_; }
    void Reset() {
        if (p_)
            p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

using RegisterFn = HRESULT(WINAPI*)();
using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

// A loaded module and its entry points, which are valid as long as the library stays loaded. There
// is no destructor that unloads it: a test that loads a copy calls FreeLibrary itself.
struct Module {
    HMODULE handle = nullptr;
    std::wstring path;
    RegisterFn registerServer = nullptr;
    RegisterFn unregisterServer = nullptr;
    GetClassObjectFn getClassObject = nullptr;
    RegisterFn canUnloadNow = nullptr;
    RegTestCountersFn counters = nullptr;
    RegTestFailNextCreationFn failNextCreation = nullptr;

    bool Load(const std::wstring& file) {
        path = file;
        handle = LoadLibraryW(file.c_str());
        if (!handle)
            return false;
        registerServer = Export<RegisterFn>("DllRegisterServer");
        unregisterServer = Export<RegisterFn>("DllUnregisterServer");
        getClassObject = Export<GetClassObjectFn>("DllGetClassObject");
        canUnloadNow = Export<RegisterFn>("DllCanUnloadNow");
        counters = Export<RegTestCountersFn>("RegTestCounters");
        failNextCreation = Export<RegTestFailNextCreationFn>("RegTestFailNextCreation");
        // A single missing export makes the load fail, so tests can call the pointers without
        // checking them. The handle stays loaded in that case.
        return registerServer && unregisterServer && getClassObject && canUnloadNow && counters && failNextCreation;
    }
    template <typename F>
    F Export(const char* name) {
        // The step through void* avoids the compiler's warning about a cast between unlike
        // function types.
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
    }
    // A snapshot by value. Tests take one first and compare later ones with it, because the counts
    // carry over from test to test.
    RegTestCountersData Counters() const {
        RegTestCountersData data = {};
        counters(&data);
        return data;
    }
};

// Keeps the trailing backslash, so a file name can be appended directly: C:\t\a.dll gives C:\t\. A
// path without a backslash gives an empty string, since npos + 1 is 0.
std::wstring Directory(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

std::wstring ExecutableDirectory() {
    wchar_t path[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return Directory(path);
}

std::wstring GuidText(const GUID& guid) {
    // The braced text form of a GUID is 38 characters, 39 with its terminator.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

std::wstring ClassKey(const CLSID& clsid) { return L"CLSID\\" + GuidText(clsid); }

bool KeyExists(const std::wstring& subkey) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A null name reads the key's default value. A missing key, a value of another type and one too
// long for the buffer all come back as nullopt.
std::optional<std::wstring> ReadString(const std::wstring& subkey, const wchar_t* name) {
    wchar_t value[1024] = {};
    DWORD bytes = sizeof(value);
    if (RegGetValueW(HKEY_CLASSES_ROOT, subkey.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

// Ignores case, as Windows paths do, but compares text only: a short and a long name of the same
// file count as different.
bool SamePath(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

// The bag is handed back as well, so that the caller can read further properties of the same
// entry. An entry without a readable CLSID gives nullopt and is passed over by the callers.
std::optional<CLSID> MonikerClassId(IMoniker* moniker, ComPtr<IPropertyBag>& bag) {
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())))
        return std::nullopt;
    VARIANT value;
    VariantInit(&value);
    // The type set before the call tells the bag which type is wanted.
    value.vt = VT_BSTR;
    std::optional<CLSID> clsid;
    CLSID parsed;
    if (SUCCEEDED(bag->Read(L"CLSID", &value, nullptr)) && value.vt == VT_BSTR &&
        SUCCEEDED(CLSIDFromString(value.bstrVal, &parsed)))
        clsid = parsed;
    VariantClear(&value);
    return clsid;
}

// The merit of a version-1 registration is the second DWORD of its FilterData.
std::optional<DWORD> FilterDataMerit(IPropertyBag* bag) {
    VARIANT value;
    VariantInit(&value);
    std::optional<DWORD> merit;
    if (SUCCEEDED(bag->Read(L"FilterData", &value, nullptr)) && value.vt == (VT_ARRAY | VT_UI1)) {
        void* data = nullptr;
        LONG upper = -1;
        SafeArrayGetUBound(value.parray, 1, &upper);
        // An upper bound of 7 means at least eight bytes, enough for two DWORDs; the merit is in
        // bytes 4 to 7. When the bound cannot be read, upper stays -1 and the data is left alone.
        if (upper >= 7 && SUCCEEDED(SafeArrayAccessData(value.parray, &data))) {
            merit = static_cast<const DWORD*>(data)[1];
            SafeArrayUnaccessData(value.parray);
        }
    }
    VariantClear(&value);
    return merit;
}

// The merits of every mapper entry for `clsid` that EnumMatchingFilters gives
// for one input or output type, from `minimumMerit` up.
std::vector<DWORD> MatchingMerits(const CLSID& clsid, bool output, const GUID& subtype, DWORD minimumMerit) {
    std::vector<DWORD> merits;
    ComPtr<IFilterMapper2> mapper;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                mapper.OutVoid()))) {
        ADD_FAILURE() << "no filter mapper";
        return merits;
    }
    // The mapper takes types as pairs of major type and subtype, so these two GUIDs are passed
    // with a count of 1.
    const GUID types[2] = {MEDIATYPE_Video, subtype};
    ComPtr<IEnumMoniker> monikers;
    // The side that is not asked about gets a count of 0 and no types, so it does not narrow the
    // search.
    HRESULT hr = output ? mapper->EnumMatchingFilters(monikers.Out(), 0, FALSE, minimumMerit, FALSE, 0, nullptr,
                                                      nullptr, nullptr, FALSE, TRUE, 1, types, nullptr, nullptr)
                        : mapper->EnumMatchingFilters(monikers.Out(), 0, FALSE, minimumMerit, TRUE, 1, types, nullptr,
                                                      nullptr, FALSE, FALSE, 0, nullptr, nullptr, nullptr);
    if (FAILED(hr) || !monikers.Get())
        return merits;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.Out(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        std::optional<CLSID> found = MonikerClassId(moniker.Get(), bag);
        // An entry whose merit cannot be read still counts, with merit 0, so that a broken or
        // surplus entry shows up in the comparison instead of vanishing.
        if (found && IsEqualCLSID(*found, clsid))
            merits.push_back(FilterDataMerit(bag.Get()).value_or(0));
    }
    return merits;
}

// Entries for `clsid` in the default filter category, whatever their types.
int CategoryEntries(const CLSID& clsid) {
    ComPtr<ICreateDevEnum> devices;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                devices.OutVoid()))) {
        ADD_FAILURE() << "no device enumerator";
        // Differs from every count the tests expect, 0 included, so a missing enumerator cannot
        // pass for an empty category.
        return -1;
    }
    ComPtr<IEnumMoniker> monikers;
    // An empty category answers S_FALSE and gives no enumerator. That is a success code, so FAILED
    // would let a null pointer through to the loop.
    if (devices->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, monikers.Out(), 0) != S_OK)
        return 0;
    int entries = 0;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.Out(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        std::optional<CLSID> found = MonikerClassId(moniker.Get(), bag);
        entries += found && IsEqualCLSID(*found, clsid);
    }
    return entries;
}

// An outer object that only counts the references its inner object forwards.
class CountingOuter : public IUnknown {
public:
    // Offers no interfaces at all, so the aggregation test has to query through the inner object's
    // own IUnknown.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    // Starts at the test's own reference. The object lives on the stack, so reaching zero would
    // delete nothing.
    ULONG references = 1;
};

// The suite shares one loaded module, and registration changes the registry for all tests alike. A
// test that registers therefore has to unregister before it ends, or the next one starts from the
// wrong state.
class Registration : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module_ = new Module;
        ASSERT_TRUE(module_->Load(ExecutableDirectory() + L"regtest_filters.dll"));
    }
    static void TearDownTestSuite() {
        delete module_;
        module_ = nullptr;
    }
    // Interface pointers local to a test body are released before TearDown leaves the apartment.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }

    const Module& M() const { return *module_; }

    // Checks the registry keys of both classes and the mapper's view of the filter. The path is a
    // parameter because a test may have registered a copy of the module.
    void ExpectRegistered(const std::wstring& modulePath) {
        for (auto [clsid, name] : {std::pair{&CLSID_RegTestFilter, kRegTestFilterName},
                                   std::pair{&CLSID_RegTestHelper, kRegTestHelperName}}) {
            std::wstring key = ClassKey(*clsid);
            EXPECT_EQ(ReadString(key, nullptr).value_or(L"(none)"), name);
            std::wstring server = ReadString(key + L"\\InprocServer32", nullptr).value_or(L"(none)");
            EXPECT_TRUE(SamePath(server, modulePath)) << "InprocServer32 is " << testing::PrintToString(server);
            EXPECT_EQ(ReadString(key + L"\\InprocServer32", L"ThreadingModel").value_or(L"(none)"), L"Both");
        }
        // Comparing whole vectors catches duplicates too: two entries would give two merits. The
        // search one above the filter's merit must find nothing, which shows that the mapper
        // applies the registered merit.
        EXPECT_EQ(MatchingMerits(CLSID_RegTestFilter, false, kRegTestInputSubtype, MERIT_DO_NOT_USE),
                  std::vector<DWORD>{kRegTestMerit});
        EXPECT_EQ(MatchingMerits(CLSID_RegTestFilter, false, kRegTestInputSubtype, kRegTestMerit + 1),
                  std::vector<DWORD>{});
        EXPECT_EQ(MatchingMerits(CLSID_RegTestFilter, true, kRegTestOutputSubtype, MERIT_DO_NOT_USE),
                  std::vector<DWORD>{kRegTestMerit});
        EXPECT_EQ(CategoryEntries(CLSID_RegTestFilter), 1);
        // A template without setup data is a COM class only.
        EXPECT_EQ(CategoryEntries(CLSID_RegTestHelper), 0);
    }

    void ExpectUnregistered() {
        EXPECT_FALSE(KeyExists(ClassKey(CLSID_RegTestFilter)));
        EXPECT_FALSE(KeyExists(ClassKey(CLSID_RegTestHelper)));
        EXPECT_EQ(CategoryEntries(CLSID_RegTestFilter), 0);
        // Searches from merit 0, so that a leftover entry is found even when its merit is lower
        // than the registered one or unreadable.
        EXPECT_EQ(MatchingMerits(CLSID_RegTestFilter, false, kRegTestInputSubtype, 0), std::vector<DWORD>{});
    }

    static inline Module* module_ = nullptr;
};

TEST_F(Registration, UnregisteringANeverRegisteredModuleSucceeds) {
    ExpectUnregistered();
    EXPECT_EQ(M().unregisterServer(), S_OK);
    // Repeated because the first call could have left something behind that makes the second one
    // fail.
    EXPECT_EQ(M().unregisterServer(), S_OK);
    ExpectUnregistered();
}

TEST_F(Registration, Regsvr32RegistersAndUnregistersEverything) {
    // Quoted, since the path may contain spaces. An exit code of 0 is regsvr32's success.
    EXPECT_EQ(RunRegsvr32(L"\"" + M().path + L"\""), 0u);
    ExpectRegistered(M().path);

    EXPECT_EQ(RunRegsvr32(L"/u \"" + M().path + L"\""), 0u);
    ExpectUnregistered();
}

TEST_F(Registration, RegisteringTwiceLeavesOneRegistration) {
    ASSERT_EQ(M().registerServer(), S_OK);
    // The second call must replace the first registration, not add to it, and the single
    // unregistration below must then be enough to remove everything.
    ASSERT_EQ(M().registerServer(), S_OK);
    ExpectRegistered(M().path);

    EXPECT_EQ(M().unregisterServer(), S_OK);
    ExpectUnregistered();
}

TEST_F(Registration, TypeLibraryBesideTheModuleIsRegisteredWithIt) {
    const std::wstring typeLibrary = Directory(M().path) + L"regtest_filters.tlb";
    // A precondition: without the file beside the module, the failures below would look like
    // faults of the registration.
    ASSERT_NE(GetFileAttributesW(typeLibrary.c_str()), INVALID_FILE_ATTRIBUTES);

    ASSERT_EQ(M().registerServer(), S_OK);
    ComPtr<ITypeLib> library;
    // Looks the library up by id, version 1.0 and neutral language, so it succeeds through the
    // registry and not through a known path.
    EXPECT_EQ(LoadRegTypeLib(LIBID_RegTestLib, 1, 0, 0, library.Out()), S_OK);
    library.Reset();
    BSTR registeredPath = nullptr;
    ASSERT_EQ(QueryPathOfRegTypeLib(LIBID_RegTestLib, 1, 0, 0, &registeredPath), S_OK);
    EXPECT_TRUE(SamePath(registeredPath, typeLibrary)) << "registered as " << testing::PrintToString(registeredPath);
    SysFreeString(registeredPath);
    // The expected help directory ends in a backslash, because Directory keeps it and SamePath
    // compares the text as it is.
    std::wstring helpDirectory =
        ReadString(L"TypeLib\\" + GuidText(LIBID_RegTestLib) + L"\\1.0\\HELPDIR", nullptr).value_or(L"(none)");
    EXPECT_TRUE(SamePath(helpDirectory, Directory(M().path))) << testing::PrintToString(helpDirectory);

    EXPECT_EQ(M().unregisterServer(), S_OK);
    EXPECT_TRUE(FAILED(LoadRegTypeLib(LIBID_RegTestLib, 1, 0, 0, library.Out())));
    ExpectUnregistered();
}

TEST_F(Registration, ModuleWithoutTypeLibraryStillRegisters) {
    // The test depends on the copy having no type library beside it.
    ScratchCopy copy(M().path);
    ASSERT_TRUE(copy.Copied());
    Module alone;
    ASSERT_TRUE(alone.Load(copy.Path()));

    EXPECT_EQ(alone.registerServer(), S_OK);
    // The original is loaded in this process as well, so this also shows that the copy registers
    // its own path.
    ExpectRegistered(copy.Path());
    ComPtr<ITypeLib> library;
    EXPECT_TRUE(FAILED(LoadRegTypeLib(LIBID_RegTestLib, 1, 0, 0, library.Out())));

    EXPECT_EQ(alone.unregisterServer(), S_OK);
    ExpectUnregistered();
    // Unloaded by hand, as Module does not do it, and before the scratch copy goes out of scope,
    // since Windows keeps the file of a loaded DLL in use.
    FreeLibrary(alone.handle);
}

// An apartment the caller entered before must survive registration.
TEST_F(Registration, RegistrationKeepsTheCallersApartment) {
    // All start as failures, so a thread that returns early cannot pass the checks after the join.
    HRESULT registered = E_FAIL, unregistered = E_FAIL, mapperAfter = E_FAIL;
    // A thread of its own is needed: SetUp has already put the test's thread in a single-threaded
    // apartment, where asking for the multithreaded one fails.
    std::thread caller([&] {
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
            return;
        registered = M().registerServer();
        ComPtr<IFilterMapper2> mapper;
        // Works only while the thread is still in its apartment. Had registration left it once too
        // often, this creation would fail.
        mapperAfter =
            CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, mapper.OutVoid());
        // Released here because the destructor would run after CoUninitialize.
        mapper.Reset();
        unregistered = M().unregisterServer();
        CoUninitialize();
    });
    caller.join();
    EXPECT_EQ(registered, S_OK);
    EXPECT_EQ(mapperAfter, S_OK);
    EXPECT_EQ(unregistered, S_OK);
}

TEST_F(Registration, ClassObjectsAreHandedOutForTheTemplatesOnly) {
    const CLSID unknownClass = {0x6f4a2c10, 0x8d3b, 0x4e57, {0x9a, 0x61, 0x2b, 0x7c, 0x0d, 0x9e, 0x4f, 0x99}};
    struct Case {
        const CLSID* clsid;
        const IID* iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {&unknownClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {&CLSID_RegTestFilter, &IID_IClassFactory, S_OK},
        {&CLSID_RegTestHelper, &IID_IClassFactory, S_OK},
        {&CLSID_RegTestFilter, &IID_IUnknown, S_OK},
        {&CLSID_RegTestFilter, &IID_IPersist, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(GuidText(*c.clsid)) + " " + testing::PrintToString(GuidText(*c.iid)));
        // Starts as a non-null dummy, so the check below proves that a refusal clears the output.
        // For the unknown class the pointer must be null after the call, which an untouched dummy
        // is not.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(M().getClassObject(*c.clsid, *c.iid, &object), c.expected);
        EXPECT_EQ(object != nullptr, c.expected == S_OK);
        if (object)
            static_cast<IUnknown*>(object)->Release();
    }
}

TEST_F(Registration, FactoryCreatesObjectsAndDestroysRefusedOnes) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(M().getClassObject(CLSID_RegTestFilter, IID_IClassFactory, factory.OutVoid()), S_OK);
    // The counts below are relative to this point: the accepted object makes created +1, the
    // refused one +2 and the failed one +3, while live returns to its start each time.
    const RegTestCountersData before = M().Counters();

    ComPtr<IPersist> persist;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersist, persist.OutVoid()), S_OK);
    CLSID clsid = {};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_RegTestFilter));
    EXPECT_EQ(M().Counters().live, before.live + 1);
    persist.Reset();

    // Created, then refused by the query, then gone.
    ComPtr<IUnknown> refused;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, refused.OutVoid()), E_NOINTERFACE);
    EXPECT_EQ(refused.Get(), nullptr);
    EXPECT_EQ(M().Counters().created, before.created + 2);
    EXPECT_EQ(M().Counters().live, before.live);

    ComPtr<IClassFactory> helperFactory;
    ASSERT_EQ(M().getClassObject(CLSID_RegTestHelper, IID_IClassFactory, helperFactory.OutVoid()), S_OK);
    // Makes the helper's next creation report this error. The factory must pass the same code on
    // and still destroy the object, which counts as created.
    M().failNextCreation(E_UNEXPECTED);
    ComPtr<IUnknown> failed;
    EXPECT_EQ(helperFactory->CreateInstance(nullptr, IID_IUnknown, failed.OutVoid()), E_UNEXPECTED);
    EXPECT_EQ(failed.Get(), nullptr);
    EXPECT_EQ(M().Counters().created, before.created + 3);
    EXPECT_EQ(M().Counters().live, before.live);
}

TEST_F(Registration, AggregationIsOnlyWithIUnknown) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(M().getClassObject(CLSID_RegTestFilter, IID_IClassFactory, factory.OutVoid()), S_OK);
    const RegTestCountersData before = M().Counters();
    CountingOuter outer;

    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IPersist, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // Unchanged: the request is refused before any object is made.
    EXPECT_EQ(M().Counters().created, before.created);

    ComPtr<IUnknown> inner;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, inner.OutVoid()), S_OK);
    ComPtr<IPersist> persist;
    // The inner object's own IUnknown answers the query, but the reference is counted on the outer
    // object, which goes from 1 to 2.
    ASSERT_EQ(inner->QueryInterface(IID_IPersist, persist.OutVoid()), S_OK);
    // The interface's reference belongs to the outer object.
    EXPECT_EQ(outer.references, 2u);
    // The interface goes before the inner object, as its Release runs in code of that object.
    persist.Reset();
    EXPECT_EQ(outer.references, 1u);
    inner.Reset();
    EXPECT_EQ(M().Counters().live, before.live);
}

TEST_F(Registration, ModuleCanUnloadOnlyWithoutObjectsAndLocks) {
    // Holds when the earlier tests have released their objects and locks.
    EXPECT_EQ(M().canUnloadNow(), S_OK);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(M().getClassObject(CLSID_RegTestFilter, IID_IClassFactory, factory.OutVoid()), S_OK);
    EXPECT_EQ(M().canUnloadNow(), S_FALSE) << "a live factory";
    ComPtr<IUnknown> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.OutVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // The lock belongs to the module, not to the factory that took it, so it outlives this release
    // and can be undone through another factory.
    factory.Reset();
    EXPECT_EQ(M().canUnloadNow(), S_FALSE) << "an object and a lock";
    object.Reset();
    EXPECT_EQ(M().canUnloadNow(), S_FALSE) << "a lock";

    ASSERT_EQ(M().getClassObject(CLSID_RegTestFilter, IID_IClassFactory, factory.OutVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    // An unbalanced unlock does not turn the next lock into none.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    // Traced as a count: the lock makes 1, the two unlocks make 0 and 0, and this lock makes 1
    // again. A count that had dropped to -1 would be 0 here, and the module would claim it can
    // unload.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(M().canUnloadNow(), S_FALSE) << "a lock after an unbalanced unlock";

    ASSERT_EQ(M().getClassObject(CLSID_RegTestFilter, IID_IClassFactory, factory.OutVoid()), S_OK);
    // Undoes the last lock, which leaves the module as unlocked as the test found it.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(M().canUnloadNow(), S_OK);
}

TEST_F(Registration, EntryPointRunsInitRoutinesAtLoadAndUnload) {
    // A copy, because the suite's module is loaded already: loading the same file again would
    // raise its reference count without running the entry point.
    ScratchCopy copy(M().path);
    ASSERT_TRUE(copy.Copied());
    Module fresh;
    ASSERT_TRUE(fresh.Load(copy.Path()));
    EXPECT_EQ(fresh.Counters().initCalls, 1);

    // Cleared first, so that a value left from before cannot pass for the one set at unload.
    SetEnvironmentVariableW(kRegTestDetachVariable, nullptr);
    FreeLibrary(fresh.handle);
    wchar_t value[8] = {};
    // The module's counters are gone once it is unloaded, so the sign is left in the process
    // environment. The call returns the length without the terminator: 1 means a single character
    // was set.
    EXPECT_EQ(GetEnvironmentVariableW(kRegTestDetachVariable, value, 8), 1u);
}

}  // namespace
