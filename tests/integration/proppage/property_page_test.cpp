// The encoder filter's property page in the shipped module, registered as a
// host finds it: the filter names it (ISpecifyPropertyPages), COM creates it by
// its CLSID, and a frame shows it. The tests' own frame (test_frame.h) runs on
// the main thread while a second thread works the page by window messages, as
// a user would, and the filter's settings interface tells what was applied.
// Wine's frame (OleCreatePropertyFrame) shows the page too, but never applies
// it: Wine 8 leaves its Apply button disabled whatever the page reports, and
// its OK closes the sheet without calling the page's Apply (measured), so
// what a page applies is tested in the tests' frame.
// The ids are written out here, so that a wrong one in the module cannot agree
// with itself. Windows appear without a display through Wine's null graphics
// driver, which the test command sets up in this test's own prefix.
#include <gtest/gtest.h>

#include <control.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "VantorMpeg2Codec.h"
#include "page_driver.h"
#include "support/com_ref.h"
#include "support/progress.h"
#include "test_frame.h"

namespace {

using pagetest::FrameRecord;
using pagetest::kApplyButton;
using pagetest::PageDriver;
using pagetest::ShownValues;

constexpr CLSID kEncoderClsid = {0x04ad00dc, 0xd809, 0x4ac4, {0xa4, 0xbe, 0xa7, 0x5a, 0x2f, 0xf3, 0x1a, 0x00}};
constexpr CLSID kPageClsid = {0x125d7757, 0x9e85, 0x4db9, {0x83, 0x31, 0xb1, 0x99, 0x11, 0x3c, 0x0d, 0x3d}};

// Combo positions.
constexpr int kMpeg1 = 0;
constexpr int kMpeg2 = 1;

using test::Ref;

std::wstring ExecutableDirectory() {
    wchar_t path[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring text = path;
    return text.substr(0, text.find_last_of(L'\\') + 1);
}

using ServerFn = HRESULT(WINAPI*)();

// The staged module, registered for the whole program and unregistered after.
class RegisteredModule : public testing::Environment {
public:
    void SetUp() override {
        module_ = LoadLibraryW((ExecutableDirectory() + L"VantorMpeg2Codec.ax").c_str());
        ASSERT_NE(module_, nullptr);
        ASSERT_EQ(Export("DllRegisterServer")(), S_OK);
    }
    void TearDown() override {
        if (module_) {
            EXPECT_EQ(Export("DllUnregisterServer")(), S_OK);
        }
    }

private:
    ServerFn Export(const char* name) {
        return reinterpret_cast<ServerFn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }
    HMODULE module_ = nullptr;
};

std::wstring LabelOf(IVantorMpeg2VideoEncoder* settings) {
    BSTR label = nullptr;
    EXPECT_EQ(settings->GetLabel(&label), S_OK);
    std::wstring text = label ? std::wstring(label, SysStringLen(label)) : L"(none)";
    SysFreeString(label);
    return text;
}

void SetLabel(IVantorMpeg2VideoEncoder* settings, const wchar_t* text) {
    BSTR label = SysAllocString(text);
    ASSERT_EQ(settings->SetLabel(label), S_OK);
    SysFreeString(label);
}

// The filter's settings, as the interface answers them.
struct Stored {
    LONG streamType = 0, bitRate = 0, gopLength = 0, refDistance = 0, rateControl = 0;
    std::wstring label;
    bool operator==(const Stored& o) const {
        return streamType == o.streamType && bitRate == o.bitRate && gopLength == o.gopLength &&
               refDistance == o.refDistance && rateControl == o.rateControl && label == o.label;
    }
};

void PrintTo(const Stored& s, std::ostream* out) {
    *out << "{type " << s.streamType << ", " << s.bitRate << " bit/s, N " << s.gopLength << ", M " << s.refDistance
         << ", mode " << s.rateControl << ", label " << testing::PrintToString(s.label) << "}";
}

class PropertyPageTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(kEncoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter_.OutVoid()),
                  S_OK);
        ASSERT_EQ(filter_->QueryInterface(IID_IVantorMpeg2VideoEncoder, settings_.OutVoid()), S_OK);
    }

    // MPEG-2 with values unlike either type's own.
    void SetDistinctValues() {
        ASSERT_EQ(settings_->SetStreamType(2), S_OK);
        ASSERT_EQ(settings_->SetBitRate(7500000), S_OK);
        ASSERT_EQ(settings_->SetGopLength(9), S_OK);
        ASSERT_EQ(settings_->SetReferenceDistance(2), S_OK);
        ASSERT_EQ(settings_->SetRateControlMode(3), S_OK);
        SetLabel(settings_.Get(), L"Evening news");
    }

    Stored Read() {
        Stored s;
        EXPECT_EQ(settings_->GetStreamType(&s.streamType), S_OK);
        EXPECT_EQ(settings_->GetBitRate(&s.bitRate), S_OK);
        EXPECT_EQ(settings_->GetGopLength(&s.gopLength), S_OK);
        EXPECT_EQ(settings_->GetReferenceDistance(&s.refDistance), S_OK);
        EXPECT_EQ(settings_->GetRateControlMode(&s.rateControl), S_OK);
        s.label = LabelOf(settings_.Get());
        return s;
    }

    // Runs the tests' frame over the filter with a new page made by COM while
    // `drive` works it from a second thread; `drive` ends with the frame closed
    // or asks for Cancel by returning false.
    FrameRecord RunFrame(const std::function<void(PageDriver&)>& drive) {
        Ref<IPropertyPage> page;
        EXPECT_EQ(CoCreateInstance(kPageClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, page.OutVoid()), S_OK);
        FrameRecord record;
        if (!page.Get())
            return record;
        HANDLE thread = StartDriver(drive);
        EXPECT_EQ(pagetest::RunTestFrame(page.Get(), filter_.Get(), &record), S_OK);
        graphtest::JoinWithoutStalling(thread, "the page's driver");
        CloseHandle(thread);
        return record;
    }

    // The same in Wine's own frame, which a host gets from OleCreatePropertyFrame
    // with the pages the filter names.
    void RunSystemFrame(const std::function<void(PageDriver&)>& drive) {
        Ref<ISpecifyPropertyPages> specify;
        ASSERT_EQ(filter_->QueryInterface(IID_ISpecifyPropertyPages, specify.OutVoid()), S_OK);
        CAUUID pages = {};
        ASSERT_EQ(specify->GetPages(&pages), S_OK);
        HANDLE thread = StartDriver(drive);
        IUnknown* object = filter_.Get();
        EXPECT_EQ(
            OleCreatePropertyFrame(nullptr, 0, 0, L"Encoder", 1, &object, pages.cElems, pages.pElems, 0, 0, nullptr),
            S_OK);
        CoTaskMemFree(pages.pElems);
        graphtest::JoinWithoutStalling(thread, "the page's driver");
        CloseHandle(thread);
    }

    Ref<IBaseFilter> filter_;
    Ref<IVantorMpeg2VideoEncoder> settings_;

