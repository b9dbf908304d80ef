// The encoder filter's IPersistStream, as a graph editor saving and loading a
// graph file calls it, through memory streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "encoder_persist.h"
#include "mpeg_encoder_filter.h"

#include <codecapi.h>

namespace {

using Bytes = std::vector<uint8_t>;

// One filter instance and the interfaces the tests use; released on scope exit.
struct Encoder {
    Encoder() {
        // The checks are EXPECT because gtest's ASSERT macros return from the function and cannot
        // be used in a constructor.
        HRESULT hr = S_OK;
        CUnknown* object = VantorMpeg2VideoEncoder::CreateInstance(nullptr, &hr);
        EXPECT_EQ(hr, S_OK);
        auto* unknown = reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(object));
        // Holds the new object, whose count starts at zero, until the four interface references
        // exist.
        unknown->AddRef();
        EXPECT_EQ(unknown->QueryInterface(IID_IVantorMpeg2VideoEncoder, reinterpret_cast<void**>(&settings)), S_OK);
        EXPECT_EQ(unknown->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)), S_OK);
        EXPECT_EQ(unknown->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
        EXPECT_EQ(unknown->QueryInterface(IID_ICodecAPI, reinterpret_cast<void**>(&codec)), S_OK);
        unknown->Release();
    }
    ~Encoder() {
        // Some tests leave the filter paused, so it is stopped first. settings goes last because
        // its Release must report that no reference remains.
        filter->Stop();
        filter->Release();
        persist->Release();
        codec->Release();
        EXPECT_EQ(settings->Release(), 0u) << "every reference is gone";
    }
    LONG Get(HRESULT (STDMETHODCALLTYPE IVantorMpeg2VideoEncoder::*getter)(LONG*)) {
        LONG value = -12345;
        EXPECT_EQ((settings->*getter)(&value), S_OK);
        return value;
    }
    Bytes Label() {
        BSTR text = nullptr;
        EXPECT_EQ(settings->GetLabel(&text), S_OK);
        Bytes bytes;
        // The length is taken in bytes, not characters, so labels with embedded zeros or an odd
        // byte count come back whole. No label gives an empty result, and SysFreeString accepts
        // null.
        if (text)
            bytes.assign(reinterpret_cast<uint8_t*>(text), reinterpret_cast<uint8_t*>(text) + SysStringByteLen(text));
        SysFreeString(text);
        return bytes;
    }
    // A value ICodecAPI alone sets; -1 where the stream type does not honour it.
    LONG CodecValue(const GUID& api) {
        VARIANT v;
        VariantInit(&v);
        if (codec->GetValue(&api, &v) != S_OK)
            return -1;
        return static_cast<LONG>(v.ulVal);
    }
    HRESULT SetCodecValue(const GUID& api, uint32_t value) {
        VARIANT v;
        VariantInit(&v);
        // VT_UI4 holds its number in the VARIANT itself, so there is nothing to clear afterwards.
        v.vt = VT_UI4;
        v.ulVal = value;
        return codec->SetValue(&api, &v);
    }
    // Everything the settings interfaces report, to compare two instances or one over time.
    std::vector<LONG> Values() {
        // The version 1 test lists its expected values in this same order, so a change here has to
        // be made there too.
        return {Get(&IVantorMpeg2VideoEncoder::GetStreamType),
                Get(&IVantorMpeg2VideoEncoder::GetBitRate),
                Get(&IVantorMpeg2VideoEncoder::GetReferenceDistance),
                Get(&IVantorMpeg2VideoEncoder::GetGopLength),
                Get(&IVantorMpeg2VideoEncoder::GetRateControlMode),
                CodecValue(CODECAPI_AVEncCommonBufferSize),
                CodecValue(CODECAPI_AVEncCommonQuality),
                CodecValue(CODECAPI_AVEncMPVProfile),
                CodecValue(CODECAPI_AVEncMPVLevel),
                CodecValue(CODECAPI_AVEncNumWorkerThreads)};
    }
    HRESULT SetLabelBytes(const void* bytes, UINT size) {
        // SysAllocStringByteLen copies the bytes without widening them, which allows odd sizes
        // such as 3. The size must be given in bytes: two for each wide character.
        BSTR text = SysAllocStringByteLen(static_cast<const char*>(bytes), size);
        const HRESULT hr = settings->SetLabel(text);
        SysFreeString(text);
        return hr;
    }

    IVantorMpeg2VideoEncoder* settings = nullptr;
    IPersistStream* persist = nullptr;
    IBaseFilter* filter = nullptr;
    ICodecAPI* codec = nullptr;
};

