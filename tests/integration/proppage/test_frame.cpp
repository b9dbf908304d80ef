/*
 * Hosts one property page in a plain top-level window and records what passes between the two.
 * RunTestFrame puts a Frame on its stack, and Run goes through the page's life in a fixed order:
 * site and object, window size from the page's info, activation, the message loop, then the same
 * steps undone. Clicks reach WindowProc, which finds the Frame through the window's user data and
 * calls Apply or Finish, while the page answers through OnStatusChange. Both paths write to the
 * caller's FrameRecord, and done_ ends the loop.
 */
#include "test_frame.h"

namespace pagetest {
namespace {

constexpr wchar_t kFrameClass[] = L"VantorTestPropertyFrame";
constexpr int kMargin = 8;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 24;

class Frame : public IPropertyPageSite {
public:
    Frame(IPropertyPage* page, FrameRecord* record) : page_(page), record_(record) {}

    HRESULT Run(IUnknown* object);

    // IPropertyPageSite; the frame lives on the stack of Run, so no counting.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyPageSite)) {
            *out = static_cast<IPropertyPageSite*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed non-zero answers: releasing the site destroys nothing, so the page has to let go of it
    // before Run returns.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override {
        record_->statusChanges.push_back(flags);
        if (flags & PROPPAGESTATUS_DIRTY)
            EnableWindow(GetDlgItem(window_, kApplyButton), TRUE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override {
        *locale = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override {
        *container = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // Success means exactly S_OK. With any other answer, a success code such as S_FALSE included,
    // the Apply button stays as it was and OK leaves the frame open.
    bool Apply() {
        const HRESULT hr = page_->Apply();
        record_->applies.push_back(hr);
        if (hr == S_OK)
            EnableWindow(GetDlgItem(window_, kApplyButton), FALSE);
        return hr == S_OK;
    }
    // A click sent from another thread is handled inside GetMessage, which
    // returns only for a posted message.
    void Finish() {
        done_ = true;
        PostMessageW(window_, WM_NULL, 0, 0);
    }
    void AddButton(const wchar_t* text, int id, int x, int y) {
        // For a child window the menu argument carries the control id, which GetDlgItem looks up
        // and WM_COMMAND brings back in its low word.
        CreateWindowExW(0, L"BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, x, y, kButtonWidth,
                        kButtonHeight, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }

    IPropertyPage* page_;
    FrameRecord* record_;
    HWND window_ = nullptr;
    bool done_ = false;
};

LRESULT CALLBACK Frame::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null until Run stores the pointer after CreateWindowExW, so messages sent during creation
    // fall through to DefWindowProcW.
    auto* frame = reinterpret_cast<Frame*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Closing counts as Cancel. DefWindowProcW would destroy the window at once, under a page that
    // is still active.
    if (message == WM_CLOSE && frame) {
        frame->Finish();
        return 0;
    }
    if (message == WM_COMMAND && frame && HIWORD(wparam) == BN_CLICKED) {
        switch (LOWORD(wparam)) {
            case IDOK:
                if (frame->Apply()) {
                    frame->record_->closedByOk = true;
                    frame->Finish();
                }
                return 0;
            case IDCANCEL:
                frame->Finish();
                return 0;
            case kApplyButton:
                frame->Apply();
                return 0;
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

HRESULT Frame::Run(IUnknown* object) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kFrameClass;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    // Fails from the second frame in a process on, which does no harm: the class from the first is
    // still registered.
    RegisterClassW(&windowClass);

    if (FAILED(page_->SetPageSite(this)) || FAILED(page_->SetObjects(1, &object)))
        return E_FAIL;
    PROPPAGEINFO info = {};
    HRESULT hr = page_->GetPageInfo(&info);
    if (FAILED(hr))
        return E_FAIL;
    // A page of 400 x 300 pixels gives a client area of 416 x 348: the buttons start at 316, end
    // at 340 and leave one margin below.
    const int width = info.size.cx + 2 * kMargin;
    const int height = info.size.cy + 3 * kMargin + kButtonHeight;
    RECT outer = {0, 0, width, height};
    AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
    window_ = CreateWindowExW(0, kFrameClass, info.pszTitle, WS_OVERLAPPEDWINDOW, 0, 0, outer.right - outer.left,
                              outer.bottom - outer.top, nullptr, nullptr, windowClass.hInstance, nullptr);
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    if (!window_)
        return E_FAIL;
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const int buttonsTop = info.size.cy + 2 * kMargin;
    AddButton(L"OK", IDOK, width - 3 * (kButtonWidth + kMargin), buttonsTop);
    AddButton(L"Cancel", IDCANCEL, width - 2 * (kButtonWidth + kMargin), buttonsTop);
    AddButton(L"Apply", kApplyButton, width - (kButtonWidth + kMargin), buttonsTop);
    // Disabled before Activate, so a page that reports itself dirty while filling its controls
    // shows up as an enabled button.
    EnableWindow(GetDlgItem(window_, kApplyButton), FALSE);

    const RECT pageRect = {kMargin, kMargin, kMargin + info.size.cx, kMargin + info.size.cy};
    hr = page_->Activate(window_, &pageRect, TRUE);
    if (SUCCEEDED(hr)) {
        page_->Show(SW_SHOW);
        ShowWindow(window_, SW_SHOW);
        MSG message;
        while (!done_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // The page goes while its parent window still exists, then drops the object and the site,
        // which lives on this stack.
        page_->Show(SW_HIDE);
        page_->Deactivate();
    }
    DestroyWindow(window_);
    page_->SetObjects(0, nullptr);
    page_->SetPageSite(nullptr);
    return SUCCEEDED(hr) ? S_OK : E_FAIL;
}

}  // namespace

HRESULT RunTestFrame(IPropertyPage* page, IUnknown* object, FrameRecord* record) {
    Frame frame(page, record);
    return frame.Run(object);
}

}  // namespace pagetest