private:
    struct DriverStart {
        std::function<void(PageDriver&)> drive;
    };
    static DWORD WINAPI DriverThread(void* context) {
        auto* start = static_cast<DriverStart*>(context);
        // A driver may stop the graph too: its thread is in the multithreaded apartment.
        const HRESULT initialised = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        PageDriver driver;
        if (!driver.WaitForPage()) {
            ADD_FAILURE() << "no page appeared";
        } else {
            start->drive(driver);
            // Whatever the driver did, the frame must end for the test to go on.
            if (IsWindow(driver.Frame()))
                driver.Press(IDCANCEL);
            EXPECT_TRUE(driver.WaitForFrameClosed());
        }
        delete start;
        if (SUCCEEDED(initialised))
            CoUninitialize();
        return 0;
    }
    HANDLE StartDriver(const std::function<void(PageDriver&)>& drive) {
        auto* start = new DriverStart{drive};
        HANDLE thread = CreateThread(nullptr, 0, DriverThread, start, 0, nullptr);
        EXPECT_NE(thread, nullptr);
        return thread;
    }
};

TEST_F(PropertyPageTest, FilterNamesOnePageInTaskMemory) {
    Ref<ISpecifyPropertyPages> specify;
    ASSERT_EQ(filter_->QueryInterface(IID_ISpecifyPropertyPages, specify.OutVoid()), S_OK);
    CAUUID pages = {};
    ASSERT_EQ(specify->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    EXPECT_TRUE(IsEqualCLSID(pages.pElems[0], kPageClsid));
    CoTaskMemFree(pages.pElems);
    EXPECT_EQ(specify->GetPages(nullptr), E_POINTER);
}

// What a frame asks before it shows anything, and the answers a page gives
// for what it does not do.
TEST_F(PropertyPageTest, PageTakesOnlyTheEncoderAndDescribesItself) {
    Ref<IPropertyPage> page;
    ASSERT_EQ(CoCreateInstance(kPageClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, page.OutVoid()), S_OK);
    Ref<IUnknown> other;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, other.OutVoid()), S_OK);
    IUnknown* wrong = other.Get();
    EXPECT_EQ(page->SetObjects(1, &wrong), E_NOINTERFACE);
    IUnknown* right = filter_.Get();
    EXPECT_EQ(page->SetObjects(1, &right), S_OK);

    PROPPAGEINFO info = {};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
    ASSERT_NE(info.pszTitle, nullptr);
    EXPECT_STREQ(info.pszTitle, L"Encoder Settings");
    // The template is 236 x 164 dialog units: in pixels, wider than high and
    // larger than the units themselves at any usual font.
    EXPECT_GT(info.size.cx, 236);
    EXPECT_GT(info.size.cy, 164);
    EXPECT_GT(info.size.cx, info.size.cy);
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);

    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Apply(), S_OK);  // nothing to apply
    MSG message = {};
    EXPECT_EQ(page->TranslateAccelerator(&message), S_FALSE);
    EXPECT_EQ(page->Help(nullptr), E_NOTIMPL);
    EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);
    EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
}

