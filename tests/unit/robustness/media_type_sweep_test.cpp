// The media-type helpers with each of their allocations failing in turn: every
// copy is whole or has no block (and says so where it can answer), nothing
// leaks, pUnk references balance, and the same object copies in full again.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "codec/media_type_list.h"
#include "encoder/encoder_settings.h"
#include "encoder/output_types.h"
#include "mediatype/decoder_output_types.h"
#include "mediatype/em_media_type.h"
#include "robustness/allocation_sweep.h"
#include "support/fake_com.h"
#include "support/format_blocks.h"

namespace {

using sweep::FaultPoint;

// The encoder test below takes only the first twelve of these sixteen bytes, so the array must
// keep at least twelve.
const std::vector<BYTE> kHeader = {0x00, 0x00, 0x01, 0xB3, 0x04, 0x00, 0x30, 0x13,
                                   0xFF, 0xFF, 0xE0, 0x18, 0x00, 0x00, 0x01, 0xB5};

// Pointer and length must agree: both empty or both set. A null block with cbFormat 40 fails, and
// so does a block with length 0.
bool BlockIsConsistent(const AM_MEDIA_TYPE& t) { return (t.pbFormat == nullptr) == (t.cbFormat == 0); }

// Blocks are compared by their bytes and pUnk by identity. The lengths are compared before memcmp,
// so one length serves both blocks, and an empty block skips memcmp and its null pointers. The
// sample size and the two sample flags are not compared.
bool SameType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    return IsEqualGUID(a.majortype, b.majortype) && IsEqualGUID(a.subtype, b.subtype) &&
           IsEqualGUID(a.formattype, b.formattype) && a.cbFormat == b.cbFormat && a.pUnk == b.pUnk &&
           (a.cbFormat == 0 || std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0);
}

// A type with a block and a pUnk, and a target that already holds another
// block, so that every copy has something to free and something to take.
class MediaTypeSweep : public ::testing::Test {
protected:
    MediaTypeSweep() {
        source.SetType(&MEDIATYPE_Video);
        source.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
        source.SetFormatType(&FORMAT_MPEG2Video);
        const std::vector<BYTE> block = test::Mpeg2Block(64, 48, 400000, kHeader);
        source.SetFormat(block.data(), static_cast<ULONG>(block.size()));
        // source gives back a reference when it is destroyed, so the pointer stored here needs its
        // own AddRef.
        source.pUnk = &unknown;
        unknown.AddRef();
    }
    // The body runs before the members are destroyed, so the 2 still includes the reference held
    // by source. A copy that leaks its reference leaves more, and one that releases twice leaves
    // fewer.
    ~MediaTypeSweep() override { EXPECT_EQ(unknown.references, 2) << "every copy released its pUnk reference"; }

    // Gives a freshly constructed target a major type and a 40-byte block that both differ from
    // the source, so anything left over from before a copy shows up in SameType.
    static void FillOld(CMediaType& t) {
        t.InitMediaType();
        t.SetType(&MEDIATYPE_Audio);
        const BYTE old[40] = {1, 2, 3};
        t.SetFormat(old, sizeof old);
    }

    // Declared before source so that it is destroyed after it: source still releases its pUnk
    // reference into this object.
    test::CountingUnknown unknown;
    CMediaType source;
};

struct CopyCase {
    const char* name;
    // The copy into `target`, and what it answers (S_OK where it cannot answer).
    HRESULT (*copy)(CMediaType& target, const CMediaType& source);
    bool answers;  // false: a failure shows only as a missing block
};

