// ICodecAPI on the encoder filter, as an application written for Windows
// encoders calls it: what each stream type honours, ranges, lists, defaults,
// refusals, the filter state, and agreement with the custom interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpeg_encoder_filter.h"

#include <codecapi.h>

namespace {

// Scalar variants own no memory, so the values from these helpers need no VariantClear.
VARIANT UI4(uint32_t value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UI4;
    v.ulVal = value;
    return v;
}

// VARIANT_TRUE is -1, not 1, so a C++ bool cannot be stored as it is.
VARIANT Bool(bool value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// Gives a value of the wrong type for the refusal test: 12 is a valid GOP size as VT_UI4 but not
// as VT_I4.
VARIANT I4(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// Holds one filter outside any graph and three interfaces on it, each with a reference of its own.
// TearDown expects the count to reach zero, so a test must release whatever else it queries.
class EncoderCodecApi : public ::testing::Test {
protected:
    void SetUp() override {
        HRESULT hr = S_OK;
        CUnknown* object = VantorMpeg2VideoEncoder::CreateInstance(nullptr, &hr);
        ASSERT_EQ(hr, S_OK);
        // A CUnknown starts with a reference count of 0, and its non-delegating interface has the
        // same layout as IUnknown. AddRef makes the count 1, so the queries below cannot destroy
        // the object; the Release at the end leaves the three members' references.
        auto* unknown = reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(object));
        unknown->AddRef();
        ASSERT_EQ(unknown->QueryInterface(IID_ICodecAPI, reinterpret_cast<void**>(&api)), S_OK);
        ASSERT_EQ(unknown->QueryInterface(IID_IVantorMpeg2VideoEncoder, reinterpret_cast<void**>(&settings)), S_OK);
        ASSERT_EQ(unknown->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
        unknown->Release();
    }
    // Runs even when an ASSERT in SetUp failed, so each pointer may still be null. The filter is
    // stopped first because a test may end with it paused or running.
    void TearDown() override {
        if (filter) {
            filter->Stop();
            filter->Release();
        }
        if (settings)
            settings->Release();
        if (api) {
            // Released last, so the count it returns is that of the whole object; anything but 0
            // means that a reference leaked.
            EXPECT_EQ(api->Release(), 0u) << "every reference is gone";
        }
    }
    // The current value of a VT_UI4 property, or `missing` when GetValue fails.
    uint32_t Value(const GUID& property, uint32_t missing = 0xDEADBEEF) {
        VARIANT v;
        VariantInit(&v);
        // A value of another type counts as missing too, so this cannot read the VT_BOOL property
        // GOP open. The default for `missing` lies above every range tested here.
        if (api->GetValue(&property, &v) != S_OK || v.vt != VT_UI4)
            return missing;
        return v.ulVal;
    }
    // Returns the HRESULT as it is, because S_OK and S_FALSE mean different things to these tests.
    HRESULT Set(const GUID& property, uint32_t value) {
        VARIANT v = UI4(value);
        return api->SetValue(&property, &v);
    }
    // Takes a pointer to any getter with one LONG. The odd start value makes a getter that answers
    // S_OK without writing stand out.
    LONG Get(HRESULT (STDMETHODCALLTYPE IVantorMpeg2VideoEncoder::*getter)(LONG*)) {
        LONG value = -12345;
        EXPECT_EQ((settings->*getter)(&value), S_OK);
        return value;
    }

    ICodecAPI* api = nullptr;
    IVantorMpeg2VideoEncoder* settings = nullptr;
    IBaseFilter* filter = nullptr;
};

// Unsupported properties answer E_NOTIMPL everywhere. Read-only ones can be read, and SetValue
// answers them with S_FALSE, which is still a success code.
enum class Kind { Unsupported, ReadOnly, ReadWrite };

// One row of expected answers. For an unsupported property only the name, GUID and kind are used,
// and the rest is filler.
struct PropertyCase {
    const char* name;
    GUID api;
    Kind kind;
    VARTYPE type;
    bool linear;
    std::vector<uint32_t> values;  // min, max, step for a range; else the list
    uint32_t defaultValue;
};

// ICodecAPI takes a property by the address of its GUID, so the tests keep them as named objects.
const GUID kRateMode = CODECAPI_AVEncCommonRateControlMode;
const GUID kMeanBitRate = CODECAPI_AVEncCommonMeanBitRate;
const GUID kMaxBitRate = CODECAPI_AVEncCommonMaxBitRate;
const GUID kBufferSize = CODECAPI_AVEncCommonBufferSize;
const GUID kQuality = CODECAPI_AVEncCommonQuality;
const GUID kGopSize = CODECAPI_AVEncMPVGOPSize;
const GUID kBCount = CODECAPI_AVEncMPVDefaultBPictureCount;
const GUID kProfile = CODECAPI_AVEncMPVProfile;
const GUID kLevel = CODECAPI_AVEncMPVLevel;
const GUID kThreads = CODECAPI_AVEncNumWorkerThreads;
const GUID kGopOpen = CODECAPI_AVEncMPVGOPOpen;
const GUID kScanType = CODECAPI_AVEncVideoOutputScanType;
const GUID kFieldSwap = CODECAPI_AVEncVideoFieldSwap;

std::vector<PropertyCase> Mpeg2Cases() {
    // How `values` reads depends on `linear`: {0, 3, 1} for the rate control mode is a list in the
    // order expected from the filter, while {1, 590, 1} for the GOP size is minimum, maximum and
    // step. Buffer sizes go in units of 16384, so the maximum 47185920 is 2880 units and the
    // default 112 units is 1835008.
    return {
        {"rate control mode", kRateMode, Kind::ReadWrite, VT_UI4, false, {0, 3, 1}, 0},
        {"mean bit rate", kMeanBitRate, Kind::ReadWrite, VT_UI4, true, {400, 300000000, 1}, 5000000},
        {"max bit rate", kMaxBitRate, Kind::ReadOnly, VT_UI4, true, {400, 300000000, 1}, 5000000},
        {"buffer size", kBufferSize, Kind::ReadWrite, VT_UI4, true, {16384, 47185920, 16384}, 112 * 16384},
        {"quality", kQuality, Kind::ReadWrite, VT_UI4, true, {0, 100, 1}, 90},
        {"GOP size", kGopSize, Kind::ReadWrite, VT_UI4, true, {1, 590, 1}, 15},
        {"B picture count", kBCount, Kind::ReadWrite, VT_UI4, true, {0, 7, 1}, 2},
        {"profile", kProfile, Kind::ReadWrite, VT_UI4, false, {1, 2, 3}, 2},
        {"level", kLevel, Kind::ReadWrite, VT_UI4, false, {1, 2, 3, 4}, 2},
        {"worker threads", kThreads, Kind::ReadWrite, VT_UI4, true, {0, 16, 1}, 0},
        {"GOP open", kGopOpen, Kind::ReadOnly, VT_BOOL, false, {1}, 1},
        {"output scan type", kScanType, Kind::ReadOnly, VT_UI4, false, {0, 1}, 0},
        {"field swap", kFieldSwap, Kind::Unsupported, VT_EMPTY, false, {}, 0},
    };
}

// The reference encoder codes every stream at its bit rate, with no profile,
// level or quantiser choice.
std::vector<PropertyCase> Mpeg1Cases() {
    // The same properties in the same order, with the limits of this stream type: up to 20 B
    // pictures instead of 7, at most 1023 buffer units, and progressive as the only scan type.
    return {
        {"rate control mode", kRateMode, Kind::Unsupported, VT_EMPTY, false, {}, 0},
        {"mean bit rate", kMeanBitRate, Kind::ReadWrite, VT_UI4, true, {32, 104857200, 1}, 1152000},
        {"max bit rate", kMaxBitRate, Kind::ReadOnly, VT_UI4, true, {32, 104857200, 1}, 1152000},
        {"buffer size", kBufferSize, Kind::ReadWrite, VT_UI4, true, {16384, 1023 * 16384, 16384}, 20 * 16384},
        {"quality", kQuality, Kind::Unsupported, VT_EMPTY, false, {}, 0},
        {"GOP size", kGopSize, Kind::ReadWrite, VT_UI4, true, {1, 590, 1}, 12},
        {"B picture count", kBCount, Kind::ReadWrite, VT_UI4, true, {0, 20, 1}, 2},
        {"profile", kProfile, Kind::Unsupported, VT_EMPTY, false, {}, 0},
        {"level", kLevel, Kind::Unsupported, VT_EMPTY, false, {}, 0},
        {"worker threads", kThreads, Kind::ReadWrite, VT_UI4, true, {0, 16, 1}, 0},
        {"GOP open", kGopOpen, Kind::ReadOnly, VT_BOOL, false, {1}, 1},
        {"output scan type", kScanType, Kind::ReadOnly, VT_UI4, false, {0}, 0},
        {"field swap", kFieldSwap, Kind::Unsupported, VT_EMPTY, false, {}, 0},
    };
}

// Maps VARIANT_TRUE to 1 so that a boolean property fits the same number tables. Any other type is
// read as ulVal unchecked, so callers compare vt themselves.
uint32_t ValueOf(const VARIANT& v) { return v.vt == VT_BOOL ? (v.boolVal == VARIANT_TRUE ? 1u : 0u) : v.ulVal; }

// Checks one row against the filter. The filter must be stopped and hold its defaults, since
// IsModifiable depends on the state and the current value is compared with the default.
void ExpectAnswers(ICodecAPI* api, const PropertyCase& c) {
    SCOPED_TRACE(c.name);
    VARIANT a, b, d;
    VariantInit(&a);
    VariantInit(&b);
    VariantInit(&d);
    VARIANT* list = nullptr;
    ULONG count = 0;
    // Every method has to agree that the property is missing. An application that skips
    // IsSupported must still learn it from SetValue.
    if (c.kind == Kind::Unsupported) {
        EXPECT_EQ(api->IsSupported(&c.api), E_NOTIMPL);
        EXPECT_EQ(api->IsModifiable(&c.api), E_NOTIMPL);
        EXPECT_EQ(api->GetParameterRange(&c.api, &a, &b, &d), E_NOTIMPL);
        EXPECT_EQ(api->GetParameterValues(&c.api, &list, &count), E_NOTIMPL);
        EXPECT_EQ(api->GetDefaultValue(&c.api, &a), E_NOTIMPL);
        EXPECT_EQ(api->GetValue(&c.api, &a), E_NOTIMPL);
        VARIANT v = UI4(1);
        EXPECT_EQ(api->SetValue(&c.api, &v), E_NOTIMPL) << "nothing the stream ignores is accepted";
        return;
    }
    EXPECT_EQ(api->IsSupported(&c.api), S_OK);
    // Read-only is S_FALSE and not an error, so a caller testing with SUCCEEDED would take the
    // property for writable.
    EXPECT_EQ(api->IsModifiable(&c.api), c.kind == Kind::ReadWrite ? S_OK : S_FALSE);
    // A property has either a range or a list, and the method for the other form must answer with
    // the code that points to the right one.
    if (c.linear) {
        ASSERT_EQ(api->GetParameterRange(&c.api, &a, &b, &d), S_OK);
        EXPECT_EQ(a.vt, c.type);
        EXPECT_EQ(std::vector<uint32_t>({ValueOf(a), ValueOf(b), ValueOf(d)}), c.values);
        EXPECT_EQ(api->GetParameterValues(&c.api, &list, &count), VFW_E_CODECAPI_LINEAR_RANGE);
    } else {
        ASSERT_EQ(api->GetParameterValues(&c.api, &list, &count), S_OK);
        std::vector<uint32_t> got;
        // The caller owns both the elements and the array: each variant is cleared, then the block
        // goes back through CoTaskMemFree.
        for (ULONG i = 0; i < count; ++i) {
            EXPECT_EQ(list[i].vt, c.type);
            got.push_back(ValueOf(list[i]));
            VariantClear(&list[i]);
        }
        CoTaskMemFree(list);
        // Compares order as well as content, so a filter that returns the right values in another
        // order fails.
        EXPECT_EQ(got, c.values);
        EXPECT_EQ(api->GetParameterRange(&c.api, &a, &b, &d), VFW_E_CODECAPI_ENUMERATED);
    }
    ASSERT_EQ(api->GetDefaultValue(&c.api, &d), S_OK);
    EXPECT_EQ(d.vt, c.type);
    EXPECT_EQ(ValueOf(d), c.defaultValue);
    ASSERT_EQ(api->GetValue(&c.api, &a), S_OK);
    EXPECT_EQ(a.vt, c.type);
    EXPECT_EQ(ValueOf(a), c.defaultValue) << "a new filter holds the defaults";
}

TEST_F(EncoderCodecApi, AnswersPerStreamType) {
    for (const PropertyCase& c : Mpeg2Cases())
        ExpectAnswers(api, c);
    // Switching the type must also load that type's defaults, because ExpectAnswers compares
    // current values: the mean bit rate goes from 5000000 to 1152000 without a further call.
    ASSERT_EQ(settings->SetStreamType(1), S_OK);
    for (const PropertyCase& c : Mpeg1Cases())
        ExpectAnswers(api, c);
}

TEST_F(EncoderCodecApi, UnknownPropertiesUnusedMethodsAndNullArguments) {
    // A real property from the Windows header that this filter does not offer, as opposed to an
    // invented GUID.
    const GUID unknown = CODECAPI_AVEncCommonRealTime;
    VARIANT v = UI4(1);
    EXPECT_EQ(api->IsSupported(&unknown), E_NOTIMPL);
    EXPECT_EQ(api->GetValue(&unknown, &v), E_NOTIMPL);
    EXPECT_EQ(api->SetValue(&unknown, &v), E_NOTIMPL);
    EXPECT_EQ(api->IsSupported(nullptr), E_POINTER);
    EXPECT_EQ(api->GetValue(&kGopSize, nullptr), E_POINTER);
    EXPECT_EQ(api->SetValue(&kGopSize, nullptr), E_POINTER);
    EXPECT_EQ(api->GetDefaultValue(&kGopSize, nullptr), E_POINTER);
    // One null among the three pointers is enough for a refusal.
    EXPECT_EQ(api->GetParameterRange(&kGopSize, &v, nullptr, &v), E_POINTER);
    // The profile has a list, so the answer can only be about the null pointers; a property with a
    // range would have a second reason to fail.
    EXPECT_EQ(api->GetParameterValues(&kProfile, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(api->RegisterForEvent(&kGopSize, 0), E_NOTIMPL);
    EXPECT_EQ(api->UnregisterForEvent(&kGopSize), E_NOTIMPL);
    GUID* changed = nullptr;
    ULONG count = 0;
    EXPECT_EQ(api->SetValueWithNotify(&kGopSize, &v, &changed, &count), E_NOTIMPL);
    EXPECT_EQ(api->SetAllDefaultsWithNotify(&changed, &count), E_NOTIMPL);
    EXPECT_EQ(api->SetAllSettingsWithNotify(nullptr, &changed, &count), E_NOTIMPL);
    // The variant started out as 1, a valid GOP size, so the 15 shows that the refused notify call
    // did not set it.
    EXPECT_EQ(Value(kGopSize), 15u);
}

TEST_F(EncoderCodecApi, RefusedValuesChangeNothing) {
    struct Refusal {
        const char* name;
        GUID api;
        VARIANT value;
    };
    // Most values lie just past a limit: 591 after 590, 399 below 400, 2881 units after 2880.
    // Others have the wrong type, fall between two steps (100 units and one more) or are real
    // constants that the filter's lists leave out.
    const Refusal refusals[] = {
        {"GOP size as VT_I4", kGopSize, I4(12)},
        {"GOP size 0", kGopSize, UI4(0)},
        {"GOP size 591", kGopSize, UI4(591)},
        {"8 B pictures", kBCount, UI4(8)},
        {"bit rate 399", kMeanBitRate, UI4(399)},
        {"bit rate 300000001", kMeanBitRate, UI4(300000001)},
        {"buffer of no whole unit", kBufferSize, UI4(16384 * 100 + 1)},
        {"buffer 0", kBufferSize, UI4(0)},
        {"buffer of 2881 units", kBufferSize, UI4(2881 * 16384)},
        {"quality 101", kQuality, UI4(101)},
        {"unconstrained VBR", kRateMode, UI4(eAVEncCommonRateControlMode_UnconstrainedVBR)},
        {"low-delay VBR", kRateMode, UI4(eAVEncCommonRateControlMode_LowDelayVBR)},
        {"the 4:2:2 profile", kProfile, UI4(eAVEncMPVProfile_422)},
        {"profile unknown", kProfile, UI4(eAVEncMPVProfile_unknown)},
        {"level 0", kLevel, UI4(0)},
        {"level 5", kLevel, UI4(5)},
        {"17 threads", kThreads, UI4(17)},
        {"threads as VT_BOOL", kThreads, Bool(true)},
    };
    // The writable properties only, all VT_UI4, as Value requires.
    const GUID all[] = {kRateMode, kMeanBitRate, kBufferSize, kQuality, kGopSize, kBCount, kProfile, kLevel, kThreads};
    std::vector<uint32_t> before;
    for (const GUID& g : all)
        before.push_back(Value(g));
    // Iterates by copy because SetValue takes a pointer to a non-const VARIANT and the table is
    // const.
    for (Refusal r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(api->SetValue(&r.api, &r.value), E_INVALIDARG);
    }
    std::vector<uint32_t> after;
    for (const GUID& g : all)
        after.push_back(Value(g));
    // Comparing all nine at once also catches a refused value that changed some other property.
    EXPECT_EQ(after, before);

    // Read-only properties answer S_FALSE and keep their values.
    VARIANT closed = Bool(false);
    EXPECT_EQ(api->SetValue(&kGopOpen, &closed), S_FALSE);
    VARIANT open;
    VariantInit(&open);
    ASSERT_EQ(api->GetValue(&kGopOpen, &open), S_OK);
    EXPECT_EQ(open.boolVal, VARIANT_TRUE);
    // 9000000 lies within the range of the property, so S_FALSE here is about writing and not
    // about the value.
    EXPECT_EQ(Set(kMaxBitRate, 9000000), S_FALSE);
    EXPECT_EQ(Set(kScanType, eAVEncVideoOutputScan_Interlaced), S_FALSE);
    EXPECT_EQ(Value(kMaxBitRate), 5000000u);
    EXPECT_EQ(Value(kScanType), static_cast<uint32_t>(eAVEncVideoOutputScan_Progressive));
}

// Follows one filter through paused, running and stopped. It needs no connected pins, as the state
// alone decides.
TEST_F(EncoderCodecApi, ChangesOnlyWhileStopped) {
    ASSERT_TRUE(SUCCEEDED(filter->Pause()));
    EXPECT_EQ(Set(kGopSize, 12), E_ACCESSDENIED);
    EXPECT_EQ(Set(kMeanBitRate, 3000000), E_ACCESSDENIED);
    // The state is checked before the read-only rule: the same property answers S_FALSE to a write
    // while stopped.
    EXPECT_EQ(Set(kMaxBitRate, 3000000), E_ACCESSDENIED);
    EXPECT_EQ(api->SetAllDefaults(), E_ACCESSDENIED);
    // IsModifiable tells what is possible now, so it changes with the state, while IsSupported
    // does not.
    EXPECT_EQ(api->IsModifiable(&kGopSize), S_FALSE);
    EXPECT_EQ(api->IsSupported(&kGopSize), S_OK);
    EXPECT_EQ(Value(kGopSize), 15u) << "reads still answer";
    ASSERT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(Set(kQuality, 50), E_ACCESSDENIED);
    ASSERT_EQ(filter->Stop(), S_OK);
    EXPECT_EQ(api->IsModifiable(&kGopSize), S_OK);
    EXPECT_EQ(Set(kGopSize, 12), S_OK);
    EXPECT_EQ(Value(kGopSize), 12u);
}

TEST_F(EncoderCodecApi, AgreesWithTheCustomInterfaceBothWays) {
    // ICodecAPI -> custom getters.
    ASSERT_EQ(Set(kMeanBitRate, 3000123), S_OK);
    ASSERT_EQ(Set(kGopSize, 24), S_OK);
    ASSERT_EQ(Set(kBCount, 0), S_OK);
    // 3000123 is no multiple of 1000, so a property path that rounded to kilobits would show up
    // here.
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetBitRate), 3000123);
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetGopLength), 24);
    // The distance is the number of B pictures plus one: 0 gives 1, and the default of 2 gives 3.
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetReferenceDistance), 1);
    // The two interfaces number the modes differently, so each pair is tried in both directions.
    // CBR comes last, which leaves the filter in its starting mode after each loop.
    const std::pair<uint32_t, LONG> modes[] = {{eAVEncCommonRateControlMode_Quality, 2},
                                               {eAVEncCommonRateControlMode_PeakConstrainedVBR, 3},
                                               {eAVEncCommonRateControlMode_CBR, 1}};
    for (const auto& [apiMode, customMode] : modes) {
        ASSERT_EQ(Set(kRateMode, apiMode), S_OK);
        EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetRateControlMode), customMode);
    }

    // Custom setters -> ICodecAPI, the kilobit rule included.
    ASSERT_EQ(settings->SetBitRate(4000), S_OK);
    ASSERT_EQ(settings->SetGopLength(9), S_OK);
    ASSERT_EQ(settings->SetReferenceDistance(4), S_OK);
    // SetBitRate(4000) means kilobits, so the property reads 4000000, and the read-only maximum
    // follows the mean.
    EXPECT_EQ(Value(kMeanBitRate), 4000000u);
    EXPECT_EQ(Value(kMaxBitRate), 4000000u);
    EXPECT_EQ(Value(kGopSize), 9u);
    EXPECT_EQ(Value(kBCount), 3u);
    for (const auto& [apiMode, customMode] : modes) {
        ASSERT_EQ(settings->SetRateControlMode(customMode), S_OK);
        EXPECT_EQ(Value(kRateMode), apiMode);
    }
    // A distance the custom interface stores but no B count describes.
    ASSERT_EQ(settings->SetReferenceDistance(0), S_OK);
    VARIANT v;
    VariantInit(&v);
    // A distance of 0 would mean -1 B pictures, which no VT_UI4 can say, so the filter reports
    // that there is no current value. Value() would hide which error it was, hence the direct
    // call.
    EXPECT_EQ(api->GetValue(&kBCount, &v), VFW_E_CODECAPI_NO_CURRENT_VALUE);
    // The header's rate in every mode, as the rate information says.
    ASSERT_EQ(settings->SetRateControlMode(2), S_OK);
    IVantorBaseRateControlInfo* info = nullptr;
    // The query adds a reference, released a few lines down so that TearDown still counts to zero.
    ASSERT_EQ(api->QueryInterface(IID_IVantorBaseRateControlInfo, reinterpret_cast<void**>(&info)), S_OK);
    LONG max = 0;
    EXPECT_EQ(info->GetMaxBitRate(&max), S_OK);
    info->Release();
    // Even in the quality mode set above both interfaces report a maximum, and it must be the same
    // one.
    EXPECT_EQ(Value(kMaxBitRate), static_cast<uint32_t>(max));
    EXPECT_EQ(Value(kMeanBitRate), 4000000u);
}

