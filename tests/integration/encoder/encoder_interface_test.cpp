// IVantorMpeg2VideoEncoder and IVantorBaseRateControlInfo through their COM
// vtables, as an application calls them.
#include <gtest/gtest.h>

#include <cstring>

#include "mpeg_encoder_filter.h"

namespace {

// Creates a fresh encoder for each test and checks its settings and rate-control interfaces by
// return code and reported value. SetUp trades a temporary reference for three interface pointers;
// the tests change state through settings and read it back through either interface. The pointers
// share one reference count, so TearDown stops the filter first and releases settings last,
// expecting a count of 0. A test that takes further references has to give them back itself.
class EncoderInterfaces : public ::testing::Test {
protected:
    // When an ASSERT in here fails, gtest skips the test body but still runs TearDown, which is
    // why the pointers start as null and are checked there.
    void SetUp() override {
        // As the class factory calls it: a result that starts as success.
        HRESULT hr = S_OK;
        CUnknown* object = VantorMpeg2VideoEncoder::CreateInstance(nullptr, &hr);
        ASSERT_EQ(hr, S_OK);
        // INonDelegatingUnknown declares its three methods in the same vtable order as IUnknown,
        // which is what makes this cast callable.
        auto* unknown = reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(object));
        // A CUnknown starts with a count of zero, so this reference keeps the object alive during
        // the queries. The Release below drops it again and leaves exactly the three interface
        // references.
        unknown->AddRef();
        ASSERT_EQ(unknown->QueryInterface(IID_IVantorMpeg2VideoEncoder, reinterpret_cast<void**>(&settings)), S_OK);
        ASSERT_EQ(unknown->QueryInterface(IID_IVantorBaseRateControlInfo, reinterpret_cast<void**>(&rate)), S_OK);
        ASSERT_EQ(unknown->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
        unknown->Release();
    }
    void TearDown() override {
        // A test that ends early on a failed ASSERT may leave the filter paused, so it is stopped
        // before the references go.
        if (filter)
            filter->Stop();
        if (rate)
            rate->Release();
        if (filter)
            filter->Release();
        if (settings) {
            EXPECT_EQ(settings->Release(), 0u) << "every reference is gone";
        }
    }
    // The odd start value equals no value expected in these tests, so a getter that returns S_OK
    // without writing is noticed.
    LONG Get(HRESULT (STDMETHODCALLTYPE IVantorMpeg2VideoEncoder::*getter)(LONG*)) {
        LONG value = -12345;
        EXPECT_EQ((settings->*getter)(&value), S_OK);
        return value;
    }

    IVantorMpeg2VideoEncoder* settings = nullptr;
    IVantorBaseRateControlInfo* rate = nullptr;
    IBaseFilter* filter = nullptr;
};

TEST_F(EncoderInterfaces, StartsAsAnMpeg2EncoderWithItsValues) {
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetStreamType), 2);
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetBitRate), 5000000);
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetGopLength), 15);
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetReferenceDistance), 3);
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetRateControlMode), 1);
}

TEST_F(EncoderInterfaces, BitRatesBelow256000AreKilobits) {
    struct Case {
        ULONG set;
        LONG stored;
    };
    // 255999 and 256000 sit on either side of the limit: the first is multiplied by 1000, the
    // second is kept as bits, so the smaller argument gives the far larger rate.
    for (const Case& c : {Case{4000, 4000000}, Case{256000, 256000}, Case{255999, 255999000}, Case{0, 0}}) {
        ASSERT_EQ(settings->SetBitRate(c.set), S_OK);
        EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetBitRate), c.stored) << c.set;
    }
}