TEST_F(PropertyPageTest, ShowsTheFiltersValuesAndChangesNothingOnCancel) {
    SetDistinctValues();
    const Stored before = Read();
    ShownValues shown;
    bool applyEnabled = true;
    const FrameRecord record = RunFrame([&](PageDriver& page) {
        shown = page.Read();
        applyEnabled = page.Enabled(kApplyButton);
        page.SetText(pagetest::kGopLength, L"30");
        page.Press(IDCANCEL);
    });
    EXPECT_EQ(shown.streamType, kMpeg2);
    EXPECT_EQ(shown.bitRate, L"7500");
    EXPECT_EQ(shown.rateControl, 2);
    EXPECT_EQ(shown.gopLength, L"9");
    EXPECT_EQ(shown.refDistance, L"2");
    EXPECT_EQ(shown.label, L"Evening news");
    EXPECT_EQ(shown.status, L"");
    // Filling the controls is no edit; the edit after it is.
    EXPECT_FALSE(applyEnabled);
    EXPECT_EQ(record.statusChanges, std::vector<DWORD>{PROPPAGESTATUS_DIRTY});
    EXPECT_TRUE(record.applies.empty());
    EXPECT_EQ(Read(), before);
}

TEST_F(PropertyPageTest, OkWritesEveryEditedValue) {
    SetDistinctValues();
    bool applyEnabled = false;
    const FrameRecord record = RunFrame([&](PageDriver& page) {
        page.SetText(pagetest::kBitRate, L"3500");
        page.SetText(pagetest::kGopLength, L"18");
        page.SetText(pagetest::kRefDistance, L"3");
        page.Choose(pagetest::kRateControl, 0);
        page.SetText(pagetest::kLabel, L"Rush");
        applyEnabled = page.Enabled(kApplyButton);
        page.Press(IDOK);
        EXPECT_TRUE(page.WaitForFrameClosed());
    });
    EXPECT_TRUE(applyEnabled);
    EXPECT_TRUE(record.closedByOk);
    EXPECT_EQ(record.applies, std::vector<HRESULT>{S_OK});
    Stored wanted;
    wanted.streamType = 2;
    wanted.bitRate = 3500000;
    wanted.gopLength = 18;
    wanted.refDistance = 3;
    wanted.rateControl = 1;
    wanted.label = L"Rush";
    EXPECT_EQ(Read(), wanted);
}