IStream* StreamOf(const Bytes& bytes) {
    IStream* stream = nullptr;
    // TRUE ties the memory to the stream, so the caller's final Release frees both.
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ULONG written = 0;
    // An empty vector may have a null data pointer, so nothing is written for it.
    if (!bytes.empty()) {
        EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
    }
    const LARGE_INTEGER zero{};
    // Write leaves the position at the end; without this a reader would find no data.
    EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    return stream;
}

uint64_t Position(IStream* stream) {
    const LARGE_INTEGER zero{};
    ULARGE_INTEGER at{};
    // Moving by zero from the current position changes nothing but reports where the stream
    // stands.
    EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_CUR, &at), S_OK);
    return at.QuadPart;
}

Bytes ContentsOf(IStream* stream) {
    // Takes the current position as the size, so it must be called right after writing, before
    // anything moves the stream.
    const uint64_t size = Position(stream);
    const LARGE_INTEGER zero{};
    EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    Bytes bytes(size);
    ULONG got = 0;
    if (size) {
        EXPECT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(size), &got), S_OK);
    }
    EXPECT_EQ(got, size);
    return bytes;
}

// What Save writes, checked against GetSizeMax.
Bytes Saved(Encoder& encoder, BOOL clearDirty = TRUE) {
    IStream* stream = StreamOf({});
    // Note the default for clearDirty: a plain Saved(encoder) also clears the dirty state, which
    // matters before any check of IsDirty.
    EXPECT_EQ(encoder.persist->Save(stream, clearDirty), S_OK);
    Bytes bytes = ContentsOf(stream);
    stream->Release();
    ULARGE_INTEGER size{};
    EXPECT_EQ(encoder.persist->GetSizeMax(&size), S_OK);
    // IPersistStream lets GetSizeMax return an upper bound; these tests demand equality.
    EXPECT_EQ(size.QuadPart, bytes.size()) << "GetSizeMax is the exact size";
    return bytes;
}

HRESULT LoadBytes(Encoder& encoder, const Bytes& bytes) {
    IStream* stream = StreamOf(bytes);
    // Each load gets a new stream at position zero, so a failed load cannot affect the next one.
    const HRESULT hr = encoder.persist->Load(stream);
    stream->Release();
    return hr;
}