TEST_F(EncoderInterfaces, RateControlModes) {
    EXPECT_EQ(settings->SetRateControlMode(0), E_INVALIDARG);
    EXPECT_EQ(settings->SetRateControlMode(4), E_INVALIDARG);
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetRateControlMode), 1) << "a refused mode changes nothing";
    LONG value = 0;
    for (LONG mode : {1, 3}) {
        ASSERT_EQ(settings->SetRateControlMode(mode), S_OK);
        EXPECT_EQ(rate->GetTargetBitRate(&value), S_OK);
        EXPECT_EQ(value, 5000000);
        EXPECT_EQ(rate->GetControlMode(&value), S_OK);
        EXPECT_EQ(value, mode);
    }
    // The loop left 3 in value, so the -1 expected after the refused call must have been written
    // by the getter: a failing getter still sets its output.
    ASSERT_EQ(settings->SetRateControlMode(2), S_OK);
    EXPECT_EQ(rate->GetTargetBitRate(&value), E_ACCESSDENIED) << "fixed quantisers have no target";
    EXPECT_EQ(value, -1);
    EXPECT_EQ(rate->GetMaxBitRate(&value), S_OK);
    EXPECT_EQ(value, 5000000);
    EXPECT_EQ(rate->GetKeyFrameInterval(&value), S_OK);
    EXPECT_EQ(value, 15);
    EXPECT_EQ(rate->GetQualityLevel(&value), E_NOTIMPL);
    EXPECT_EQ(value, -1);
    // Mode 2 is still set, where GetTargetBitRate refuses a valid pointer with E_ACCESSDENIED and
    // GetQualityLevel answers E_NOTIMPL. E_POINTER here shows that the null check comes before
    // both.
    for (auto method : {&IVantorBaseRateControlInfo::GetControlMode, &IVantorBaseRateControlInfo::GetQualityLevel,
                        &IVantorBaseRateControlInfo::GetTargetBitRate, &IVantorBaseRateControlInfo::GetMaxBitRate,
                        &IVantorBaseRateControlInfo::GetKeyFrameInterval})
        EXPECT_EQ((rate->*method)(nullptr), E_POINTER);
}

// The MPEG-1 reference encoder keeps the mode it is given but codes at the bit
// rate whatever it says: its target is that rate.
TEST_F(EncoderInterfaces, AnMpeg1StreamHasItsBitRateAsTargetInEveryMode) {
    ASSERT_EQ(settings->SetStreamType(1), S_OK);
    LONG value = 0;
    for (LONG mode : {1, 2, 3}) {
        ASSERT_EQ(settings->SetRateControlMode(mode), S_OK);
        EXPECT_EQ(rate->GetTargetBitRate(&value), S_OK) << "mode " << mode;
        // No bit rate was set in this test: 1152000 is what the switch to stream type 1 put in
        // place.
        EXPECT_EQ(value, 1152000) << "mode " << mode;
    }
}

TEST_F(EncoderInterfaces, StreamTypeSwitchesResetTheValues) {
    // Both values are moved off their defaults first (8000 is stored as 8000000), otherwise the
    // reset below could not be seen.
    ASSERT_EQ(settings->SetBitRate(8000), S_OK);
    ASSERT_EQ(settings->SetGopLength(30), S_OK);
    EXPECT_EQ(settings->SetStreamType(3), E_INVALIDARG);
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetBitRate), 8000000) << "a refused type changes nothing";
    ASSERT_EQ(settings->SetStreamType(2), S_OK);
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetBitRate), 5000000) << "switching resets, even to the same type";
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetGopLength), 15);
}

TEST_F(EncoderInterfaces, SettersOnlyWhileStopped) {
    // Pause may succeed with a code other than S_OK, hence SUCCEEDED.
    ASSERT_TRUE(SUCCEEDED(filter->Pause()));
    EXPECT_EQ(settings->SetBitRate(4000), E_ACCESSDENIED);
    EXPECT_EQ(settings->SetGopLength(12), E_ACCESSDENIED);
    EXPECT_EQ(settings->SetReferenceDistance(1), E_ACCESSDENIED);
    EXPECT_EQ(settings->SetRateControlMode(2), E_ACCESSDENIED);
    EXPECT_EQ(settings->SetStreamType(2), E_ACCESSDENIED);
    // A stopped filter answers a null label with E_POINTER, so the state is checked before the
    // argument.
    EXPECT_EQ(settings->SetLabel(nullptr), E_ACCESSDENIED);
    EXPECT_EQ(settings->SetReserved1(7), E_ACCESSDENIED);
    EXPECT_EQ(settings->SetReserved7(1, 2, 3), E_ACCESSDENIED);
    EXPECT_EQ(settings->SetReserved22(1, 2), E_ACCESSDENIED);
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetBitRate), 5000000) << "getters still answer";
    ASSERT_EQ(filter->Stop(), S_OK);
    EXPECT_EQ(settings->SetBitRate(4000), S_OK);
}