// One row for each way of copying. The lambdas capture nothing, which lets them convert to the
// plain function pointer in CopyCase.
const CopyCase kCopies[] = {
    {"Set", [](CMediaType& t, const CMediaType& s) { return t.Set(s); }, true},
    {"assignment",
     [](CMediaType& t, const CMediaType& s) {
         t = s;
         return S_OK;
     },
     false},
    {"assignment from AM_MEDIA_TYPE",
     [](CMediaType& t, const CMediaType& s) {
         // The cast selects the assignment from the base structure instead of the one from
         // CMediaType used in the row above.
         t = static_cast<const AM_MEDIA_TYPE&>(s);
         return S_OK;
     },
     false},
    {"copy constructor",
     [](CMediaType& t, const CMediaType& s) {
         CMediaType made(s);
         // Swapping the base structures exchanges raw pointers without allocating, so it adds no
         // fault point. The old block moves into made, whose destructor frees it on return.
         std::swap(static_cast<AM_MEDIA_TYPE&>(made), static_cast<AM_MEDIA_TYPE&>(t));
         return S_OK;
     },
     false},
    {"CEMMediaType constructor with a result",
     [](CMediaType& t, const CMediaType& s) {
         // Starts as a failure that the test does not accept, so a constructor that leaves the
         // result unwritten is noticed.
         HRESULT hr = E_FAIL;
         CEMMediaType made(static_cast<const AM_MEDIA_TYPE&>(s), &hr);
         std::swap(static_cast<AM_MEDIA_TYPE&>(made), static_cast<AM_MEDIA_TYPE&>(t));
         return hr;
     },
     true},
    {"CopyMediaType",
     [](CMediaType& t, const CMediaType& s) {
         // CopyMediaType overwrites the target structure without releasing what it held, so the
         // old block has to be freed first or it would leak.
         FreeMediaType(t);
         return CopyMediaType(&t, &s);
     },
     true},
    {"CreateMediaType",
     [](CMediaType& t, const CMediaType& s) {
         AM_MEDIA_TYPE* made = CreateMediaType(&s);
         // A null pointer is the one sign of failure here. The target keeps its old block in that
         // case, which still counts as consistent.
         if (!made)
             return E_OUTOFMEMORY;
         std::swap(*made, static_cast<AM_MEDIA_TYPE&>(t));
         // After the swap this structure holds the target's old contents, so deleting it frees the
         // old block together with the structure.
         DeleteMediaType(made);
         return S_OK;
     },
     true},
};

TEST_F(MediaTypeSweep, EveryCopyIsWholeOrHasNoBlockAndTheTargetCopiesAgain) {
    for (const CopyCase& c : kCopies) {
        SCOPED_TRACE(c.name);
        sweep::SweepEveryAllocation([&](const FaultPoint& p) {
            CMediaType target;
            // Filled before the fault is armed, so the allocation of the old block is not one of
            // those made to fail.
            FillOld(target);
            sweep::ArmedScope armed(p);
            const HRESULT hr = c.copy(target, source);
            // Read before the copy is repeated below, so that it speaks of the first copy alone.
            const bool triggered = armed.Triggered();
            EXPECT_TRUE(BlockIsConsistent(target));
            // There are three outcomes. With no fault the copy must be whole. With a fault but an
            // answer of success it must be whole all the same. Otherwise an answering copy must
            // report failure, and a silent one must have no block or be whole.
            if (!triggered) {
                EXPECT_EQ(hr, S_OK);
                EXPECT_TRUE(SameType(target, source));
            } else if (c.answers && SUCCEEDED(hr)) {
                EXPECT_TRUE(SameType(target, source)) << "a copy that answers success is whole";
            } else {
                EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
                // The conditional binds more loosely than ||, so both alternatives after the colon
                // belong to the copies that cannot answer.
                EXPECT_TRUE(c.answers ? FAILED(hr) : target.pbFormat == nullptr || SameType(target, source));
            }
            EXPECT_EQ(c.copy(target, source), S_OK);
            EXPECT_TRUE(SameType(target, source)) << "the same object copies in full again";
            return armed.Count();
        });
    }
}

