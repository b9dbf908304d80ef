/*
 * Answers each property request from one row of the kProperties table. FindProperty picks the row
 * by GUID; the accessors then call the row's functions or choose a column by stream type. No state
 * is kept here: values live in the settings object the caller passes in. The caller must consult
 * AccessOf and ValuesOf before Store, which checks neither. The IsChoosable functions apply the
 * same limits to numbers in the record's own units.
 */
#include "codec_api_properties.h"

#include <codecapi.h>

#include <algorithm>

#include "platform/umc/encoder_thread_count.h"

namespace codecapi {

namespace {

using Settings = CVantorMpeg12EncoderSettings;
using UMC::RateControlMode;
using UMC::StreamType;

// Buffer sizes cross the interface in bits but are stored in units of this many bits.
constexpr uint32_t kVbvUnitBits = 16384;
constexpr uint32_t kMpeg2MinBitRate = 400;  // one unit of the header's bit_rate
constexpr uint32_t kMpeg2MaxBitRate = 300000000;
constexpr uint32_t kMpeg1MinBitRate = 32;
constexpr uint32_t kMpeg1MaxBitRate = 104857200;
constexpr int32_t kMpeg2MaxVbvUnits = 2880;
constexpr int32_t kMpeg1MaxVbvUnits = 1023;
constexpr uint32_t kMaxGopLength = 590;
// M is the B-picture count plus one, so the largest M equals the number of motion table entries.
constexpr uint32_t kMpeg2MaxBPictures = UMC::kMotionTableEntries - 1;
constexpr uint32_t kMpeg1MaxBPictures = 20;
constexpr int32_t kMaxQuality = 100;
constexpr int32_t kDefaultQuality = 90;
constexpr int32_t kCoarsestQuantiser = 28;

// The record's profile and level numbers (profile_and_level_indication).
constexpr int32_t kProfileHigh = 1;
// Profile and level numbers both fall as the capability rises, so High is the smallest in each
// group; comparing them as sizes gives the reverse order.
constexpr int32_t kProfileMain = 4;
constexpr int32_t kProfileSimple = 5;
constexpr int32_t kLevelHigh = 4;
constexpr int32_t kLevelHigh1440 = 6;
constexpr int32_t kLevelMain = 8;
constexpr int32_t kLevelLow = 10;

bool IsMpeg1(StreamType stream) { return stream == StreamType::Mpeg1; }

// The step must not be zero, because Contains takes a remainder by it.
ValueSet Range(uint32_t min, uint32_t max, uint32_t step = 1) {
    ValueSet set;
    set.linear = true;
    set.min = min;
    set.max = max;
    set.step = step;
    return set;
}

// Values past kMaxListed are left out silently; the calls below pass at most two.
ValueSet List(std::initializer_list<uint32_t> values) {
    ValueSet set;
    for (uint32_t v : values)
        if (set.count < ValueSet::kMaxListed)
            set.listed[set.count++] = v;
    return set;
}

// Two-way tables between an enumeration of codecapi.h and the record's numbers.
struct Pair {
    uint32_t api;
    int32_t record;
};

// Row order matters twice: ApiList offers the values in this order, and RecordOf falls back to the
// first row.
constexpr Pair kModes[] = {
    {eAVEncCommonRateControlMode_CBR, static_cast<int32_t>(RateControlMode::ConstantBitRate)},
    {eAVEncCommonRateControlMode_Quality, static_cast<int32_t>(RateControlMode::FixedQuantisers)},
    {eAVEncCommonRateControlMode_PeakConstrainedVBR, static_cast<int32_t>(RateControlMode::FixedWithinVbv)},
};
constexpr Pair kProfiles[] = {
    {eAVEncMPVProfile_Simple, kProfileSimple},
    {eAVEncMPVProfile_Main, kProfileMain},
    {eAVEncMPVProfile_High, kProfileHigh},
};
constexpr Pair kLevels[] = {
    {eAVEncMPVLevel_Low, kLevelLow},
    {eAVEncMPVLevel_Main, kLevelMain},
    {eAVEncMPVLevel_High1440, kLevelHigh1440},
    {eAVEncMPVLevel_High, kLevelHigh},
};

// Gives no value when the record holds a number outside the table, which the IsChoosable profile
// and level tests rely on. With kProfiles, 5 gives Simple and 3 gives none.
template <size_t N>
std::optional<uint32_t> ApiOf(const Pair (&pairs)[N], int32_t record) {
    for (const Pair& p : pairs)
        if (p.record == record)
            return p.api;
    return std::nullopt;
}

template <size_t N>
int32_t RecordOf(const Pair (&pairs)[N], uint32_t api) {
    for (const Pair& p : pairs)
        if (p.api == api)
            return p.record;
    return pairs[0].record;  // never reached: values are checked against the list first
}

template <size_t N>
ValueSet ApiList(const Pair (&pairs)[N]) {
    // Stops the build instead of writing past the array. kLevels already fills all four slots, so
    // a fifth level needs a larger kMaxListed.
    static_assert(N <= ValueSet::kMaxListed);
    ValueSet set;
    for (const Pair& p : pairs)
        set.listed[set.count++] = p.api;
    return set;
}

// Shared by the mean and maximum rate rows and by IsChoosableBitRate, so the three cannot disagree
// on limits.
ValueSet BitRates(StreamType s) {
    return IsMpeg1(s) ? Range(kMpeg1MinBitRate, kMpeg1MaxBitRate) : Range(kMpeg2MinBitRate, kMpeg2MaxBitRate);
}

uint32_t DefaultBitRate(StreamType s) { return IsMpeg1(s) ? 1152000 : 5000000; }

}  // namespace

// The functions are plain pointers, so a row's lambdas can capture nothing and must work from
// their arguments alone.
struct Property {
    const GUID& api;
    VARTYPE type;
    // Access is held per stream type because a property may be writable for one and unsupported
    // for the other.
    Access mpeg2;
    Access mpeg1;
    ValueSet (*values)(StreamType);
    uint32_t (*defaultValue)(StreamType);
    // Returns no value when the record's number has no counterpart in the interface, so callers
    // must test the result.
    std::optional<uint32_t> (*get)(const Settings&);
    void (*set)(Settings&, uint32_t);  // null for read-only properties
};

namespace {

constexpr Access RW = Access::ReadWrite;
constexpr Access RO = Access::ReadOnly;
constexpr Access NO = Access::Unsupported;

// Rows are initialised by position and must follow the member order of Property. A row that is
// unsupported for MPEG-1 ignores the stream in its value and default functions, so those still
// answer with MPEG-2 data there.
const Property kProperties[] = {
    {CODECAPI_AVEncCommonRateControlMode, VT_UI4, RW, NO, [](StreamType) { return ApiList(kModes); },
     [](StreamType) { return static_cast<uint32_t>(eAVEncCommonRateControlMode_CBR); },
     [](const Settings& s) { return ApiOf(kModes, static_cast<int32_t>(s.params.rateControlMode)); },
     [](Settings& s, uint32_t v) { s.params.rateControlMode = static_cast<RateControlMode>(RecordOf(kModes, v)); }},
    {CODECAPI_AVEncCommonMeanBitRate, VT_UI4, RW, RW, BitRates, DefaultBitRate,
     [](const Settings& s) { return std::optional<uint32_t>(s.params.bitRate); },
     [](Settings& s, uint32_t v) { s.SetBitRate(v); }},
    {CODECAPI_AVEncCommonMaxBitRate, VT_UI4, RO, RO, BitRates, DefaultBitRate,
     [](const Settings& s) { return std::optional<uint32_t>(s.params.bitRate); }, nullptr},
    {CODECAPI_AVEncCommonBufferSize, VT_UI4, RW, RW,
     [](StreamType s) {
         // Minimum and step are both one unit, so an accepted size divides exactly in the setter:
         // 1835008 becomes 112 units, while 1835009 is rejected by Contains.
         return Range(kVbvUnitBits, (IsMpeg1(s) ? kMpeg1MaxVbvUnits : kMpeg2MaxVbvUnits) * kVbvUnitBits, kVbvUnitBits);
     },
     [](StreamType s) { return (IsMpeg1(s) ? 20u : 112u) * kVbvUnitBits; },
     [](const Settings& s) {
         return std::optional<uint32_t>(static_cast<uint32_t>(s.params.vbvBufferSize) * kVbvUnitBits);
     },
     [](Settings& s, uint32_t v) { s.SetVbvBufferSize(static_cast<int32_t>(v / kVbvUnitBits)); }},
    {CODECAPI_AVEncCommonQuality, VT_UI4, RW, NO, [](StreamType) { return Range(0, kMaxQuality); },
     [](StreamType) { return static_cast<uint32_t>(kDefaultQuality); },
     [](const Settings& s) {
         // A negative number means that no quality was chosen, and zero is a real choice. The
         // default is then reported whatever codes vbrQuantiser holds.
         return std::optional<uint32_t>(s.chosen.quality >= 0 ? s.chosen.quality : kDefaultQuality);
     },
     [](Settings& s, uint32_t v) {
         s.chosen.quality = static_cast<int32_t>(v);
         QuantisersForQuality(s.chosen.quality, s.params.vbrQuantiser);
     }},
    {CODECAPI_AVEncMPVGOPSize, VT_UI4, RW, RW, [](StreamType) { return Range(1, kMaxGopLength); },
     [](StreamType s) { return IsMpeg1(s) ? 12u : 15u; },
     [](const Settings& s) { return std::optional<uint32_t>(static_cast<uint32_t>(s.params.gopLength)); },
     [](Settings& s, uint32_t v) { s.params.gopLength = static_cast<int32_t>(v); }},
    {CODECAPI_AVEncMPVDefaultBPictureCount, VT_UI4, RW, RW,
     [](StreamType s) { return Range(0, IsMpeg1(s) ? kMpeg1MaxBPictures : kMpeg2MaxBPictures); },
     [](StreamType) { return 2u; },
     [](const Settings& s) {
         // The custom interface stores any M; one below 1 has no B count.
         const int32_t m = s.params.refDistance;
         // Without the test, an M of 0 would turn into 4294967295 B pictures in the unsigned cast.
         return m >= 1 ? std::optional<uint32_t>(static_cast<uint32_t>(m - 1)) : std::nullopt;
     },
     [](Settings& s, uint32_t v) { s.params.refDistance = static_cast<int32_t>(v) + 1; }},
    {CODECAPI_AVEncMPVProfile, VT_UI4, RW, NO, [](StreamType) { return ApiList(kProfiles); },
     [](StreamType) { return static_cast<uint32_t>(eAVEncMPVProfile_Main); },
     [](const Settings& s) { return ApiOf(kProfiles, s.params.profile); },
     [](Settings& s, uint32_t v) { s.params.profile = RecordOf(kProfiles, v); }},
    {CODECAPI_AVEncMPVLevel, VT_UI4, RW, NO, [](StreamType) { return ApiList(kLevels); },
     [](StreamType) { return static_cast<uint32_t>(eAVEncMPVLevel_Main); },
     [](const Settings& s) { return ApiOf(kLevels, s.params.level); },
     [](Settings& s, uint32_t v) { s.params.level = RecordOf(kLevels, v); }},
    {CODECAPI_AVEncNumWorkerThreads, VT_UI4, RW, RW, [](StreamType) { return Range(0, UMC::kMaxEncoderThreads); },
     [](StreamType) { return 0u; },
     [](const Settings& s) {
         // Until chosen, the input type makes it automatic.
         return std::optional<uint32_t>(s.chosen.threadCount ? static_cast<uint32_t>(s.params.threadCount) : 0u);
     },
     [](Settings& s, uint32_t v) { s.SetThreadCount(static_cast<int32_t>(v)); }},
    {CODECAPI_AVEncMPVGOPOpen, VT_BOOL, RO, RO, [](StreamType) { return List({1}); }, [](StreamType) { return 1u; },
     [](const Settings&) { return std::optional<uint32_t>(1u); }, nullptr},
    {CODECAPI_AVEncVideoOutputScanType, VT_UI4, RO, RO,
     [](StreamType s) {
         return IsMpeg1(s) ? List({eAVEncVideoOutputScan_Progressive})
                           : List({eAVEncVideoOutputScan_Progressive, eAVEncVideoOutputScan_Interlaced});
     },
     [](StreamType) { return static_cast<uint32_t>(eAVEncVideoOutputScan_Progressive); },
     [](const Settings& s) {
         // The stream type is tested too, so that an MPEG-1 stream never reports Interlaced, which
         // its list does not contain.
         const bool interlaced =
             s.params.streamType == StreamType::Mpeg2 && s.params.interlaceType != UMC::InterlaceType::Progressive;
         return std::optional<uint32_t>(interlaced ? eAVEncVideoOutputScan_Interlaced
                                                   : eAVEncVideoOutputScan_Progressive);
     },
     nullptr},
};

}  // namespace

bool ValueSet::Contains(uint32_t value) const {
    // The lower bound is tested first, so the unsigned subtraction cannot wrap.
    if (linear)
        return value >= min && value <= max && (value - min) % step == 0;
    // Searches only the filled slots: an empty list contains nothing, and the zeros in unused
    // slots do not make 0 a valid value.
    return std::find(listed, listed + count, value) != listed + count;
}

// The result points into the static table, so the caller may keep it and has nothing to free.
const Property* FindProperty(const GUID& api) {
    for (const Property& p : kProperties)
        if (IsEqualGUID(p.api, api))
            return &p;
    return nullptr;
}

VARTYPE TypeOf(const Property& property) { return property.type; }

Access AccessOf(const Property& property, StreamType stream) {
    return IsMpeg1(stream) ? property.mpeg1 : property.mpeg2;
}

ValueSet ValuesOf(const Property& property, StreamType stream) { return property.values(stream); }

uint32_t DefaultOf(const Property& property, StreamType stream) { return property.defaultValue(stream); }

std::optional<uint32_t> ValueOf(const Property& property, const Settings& settings) { return property.get(settings); }

// Leaves the settings unchanged for a read-only property and gives no sign of it.
void Store(const Property& property, uint32_t value, Settings& settings) {
    if (property.set)
        property.set(settings, value);
}

bool IsChoosableBitRate(StreamType stream, uint32_t rate) { return BitRates(stream).Contains(rate); }

// Takes units, not bits, and signed, so zero and negative counts from a record are refused.
bool IsChoosableVbvUnits(StreamType stream, int32_t units) {
    return units >= 1 && units <= (IsMpeg1(stream) ? kMpeg1MaxVbvUnits : kMpeg2MaxVbvUnits);
}

bool IsChoosableProfile(int32_t profile) { return ApiOf(kProfiles, profile).has_value(); }

bool IsChoosableLevel(int32_t level) { return ApiOf(kLevels, level).has_value(); }

bool IsChoosableThreadCount(int32_t threads) { return threads >= 0 && threads <= UMC::kMaxEncoderThreads; }

bool IsChoosableQuality(int32_t quality) { return quality >= 0 && quality <= kMaxQuality; }

void QuantisersForQuality(int32_t quality, int32_t (&codes)[3]) {
    const int32_t q = std::clamp(quality, 0, kMaxQuality);
    codes[0] = 1 + ((kMaxQuality - q) * (kCoarsestQuantiser - 1) + 50) / 100;
    // The caps matter only at the coarse end: quality 3 gives 27, 28, 28 and quality 0 gives 28
    // for all three.
    codes[1] = std::min(codes[0] + 1, kCoarsestQuantiser);
    codes[2] = std::min(codes[0] + 2, kCoarsestQuantiser);
}

}  // namespace codecapi