TEST_F(EncoderInterfaces, Label) {
    // A non-null start value proves that GetLabel writes null itself when there is no label; it is
    // never dereferenced or freed.
    BSTR out = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(settings->GetLabel(&out), S_OK);
    EXPECT_EQ(out, nullptr);
    // Six characters with a zero in the middle and no terminator: a copy that went by the
    // terminator would stop after four, while the BSTR length gives 6 * 2 = 12 bytes.
    const OLECHAR text[] = {'t', 'a', 'k', 'e', 0, '2'};
    BSTR label = SysAllocStringLen(text, 6);
    ASSERT_EQ(settings->SetLabel(label), S_OK);
    ASSERT_EQ(settings->GetLabel(&out), S_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(SysStringByteLen(out), 12u);
    EXPECT_EQ(std::memcmp(out, text, 12), 0) << "a byte-exact copy";
    // The caller owns the returned string, so both strings are freed here.
    EXPECT_NE(out, label);
    SysFreeString(out);
    SysFreeString(label);
    BSTR empty = SysAllocString(L"");
    EXPECT_EQ(settings->SetLabel(empty), E_INVALIDARG);
    SysFreeString(empty);
    EXPECT_EQ(settings->GetLabel(&out), S_OK);
    EXPECT_EQ(out, nullptr) << "a failed SetLabel leaves no label";
    EXPECT_EQ(settings->GetLabel(nullptr), E_POINTER);
}

TEST_F(EncoderInterfaces, ReservedSlotsDoNothing) {
    // Three different values, so that a reserved getter writing to any of them would show in the
    // checks below.
    LONG a = 11, b = 22, c = 33;
    EXPECT_EQ(settings->SetReserved1(5), S_OK);
    EXPECT_EQ(settings->GetReserved1(&a), S_OK);
    EXPECT_EQ(settings->SetReserved12(1, 2, 3), S_OK);
    EXPECT_EQ(settings->GetReserved12(&a, &b, &c), S_OK);
    EXPECT_EQ(settings->GetReserved22(&a, &b), S_OK);
    EXPECT_EQ(settings->GetReserved21(nullptr), S_OK) << "reserved getters do not look at their arguments";
    EXPECT_EQ(a, 11);
    EXPECT_EQ(b, 22);
    EXPECT_EQ(c, 33);
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetBitRate), 5000000);
}

TEST_F(EncoderInterfaces, NullOutPointersAndSharedIdentity) {
    EXPECT_EQ(settings->GetStreamType(nullptr), E_POINTER);
    EXPECT_EQ(settings->GetBitRate(nullptr), E_POINTER);
    EXPECT_EQ(settings->GetGopLength(nullptr), E_POINTER);
    EXPECT_EQ(settings->GetReferenceDistance(nullptr), E_POINTER);
    EXPECT_EQ(settings->GetRateControlMode(nullptr), E_POINTER);
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    // COM requires a query for IUnknown to give the same pointer from every interface of one
    // object.
    ASSERT_EQ(settings->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
    ASSERT_EQ(rate->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(a, b);
    // SetUp's three references plus a and b make five; this makes six, and the Release through
    // rate must report five.
    const ULONG before = settings->AddRef();
    EXPECT_EQ(rate->Release(), before - 1) << "one reference count for all interfaces";
    // The two calls balance the count for each pointer, leaving TearDown the three references it
    // expects.
    rate->AddRef();
    settings->Release();
    a->Release();
    b->Release();
}

TEST_F(EncoderInterfaces, Mpeg1AndBackAgain) {
    // 9000000 must not survive the switch in either direction; each type brings its own bit rate
    // and GOP length.
    ASSERT_EQ(settings->SetBitRate(9000), S_OK);
    ASSERT_EQ(settings->SetStreamType(1), S_OK);
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetStreamType), 1);
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetBitRate), 1152000);
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetGopLength), 12);
    ASSERT_EQ(settings->SetStreamType(2), S_OK);
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetStreamType), 2);
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetBitRate), 5000000);
    EXPECT_EQ(Get(&IVantorMpeg2VideoEncoder::GetGopLength), 15);
}

}  // namespace