// Moves several settings off their defaults, then resets them in two ways: through SetAllDefaults
// and by setting the stream type.
TEST_F(EncoderCodecApi, StreamTypeSwitchAndSetAllDefaultsReset) {
    const BSTR label = SysAllocString(L"kept");
    ASSERT_EQ(settings->SetLabel(label), S_OK);
    SysFreeString(label);
    ASSERT_EQ(Set(kBufferSize, 200 * 16384), S_OK);
    ASSERT_EQ(Set(kQuality, 40), S_OK);
    ASSERT_EQ(Set(kThreads, 3), S_OK);
    ASSERT_EQ(Set(kProfile, eAVEncMPVProfile_High), S_OK);
    ASSERT_EQ(Set(kLevel, eAVEncMPVLevel_High), S_OK);
    ASSERT_EQ(Set(kGopSize, 30), S_OK);
    // Shows that the new values took hold; otherwise the reset below would prove nothing.
    EXPECT_EQ(Value(kThreads), 3u);
    EXPECT_EQ(Value(kQuality), 40u);

    ASSERT_EQ(api->SetAllDefaults(), S_OK);
    for (const PropertyCase& c : Mpeg2Cases()) {
        // Skips what Value cannot read: unsupported properties and the VT_BOOL one. Read-only
        // properties are included, so the maximum bit rate must return to its default too.
        if (c.kind != Kind::Unsupported && c.type == VT_UI4) {
            EXPECT_EQ(Value(c.api), c.defaultValue) << c.name;
        }
    }
    BSTR text = nullptr;
    ASSERT_EQ(settings->GetLabel(&text), S_OK);
    EXPECT_NE(text, nullptr) << "the label is no encoder setting";
    SysFreeString(text);

    ASSERT_EQ(Set(kBufferSize, 200 * 16384), S_OK);
    ASSERT_EQ(Set(kThreads, 3), S_OK);
    // The filter already has stream type 2, yet setting it again must reset the settings: the
    // buffer goes from 200 units back to 112 and the threads from 3 to 0.
    ASSERT_EQ(settings->SetStreamType(2), S_OK);
    EXPECT_EQ(Value(kBufferSize), 112u * 16384);
    EXPECT_EQ(Value(kThreads), 0u);
}