// Below 256 kbit/s the setter's argument is kbit/s: the page must still mean
// what it says; and an emptied label is no label.
TEST_F(PropertyPageTest, SmallBitRatesAndAnEmptyLabelApplyAsShown) {
    SetDistinctValues();
    ShownValues after;
    const FrameRecord record = RunFrame([&](PageDriver& page) {
        page.SetText(pagetest::kBitRate, L"200");
        page.SetText(pagetest::kLabel, L"");
        page.Press(kApplyButton);
        after = page.Read();
    });
    EXPECT_EQ(record.applies, std::vector<HRESULT>{S_OK});
    EXPECT_EQ(after.bitRate, L"200");
    EXPECT_EQ(after.status, L"");
    const Stored stored = Read();
    EXPECT_EQ(stored.bitRate, 200000);
    EXPECT_EQ(stored.label, L"(none)");
}

// Choosing the other stream type shows that type's own values at once (the
// filter resets to them), and Apply writes the type first and the edits after.
TEST_F(PropertyPageTest, StreamTypeChoiceShowsTheTypesValuesThenApplies) {
    SetDistinctValues();
    ShownValues shownMpeg1, shownMpeg2;
    const FrameRecord record = RunFrame([&](PageDriver& page) {
        page.Choose(pagetest::kStreamType, kMpeg1);
        shownMpeg1 = page.Read();
        page.Choose(pagetest::kStreamType, kMpeg2);
        shownMpeg2 = page.Read();
        page.Choose(pagetest::kStreamType, kMpeg1);
        page.SetText(pagetest::kGopLength, L"24");
        page.Press(IDOK);
        EXPECT_TRUE(page.WaitForFrameClosed());
    });
    EXPECT_EQ(shownMpeg1.streamType, kMpeg1);
    EXPECT_EQ(shownMpeg1.bitRate, L"1152");
    EXPECT_EQ(shownMpeg1.gopLength, L"12");
    EXPECT_EQ(shownMpeg1.refDistance, L"3");
    EXPECT_EQ(shownMpeg1.rateControl, 0);
    EXPECT_EQ(shownMpeg1.label, L"Evening news");
    EXPECT_EQ(shownMpeg2.bitRate, L"5000");
    EXPECT_EQ(shownMpeg2.gopLength, L"15");
    EXPECT_EQ(shownMpeg2.refDistance, L"3");
    EXPECT_EQ(shownMpeg2.rateControl, 0);
    EXPECT_TRUE(record.closedByOk);
    Stored wanted;
    wanted.streamType = 1;
    wanted.bitRate = 1152000;
    wanted.gopLength = 24;
    wanted.refDistance = 3;
    wanted.rateControl = 1;
    wanted.label = L"Evening news";
    EXPECT_EQ(Read(), wanted);
}

// Values the page cannot read are refused before anything is written: the
// page says which one, stays dirty, and OK keeps the frame open.
TEST_F(PropertyPageTest, UnreadableValuesAreRefusedWithTheReason) {
    struct Case {
        int control;
        const wchar_t* text;
        const wchar_t* reasonMentions;
    };
    const Case cases[] = {
        {pagetest::kBitRate, L"12a", L"bit rate"},
        {pagetest::kBitRate, L"4294968", L"bit rate"},
        {pagetest::kBitRate, L"", L"bit rate"},
        {pagetest::kGopLength, L"0", L"GOP length"},
        {pagetest::kGopLength, L"-3", L"GOP length"},
        {pagetest::kRefDistance, L"0", L"reference distance"},
        {pagetest::kRefDistance, L"x", L"reference distance"},
    };
    SetDistinctValues();
    const Stored before = Read();
    std::vector<std::wstring> reasons;
    std::vector<bool> stillOpen;
    const FrameRecord record = RunFrame([&](PageDriver& page) {
        for (const Case& c : cases) {
            const std::wstring good = page.Text(c.control);
            // The valid edit beside it must not be written either.
            page.SetText(pagetest::kLabel, L"not this");
            page.SetText(c.control, c.text);
            page.Press(IDOK);
            stillOpen.push_back(IsWindowVisible(page.Page()) != FALSE);
            reasons.push_back(page.Text(pagetest::kStatus));
            page.SetText(c.control, good);
        }
        page.Press(IDCANCEL);
    });
    ASSERT_EQ(reasons.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(cases[i].text)));
        EXPECT_NE(reasons[i].find(L"Not applied"), std::wstring::npos) << testing::PrintToString(reasons[i]);
        EXPECT_NE(reasons[i].find(cases[i].reasonMentions), std::wstring::npos) << testing::PrintToString(reasons[i]);
        EXPECT_TRUE(stillOpen[i]);
    }
    EXPECT_EQ(record.applies, std::vector<HRESULT>(std::size(cases), E_INVALIDARG));
    EXPECT_FALSE(record.closedByOk);
    EXPECT_EQ(Read(), before);
}