// Format-block replacement: on failure the old block stays, whole.
TEST_F(MediaTypeSweep, BlockReplacementKeepsTheOldBlockOnFailure) {
    using Replace = bool (*)(CMediaType&, const CMediaType&);
    // Each entry returns true when the new block is in place.
    const std::pair<const char*, Replace> cases[] = {
        {"SetFormat", [](CMediaType& t, const CMediaType& s) { return t.SetFormat(s.Format(), s.FormatLength()); }},
        {"AllocFormatBuffer",
         [](CMediaType& t, const CMediaType& s) {
             // The buffer calls only provide room of the given length, so the bytes are copied in
             // here to make the result comparable with the source. On null nothing is written, and
             // the old block must still be there.
             BYTE* b = t.AllocFormatBuffer(s.FormatLength());
             if (b)
                 std::memcpy(b, s.Format(), s.FormatLength());
             return b != nullptr;
         }},
        {"ReallocFormatBuffer",
         [](CMediaType& t, const CMediaType& s) {
             BYTE* b = t.ReallocFormatBuffer(s.FormatLength());
             if (b)
                 std::memcpy(b, s.Format(), s.FormatLength());
             return b != nullptr;
         }},
    };
    for (const auto& [name, replace] : cases) {
        SCOPED_TRACE(name);
        sweep::SweepEveryAllocation([&](const FaultPoint& p) {
            CMediaType target;
            FillOld(target);
            // Holds the bytes and not the pointer, because a successful replacement gives up the
            // old block.
            const std::vector<BYTE> old(target.Format(), target.Format() + target.FormatLength());
            sweep::ArmedScope armed(p);
            const bool replaced = replace(target, source);
            // Stricter than the copy test: a fault has to make the replacement fail, and nothing
            // else may.
            EXPECT_EQ(replaced, !armed.Triggered());
            const std::vector<BYTE> now(target.Format(), target.Format() + target.FormatLength());
            EXPECT_TRUE(now ==
                        (replaced ? std::vector<BYTE>(source.Format(), source.Format() + source.FormatLength()) : old));
            EXPECT_TRUE(replace(target, source));
            return armed.Count();
        });
    }
}

TEST_F(MediaTypeSweep, TypeListAppendAndGetLeaveNothingHalfDone) {
    sweep::SweepEveryAllocation([&](const FaultPoint& p) {
        CMediaTypeList list;
        // Appended before arming, so there is an entry at index 0 that a failed append could
        // damage.
        EXPECT_EQ(list.Append(source), S_OK);
        AM_MEDIA_TYPE got;
        sweep::ArmedScope armed(p);
        const HRESULT appended = list.Append(source);
        const HRESULT gotten = list.GetMediaType(1, &got);
        const bool triggered = armed.Triggered();
        EXPECT_TRUE(appended == S_OK || appended == E_OUTOFMEMORY);
        EXPECT_EQ(list.Count(), appended == S_OK ? 2u : 1u) << "a failed append leaves the list as it was";
        // If the append failed there is no index 1, and got was declared without a value, so it
        // must be neither inspected nor freed. If only the get failed, got must still be
        // consistent enough to free.
        if (appended == S_OK) {
            EXPECT_TRUE(gotten == S_OK || gotten == E_OUTOFMEMORY);
            EXPECT_TRUE(BlockIsConsistent(got));
            if (gotten == S_OK) {
                EXPECT_TRUE(SameType(got, source));
            }
            FreeMediaType(got);
        }
        // A fault must show in one of the two results, and without a fault both must succeed.
        EXPECT_EQ(triggered, appended != S_OK || gotten != S_OK);
        for (size_t i = 0; i < list.Count(); ++i)
            EXPECT_TRUE(SameType(list.At(i), source)) << i;
        EXPECT_EQ(list.GetMediaType(0, &got), S_OK);
        EXPECT_TRUE(SameType(got, source));
        FreeMediaType(got);
        return armed.Count();
    });
}