TEST_F(EncoderCodecApi, ChangesMakeTheFilterDirtyAndAllSettingsRoundTrip) {
    IPersistStream* persist = nullptr;
    ASSERT_EQ(api->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    // 0 is below the smallest GOP size, so the filter refuses it and must stay unmodified.
    EXPECT_EQ(Set(kGopSize, 0), E_INVALIDARG);
    EXPECT_EQ(persist->IsDirty(), S_FALSE) << "a refused value changes nothing";
    ASSERT_EQ(Set(kQuality, 70), S_OK);
    ASSERT_EQ(Set(kBufferSize, 64 * 16384), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);

    IStream* stream = nullptr;
    // With a null handle the stream allocates its own memory, and TRUE makes the last Release free
    // it.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(api->GetAllSettings(stream), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK) << "GetAllSettings is no save of the graph's";
    // The defaults come in between so that the values read at the end can only come from the
    // stream.
    ASSERT_EQ(api->SetAllDefaults(), S_OK);
    EXPECT_EQ(Value(kQuality), 90u);
    const LARGE_INTEGER zero{};
    // GetAllSettings leaves the position behind what it wrote, so reading has to start from a
    // rewound stream.
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(api->SetAllSettings(stream), S_OK);
    EXPECT_EQ(Value(kQuality), 70u);
    EXPECT_EQ(Value(kBufferSize), 64u * 16384);
    stream->Release();
    persist->Release();
}

// COM asks that a query for IUnknown give the same pointer from every interface of an object;
// callers compare those pointers to tell objects apart.
TEST_F(EncoderCodecApi, SharesTheFiltersIdentity) {
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    ASSERT_EQ(api->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
    ASSERT_EQ(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(a, b);
    ICodecAPI* again = nullptr;
    ASSERT_EQ(settings->QueryInterface(IID_ICodecAPI, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, api);
    // With the fixture's three references and the three taken here the count is 6. AddRef through
    // one interface makes it 7, and Release through another must return 6, which shows that both
    // work on the same count.
    const ULONG before = api->AddRef();
    EXPECT_EQ(filter->Release(), before - 1) << "one reference count";
    // Undoes the crossed pair above, so that each interface is again released as often as it was
    // referenced.
    filter->AddRef();
    api->Release();
    again->Release();
    a->Release();
    b->Release();
}

}  // namespace