// While the graph runs the filter refuses every change: the page says so and
// keeps the edit, and Apply works once the graph has stopped.
TEST_F(PropertyPageTest, ApplyWhileTheGraphRunsIsRefusedAndKeptForLater) {
    SetDistinctValues();
    const Stored before = Read();
    Ref<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid()),
              S_OK);
    ASSERT_EQ(graph->AddFilter(filter_.Get(), L"Encoder"), S_OK);
    Ref<IMediaControl> control;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.OutVoid()), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(graphtest::WaitUntil([&] {
        FILTER_STATE state = State_Stopped;
        return SUCCEEDED(filter_->GetState(0, &state)) && state != State_Stopped;
    }));

    ShownValues refused, applied;
    bool applyStillEnabled = false;
    HRESULT stopped = E_FAIL;
    const FrameRecord record = RunFrame([&](PageDriver& page) {
        page.SetText(pagetest::kGopLength, L"30");
        page.Press(kApplyButton);
        refused = page.Read();
        applyStillEnabled = page.Enabled(kApplyButton);
        stopped = control->Stop();
        page.Press(kApplyButton);
        applied = page.Read();
    });
    EXPECT_EQ(stopped, S_OK);
    EXPECT_EQ(record.applies, (std::vector<HRESULT>{E_ACCESSDENIED, S_OK}));
    EXPECT_NE(refused.status.find(L"stopped"), std::wstring::npos) << testing::PrintToString(refused.status);
    EXPECT_EQ(refused.gopLength, L"30");
    EXPECT_TRUE(applyStillEnabled);
    EXPECT_EQ(applied.status, L"");
    Stored wanted = before;
    wanted.gopLength = 30;
    EXPECT_EQ(Read(), wanted);
    graph->RemoveFilter(filter_.Get());
}

// Wine's frame builds its sheet from the page's size and places the page in
// it; the page shows the filter's values there as in any frame, and every
// control of it lies within the frame's page area (a size given in dialog
// units instead of pixels would cut the right half off).
TEST_F(PropertyPageTest, WinesFrameShowsThePageWhole) {
    SetDistinctValues();
    ShownValues shown;
    RECT area = {};
    std::vector<RECT> controls;
    RunSystemFrame([&](PageDriver& page) {
        shown = page.Read();
        GetWindowRect(GetParent(page.Page()), &area);
        for (const int id : {pagetest::kStreamType, pagetest::kBitRate, pagetest::kRateControl, pagetest::kGopLength,
                             pagetest::kRefDistance, pagetest::kLabel, pagetest::kStatus}) {
            RECT bounds = {};
            GetWindowRect(GetDlgItem(page.Page(), id), &bounds);
            controls.push_back(bounds);
        }
        page.Press(IDCANCEL);
    });
    EXPECT_EQ(shown.streamType, kMpeg2);
    EXPECT_EQ(shown.bitRate, L"7500");
    EXPECT_EQ(shown.gopLength, L"9");
    EXPECT_EQ(shown.label, L"Evening news");
    ASSERT_EQ(controls.size(), 7u);
    for (const RECT& bounds : controls) {
        EXPECT_GE(bounds.left, area.left);
        EXPECT_GE(bounds.top, area.top);
        EXPECT_LE(bounds.right, area.right);
        EXPECT_LE(bounds.bottom, area.bottom);
    }
}

}  // namespace

// The frames and their pages live in a single-threaded apartment, as in any
// host with windows.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (FAILED(OleInitialize(nullptr)))
        return 2;
    testing::AddGlobalTestEnvironment(new RegisteredModule);
    const int result = RUN_ALL_TESTS();
    OleUninitialize();
    return result;
}