// A failed build leaves an entry out (and nothing else): the other entries are
// whole, and the same list is rebuilt in full.
TEST_F(MediaTypeSweep, DecoderOutputTypesLeaveOutOnlyWhatFailed) {
    test::OwnedType input(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
                          test::Mpeg2Block(64, 48, 400000, kHeader));
    // Built with no fault armed, this is the reference for both the partial and the rebuilt lists.
    CMediaTypeList expected;
    ASSERT_EQ(BuildDecoderOutputTypes(expected, input.get()), S_OK);
    const size_t offered = 12;  // six layouts, each in both blocks
    ASSERT_EQ(expected.Count(), offered);
    // Searches the whole list because a missing entry moves the later ones up: without entry 3,
    // index 3 holds what was entry 4.
    auto isExpectedEntry = [&](const AM_MEDIA_TYPE& t) {
        for (size_t i = 0; i < expected.Count(); ++i)
            if (SameType(t, expected.At(i)))
                return true;
        return false;
    };
    sweep::SweepEveryAllocation([&](const FaultPoint& p) {
        CMediaTypeList list;
        list.Append(*input.get());  // something to clear
        sweep::ArmedScope armed(p);
        // The build answers S_OK even when an entry could not be made, so a loss shows only in the
        // count.
        EXPECT_EQ(BuildDecoderOutputTypes(list, input.get()), S_OK);
        const bool triggered = armed.Triggered();
        // A single fault costs exactly one entry, 11 of 12. A sticky fault also fails the
        // allocations after it, so no count is fixed for it and only the entries that remain are
        // checked.
        if (!triggered || !p.sticky) {
            EXPECT_EQ(list.Count(), triggered ? offered - 1 : offered);
        }
        for (size_t i = 0; i < list.Count(); ++i)
            EXPECT_TRUE(isExpectedEntry(list.At(i))) << i;
        // The count of 12 afterwards also proves that the rebuild clears the list instead of
        // adding to it.
        EXPECT_EQ(BuildDecoderOutputTypes(list, input.get()), S_OK);
        EXPECT_EQ(list.Count(), offered);
        for (size_t i = 0; i < list.Count(); ++i)
            EXPECT_TRUE(SameType(list.At(i), expected.At(i))) << i;
        return armed.Count();
    });
}

TEST_F(MediaTypeSweep, EncoderOutputTypesAreWholeOrOutOfMemory) {
    const std::vector<BYTE> header(kHeader.begin(), kHeader.begin() + 12);
    using Builder =
        HRESULT (*)(const CEMMediaType&, const BYTE*, uint32_t, const UMC::MPEG2EncoderParams&, CMediaType*);
    const std::pair<const char*, Builder> builders[] = {{"MPEG-1", BuildMpeg1OutputType},
                                                        {"MPEG-2", BuildMpeg2OutputType}};
    CVantorMpeg12EncoderSettings settings;
    test::OwnedType raw(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo2, test::VideoInfo2Block(64, 48, 400000));
    // Made outside the sweep, so copying the input is not among the allocations that fail.
    const CEMMediaType input(*raw.get());
    for (const auto& [name, build] : builders) {
        SCOPED_TRACE(name);
        CMediaType expected;
        ASSERT_EQ(build(input, header.data(), static_cast<uint32_t>(header.size()), settings.params, &expected), S_OK);
        sweep::SweepEveryAllocation([&](const FaultPoint& p) {
            CMediaType out;
            const BYTE old[16] = {9};
            out.SetFormat(old, sizeof old);
            sweep::ArmedScope armed(p);
            const HRESULT hr = build(input, header.data(), static_cast<uint32_t>(header.size()), settings.params, &out);
            // Unlike the decoder list, a builder may not hide a fault: any one that fires must
            // come back as E_OUTOFMEMORY.
            EXPECT_EQ(hr, armed.Triggered() ? E_OUTOFMEMORY : S_OK);
            EXPECT_TRUE(BlockIsConsistent(out));
            if (hr == S_OK) {
                EXPECT_TRUE(SameType(out, expected));
            }
            // Builds into the same object, so whatever a failed attempt left there must be
            // replaced in full.
            EXPECT_EQ(build(input, header.data(), static_cast<uint32_t>(header.size()), settings.params, &out), S_OK);
            EXPECT_TRUE(SameType(out, expected));
            return armed.Count();
        });
    }
}

}  // namespace