void PutU32(Bytes& bytes, size_t at, uint32_t value) {
    // Overwrites four existing bytes and never grows the vector.
    ASSERT_LE(at + 4, bytes.size());
    // Lowest byte first: 1024, or 0x400, becomes 00 04 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Every value away from both stream types' defaults, the label with a character
// beyond Latin-1 and an embedded zero.
void SetEverything(Encoder& e, LONG streamType) {
    // Has to come first, because switching the stream type resets the other values.
    ASSERT_EQ(e.settings->SetStreamType(streamType), S_OK);
    // 3000000000 is over the kilobit limit and so is taken as bits; it also lies beyond the
    // positive range of a LONG. 7000 is taken as kilobits and becomes 7000000.
    ASSERT_EQ(e.settings->SetBitRate(streamType == 1 ? 3000000000u : 7000), S_OK);
    ASSERT_EQ(e.settings->SetReferenceDistance(streamType == 1 ? -2 : 2), S_OK);
    ASSERT_EQ(e.settings->SetGopLength(streamType == 1 ? 40 : 9), S_OK);
    ASSERT_EQ(e.settings->SetRateControlMode(streamType == 1 ? 2 : 3), S_OK);
    const wchar_t text[] = L"Take \u263A 2\0x";
    // sizeof counts past the embedded zero, where a string length function would stop. Without the
    // terminator that is 10 characters, or 20 bytes.
    ASSERT_EQ(e.SetLabelBytes(text, sizeof text - sizeof(wchar_t)), S_OK);
    ASSERT_EQ(e.SetCodecValue(CODECAPI_AVEncCommonBufferSize, (streamType == 1 ? 300 : 1000) * 16384), S_OK);
    ASSERT_EQ(e.SetCodecValue(CODECAPI_AVEncNumWorkerThreads, streamType == 1 ? 5 : 7), S_OK);
    // Quality, profile and level are set for MPEG-2 only; for an MPEG-1 stream CodecValue reports
    // them as -1.
    if (streamType == 2) {
        ASSERT_EQ(e.SetCodecValue(CODECAPI_AVEncCommonQuality, 33), S_OK);
        ASSERT_EQ(e.SetCodecValue(CODECAPI_AVEncMPVProfile, eAVEncMPVProfile_High), S_OK);
        ASSERT_EQ(e.SetCodecValue(CODECAPI_AVEncMPVLevel, eAVEncMPVLevel_High1440), S_OK);
    }
}

// A version-1 stream as the filter wrote it before ICodecAPI: header and label.
Bytes Version1Stream(uint32_t streamType, uint32_t bitRate, const Bytes& label) {
    Bytes bytes(kEncoderPersistVersion1HeaderBytes);
    const char magic[] = "VMES";
    // Copies the four letters without the terminator.
    std::memcpy(bytes.data(), magic, 4);
    // The fields are consecutive 32-bit values: version, stream type, bit rate, reference distance
    // 2, GOP length 10, mode 3 and label size. The last one ends at byte 32, where the current
    // format has its flags.
    PutU32(bytes, 4, 1);
    PutU32(bytes, 8, streamType);
    PutU32(bytes, 12, bitRate);
    PutU32(bytes, 16, 2);
    PutU32(bytes, 20, 10);
    PutU32(bytes, 24, 3);
    PutU32(bytes, 28, static_cast<uint32_t>(label.size()));
    bytes.insert(bytes.end(), label.begin(), label.end());
    return bytes;
}

TEST(EncoderPersist, RoundTripOfEveryValueForBothStreamTypes) {
    for (LONG streamType : {1L, 2L}) {
        SCOPED_TRACE(streamType);
        Encoder from;
        SetEverything(from, streamType);
        const Bytes bytes = Saved(from);
        Encoder to;
        // An old label is in place so that the load has to replace it, not merely fill an empty
        // one.
        ASSERT_EQ(to.SetLabelBytes(L"old", 6), S_OK);
        ASSERT_EQ(LoadBytes(to, bytes), S_OK);
        EXPECT_EQ(to.Values(), from.Values());
        EXPECT_EQ(to.Label(), from.Label());
        // Comparing bytes also covers what Values does not report, such as the flags for the
        // choices made.
        EXPECT_EQ(Saved(to), bytes) << "saving again gives the same bytes";
    }
}

// Rates of ICodecAPI's range that SetBitRate cannot make (below its kilobit
// limit, not whole kilobits), and which application choices were made.
TEST(EncoderPersist, RatesAndChoicesOfCodecApiRoundTrip) {
    Encoder from;
    // SetBitRate would turn 123401 into 123401000, so only ICodecAPI can produce this rate.
    ASSERT_EQ(from.SetCodecValue(CODECAPI_AVEncCommonMeanBitRate, 123401), S_OK);
    const Bytes bytes = Saved(from);
    // The flags are the 32-bit field at offset 32, lowest byte first; bit 0 stands for a chosen
    // bit rate.
    Bytes flags(bytes.begin() + 32, bytes.begin() + 36);
    EXPECT_EQ(flags, (Bytes{1, 0, 0, 0})) << "the bit rate alone was chosen";
    Encoder to;
    ASSERT_EQ(LoadBytes(to, bytes), S_OK);
    EXPECT_EQ(to.Get(&IVantorMpeg2VideoEncoder::GetBitRate), 123401);
    EXPECT_EQ(Saved(to), bytes);
}

TEST(EncoderPersist, Version1StreamsLoadWithTheResetValuesOfTheRest) {
    const Bytes label = {'a', 0, 'b', 0};
    struct Case {
        const char* name;
        uint32_t streamType;
        uint32_t bitRate;
        LONG bufferUnits;
        uint8_t chosen;  // the first byte of the flags Save writes afterwards
    };
    // The last column depends on the rate: 5000000 is what a switch to MPEG-2 sets anyway and does
    // not count as chosen, while 8000000, and 2000000 against the MPEG-1 value of 1152000, do.
    const Case cases[] = {
        {"MPEG-2 at its own rate", 2, 5000000, 112, 0},
        {"MPEG-2 at another rate", 2, 8000000, 112, 1},
        {"MPEG-1", 1, 2000000, 20, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Encoder e;
        // These values are absent from a version 1 stream. Moving them off their reset values
        // first shows that Load resets them instead of leaving them alone.
        ASSERT_EQ(e.SetCodecValue(CODECAPI_AVEncCommonBufferSize, 500 * 16384), S_OK);
        ASSERT_EQ(e.SetCodecValue(CODECAPI_AVEncCommonQuality, 10), S_OK);
        ASSERT_EQ(e.SetCodecValue(CODECAPI_AVEncNumWorkerThreads, 4), S_OK);
        ASSERT_EQ(e.SetCodecValue(CODECAPI_AVEncMPVProfile, eAVEncMPVProfile_Simple), S_OK);
        ASSERT_EQ(LoadBytes(e, Version1Stream(c.streamType, c.bitRate, label)), S_OK);
        const bool mpeg2 = c.streamType == 2;
        // In the order of Values. The 2, 10 and 3 are the constants Version1Stream writes; the
        // buffer size is 112 * 16384 = 1835008 for MPEG-2 and 20 * 16384 = 327680 for MPEG-1.
        const std::vector<LONG> expected = {static_cast<LONG>(c.streamType),
                                            static_cast<LONG>(c.bitRate),
                                            2,
                                            10,
                                            3,
                                            c.bufferUnits * 16384,
                                            mpeg2 ? 90 : -1,
                                            mpeg2 ? eAVEncMPVProfile_Main : -1,
                                            mpeg2 ? eAVEncMPVLevel_Main : -1,
                                            0};
        EXPECT_EQ(e.Values(), expected);
        EXPECT_EQ(e.Label(), label);
        const Bytes resaved = Saved(e);
        // An old stream is saved again in the current format, so the header grows while the four
        // label bytes stay.
        ASSERT_EQ(resaved.size(), kEncoderPersistHeaderBytes + label.size());
        EXPECT_EQ(resaved[4], kEncoderPersistVersion);
        EXPECT_EQ(resaved[32], c.chosen);
    }
    Encoder e;
    // SetBitRate would have stored 255999 as 255999000, so a version 1 stream cannot hold 255999
    // itself.
    EXPECT_EQ(LoadBytes(e, Version1Stream(2, 255999, label)), E_INVALIDARG)
        << "version 1 knows only the rates SetBitRate makes";
    Bytes cut = Version1Stream(2, 5000000, label);
    // The size field still says four bytes but only three follow, so the read of the label comes
    // up short.
    cut.pop_back();
    EXPECT_EQ(LoadBytes(e, cut), STG_E_READFAULT) << "its label follows the shorter header";
}

TEST(EncoderPersist, LabelsAreKeptByteForByteAndRemovedWhenAbsent) {
    Encoder from;
    ASSERT_EQ(from.SetLabelBytes("abc", 3), S_OK) << "an odd byte count";
    Encoder to;
    ASSERT_EQ(LoadBytes(to, Saved(from)), S_OK);
    EXPECT_EQ(to.Label(), (Bytes{'a', 'b', 'c'}));

    // The target still holds "abc" from the load above, so an empty label here must come from this
    // load.
    Encoder unlabelled;
    ASSERT_EQ(LoadBytes(to, Saved(unlabelled)), S_OK);
    EXPECT_TRUE(to.Label().empty()) << "a stream without a label clears the one loaded before";
}

TEST(EncoderPersist, LabelLimit) {
    Encoder e;
    // The limit is in bytes and a wide character takes two, hence the division.
    const std::wstring longest(kMaxPersistedLabelBytes / 2, L'x');
    ASSERT_EQ(e.SetLabelBytes(longest.data(), kMaxPersistedLabelBytes), S_OK);
    const Bytes bytes = Saved(e);
    Encoder to;
    ASSERT_EQ(LoadBytes(to, bytes), S_OK);
    EXPECT_EQ(to.Label().size(), kMaxPersistedLabelBytes);

    const std::wstring tooLong(kMaxPersistedLabelBytes / 2 + 1, L'x');
    // SetLabel accepts the longer label; the limit applies only when it is to be saved.
    ASSERT_EQ(e.SetLabelBytes(tooLong.data(), kMaxPersistedLabelBytes + 2), S_OK);
    IStream* stream = StreamOf({});
    EXPECT_EQ(e.persist->Save(stream, TRUE), STG_E_CANTSAVE);
    // The size is checked before the first write, so a refused Save leaves no partial header in
    // the stream.
    EXPECT_EQ(Position(stream), 0u) << "nothing written";
    stream->Release();
    ULARGE_INTEGER size{};
    EXPECT_EQ(e.persist->GetSizeMax(&size), STG_E_CANTSAVE);
    EXPECT_EQ(e.persist->IsDirty(), S_OK) << "a refused Save leaves the changes unsaved";
}

TEST(EncoderPersist, DamagedStreamsAreRefusedAndChangeNothing) {
    Encoder source;
    SetEverything(source, 1);
    // An MPEG-1 stream, which the buffer size case relies on. Its profile and level fields are
    // checked as well, although this stream type does not use them.
    const Bytes good = Saved(source);
    const size_t header = kEncoderPersistHeaderBytes;
    // Makes sure that a label follows the header, so the cuts below fall where their names say.
    ASSERT_GT(good.size(), header + 2);

    struct Case {
        const char* name;
        Bytes bytes;
        HRESULT expected;
    };
    auto truncated = [&](size_t size) { return Bytes(good.begin(), good.begin() + size); };
    // Changes one field of a valid stream, so a refusal can be put down to that field alone.
    auto with = [&](size_t at, uint32_t value) {
        Bytes bytes = good;
        PutU32(bytes, at, value);
        return bytes;
    };
    Bytes overLong = with(28, kMaxPersistedLabelBytes + 2);
    // The bytes the size field promises are really there, so the refusal comes from the limit and
    // not from a short read.
    overLong.resize(header + kMaxPersistedLabelBytes + 2, 'x');
    // Data that is missing gives STG_E_READFAULT, a wrong magic or version E_FAIL, and a value out
    // of range E_INVALIDARG. A label size of 0xFFFFFFF0 would wrap a 32-bit sum to 0 once 16 is
    // added. The last case clears the flags while the stream still carries five threads, and that
    // contradiction is refused.
    const std::vector<Case> cases = {
        {"empty", {}, STG_E_READFAULT},
        {"inside the magic", truncated(3), STG_E_READFAULT},
        {"one byte short of the header", truncated(header - 1), STG_E_READFAULT},
        {"header without the label", truncated(header), STG_E_READFAULT},
        {"one byte short of the label", truncated(good.size() - 1), STG_E_READFAULT},
        {"wrong magic", with(0, 0x3147504Du), E_FAIL},
        {"next version", with(4, kEncoderPersistVersion + 1), E_FAIL},
        {"version 0", with(4, 0), E_FAIL},
        {"stream type 0", with(8, 0), E_INVALIDARG},
        {"stream type 3", with(8, 3), E_INVALIDARG},
        {"bit rate no setter makes", with(12, 31), E_INVALIDARG},
        {"rate-control mode 0", with(24, 0), E_INVALIDARG},
        {"rate-control mode 4", with(24, 4), E_INVALIDARG},
        {"a one-byte label", with(28, 1), E_INVALIDARG},
        {"label over the maximum", overLong, E_INVALIDARG},
        {"label size near 4 GiB", with(28, 0xFFFFFFF0u), E_INVALIDARG},
        {"an unknown choice", with(32, 15), E_INVALIDARG},
        {"VBV size 0", with(36, 0), E_INVALIDARG},
        {"VBV size over MPEG-1's field", with(36, 1024), E_INVALIDARG},
        {"quality 101", with(40, 101), E_INVALIDARG},
        {"quality -2", with(40, 0xFFFFFFFEu), E_INVALIDARG},
        {"profile 2", with(44, 2), E_INVALIDARG},
        {"profile 0 (4:2:2)", with(44, 0), E_INVALIDARG},
        {"level 5", with(48, 5), E_INVALIDARG},
        {"17 threads", with(52, 17), E_INVALIDARG},
        {"a thread count nobody chose", with(32, 0), E_INVALIDARG},
    };

    Encoder target;
    ASSERT_EQ(target.settings->SetGopLength(21), S_OK);
    ASSERT_EQ(target.SetCodecValue(CODECAPI_AVEncCommonQuality, 60), S_OK);
    ASSERT_EQ(target.SetLabelBytes(L"keep", 8), S_OK);
    // Clears the dirty state, so that the bit rate set next is the one unsaved change the loop
    // looks for.
    Saved(target, TRUE);
    ASSERT_EQ(target.settings->SetBitRate(6000), S_OK);
    const std::vector<LONG> values = target.Values();
    const Bytes label = target.Label();
    // The same target takes every damaged stream in turn, so anything a refused load left behind
    // would also fail the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadBytes(target, c.bytes), c.expected);
        EXPECT_EQ(target.Values(), values);
        EXPECT_EQ(target.Label(), label);
        EXPECT_EQ(target.persist->IsDirty(), S_OK) << "still the unsaved change";
    }
    EXPECT_EQ(LoadBytes(target, good), S_OK) << "the undamaged stream loads";
}

TEST(EncoderPersist, IsDirtyFollowsChangesSavesAndLoads) {
    Encoder e;
    EXPECT_EQ(e.persist->IsDirty(), S_FALSE) << "a new filter has nothing to save";
    LONG value = 0;
    ASSERT_EQ(e.settings->GetBitRate(&value), S_OK);
    EXPECT_EQ(e.settings->SetRateControlMode(9), E_INVALIDARG);
    EXPECT_EQ(e.settings->SetReserved3(1), S_OK);
    EXPECT_EQ(e.persist->IsDirty(), S_FALSE) << "reads, refused setters and reserved slots change nothing";

    ASSERT_EQ(e.settings->SetGopLength(7), S_OK);
    EXPECT_EQ(e.persist->IsDirty(), S_OK);
    // Passing FALSE writes the stream but keeps the dirty state, as when a copy is saved.
    Saved(e, FALSE);
    EXPECT_EQ(e.persist->IsDirty(), S_OK) << "Save without clearing";
    const Bytes bytes = Saved(e, TRUE);
    EXPECT_EQ(e.persist->IsDirty(), S_FALSE);

    // The label is stored and saved first, so the dirty state after the refused SetLabel can only
    // come from its removal.
    ASSERT_EQ(e.SetLabelBytes(L"a", 2), S_OK);
    Saved(e, TRUE);
    EXPECT_EQ(e.settings->SetLabel(nullptr), E_POINTER);
    EXPECT_EQ(e.persist->IsDirty(), S_OK) << "a refused label still cleared the stored one";

    ASSERT_EQ(e.settings->SetStreamType(2), S_OK);
    EXPECT_EQ(e.persist->IsDirty(), S_OK);
    // These bytes were saved before the label and the type switch, so the load changes the
    // settings and still ends up clean.
    ASSERT_EQ(LoadBytes(e, bytes), S_OK);
    EXPECT_EQ(e.persist->IsDirty(), S_FALSE) << "loaded settings are saved settings";
}

TEST(EncoderPersist, LoadOnlyWhileStoppedSaveAlways) {
    Encoder from;
    SetEverything(from, 2);
    const Bytes bytes = Saved(from);

    Encoder e;
    const std::vector<LONG> values = e.Values();
    ASSERT_TRUE(SUCCEEDED(e.filter->Pause()));
    // Kept outside LoadBytes so that its position can be looked at after the refused Load.
    IStream* stream = StreamOf(bytes);
    EXPECT_EQ(e.persist->Load(stream), E_ACCESSDENIED);
    // The state is checked before the first read, so the same stream could be loaded later from
    // where it stands.
    EXPECT_EQ(Position(stream), 0u) << "a refused Load reads nothing";
    EXPECT_EQ(e.Values(), values);
    stream->Release();
    ASSERT_TRUE(SUCCEEDED(from.filter->Pause()));
    // Saved also calls GetSizeMax, so that has to work while paused too.
    EXPECT_EQ(Saved(from), bytes) << "Save works while paused";
    ASSERT_EQ(e.filter->Stop(), S_OK);
    EXPECT_EQ(LoadBytes(e, bytes), S_OK);
    EXPECT_EQ(e.Values(), from.Values());
}

TEST(EncoderPersist, ClassIdIdentityAndNullArguments) {
    Encoder e;
    CLSID clsid{};
    EXPECT_EQ(e.persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_VantorMpeg2Encoder));
    IPersist* plain = nullptr;
    // IBaseFilter and IPersistStream both derive from IPersist, so the query could answer through
    // either; the class ID must be the same.
    ASSERT_EQ(e.filter->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&plain)), S_OK);
    EXPECT_EQ(plain->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_VantorMpeg2Encoder));
    plain->Release();
    IUnknown* fromPersist = nullptr;
    IUnknown* fromFilter = nullptr;
    ASSERT_EQ(e.persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromPersist)), S_OK);
    ASSERT_EQ(e.filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromFilter)), S_OK);
    // Compares IUnknown pointers, since different interface pointers of one object need not be
    // equal.
    EXPECT_EQ(fromPersist, fromFilter) << "one object";
    fromPersist->Release();
    fromFilter->Release();
    // The filter is stopped here, so E_POINTER comes from the null argument and not from the state
    // check in Load.
    EXPECT_EQ(e.persist->GetClassID(nullptr), E_POINTER);
    EXPECT_EQ(e.persist->Load(nullptr), E_POINTER);
    EXPECT_EQ(e.persist->Save(nullptr, TRUE), E_POINTER);
    EXPECT_EQ(e.persist->GetSizeMax(nullptr), E_POINTER);
}

}  // namespace
