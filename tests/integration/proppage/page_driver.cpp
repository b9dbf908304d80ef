/*
 * Finds a property page by walking the process's windows, then works it through synchronous
 * messages. WaitForPage must succeed first, since it stores the two handles the other methods rely
 * on: controls are reached through page_, buttons through frame_. A send returns only after the
 * receiving window has handled it, so a Read after Choose sees what the page's handler did.
 */
#include "page_driver.h"

#include "support/progress.h"

namespace pagetest {
namespace {

bool IsOurPage(HWND window) {
    // GetDlgItem looks at direct children only, so a frame that holds the page deeper down does
    // not match.
    return GetDlgItem(window, kStatus) && GetDlgItem(window, kStreamType) && GetDlgItem(window, kLabel);
}

struct Search {
    HWND found = nullptr;
};

BOOL CALLBACK VisitChild(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    if (IsOurPage(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK VisitTopLevel(HWND window, LPARAM context) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId())
        return TRUE;
    // Descends through all levels, so a page nested in the frame is reached; the outcome travels
    // in Search, not in the return value.
    EnumChildWindows(window, VisitChild, context);
    return reinterpret_cast<Search*>(context)->found ? FALSE : TRUE;
}

HWND FindVisiblePage() {
    Search search;
    EnumWindows(VisitTopLevel, reinterpret_cast<LPARAM>(&search));
    // Visible only once the frame has shown it, after Activate filled it.
    return search.found && IsWindowVisible(search.found) ? search.found : nullptr;
}

}  // namespace

bool PageDriver::WaitForPage() {
    const bool found = graphtest::WaitUntil([this] { return (page_ = FindVisiblePage()) != nullptr; });
    frame_ = found ? GetAncestor(page_, GA_ROOT) : nullptr;
    return found;
}

std::wstring PageDriver::Text(int control) const {
    // Holds 511 characters plus the terminator; longer text is cut, and a missing control reads as
    // empty.
    wchar_t text[512] = {};
    SendDlgItemMessageW(page_, control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    return text;
}

ShownValues PageDriver::Read() const {
    ShownValues shown;
    shown.streamType = static_cast<int>(SendDlgItemMessageW(page_, kStreamType, CB_GETCURSEL, 0, 0));
    shown.bitRate = Text(kBitRate);
    shown.rateControl = static_cast<int>(SendDlgItemMessageW(page_, kRateControl, CB_GETCURSEL, 0, 0));
    shown.gopLength = Text(kGopLength);
    shown.refDistance = Text(kRefDistance);
    shown.label = Text(kLabel);
    shown.status = Text(kStatus);
    return shown;
}

void PageDriver::SetText(int control, const std::wstring& text) const {
    SendDlgItemMessageW(page_, control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void PageDriver::Choose(int control, int position) const {
    SendDlgItemMessageW(page_, control, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE by itself, so without this the page would not learn of
    // the choice.
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(control, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(page_, control)));
}

void PageDriver::Press(int button) const { SendDlgItemMessageW(frame_, button, BM_CLICK, 0, 0); }

bool PageDriver::Enabled(int button) const { return IsWindowEnabled(GetDlgItem(frame_, button)) != FALSE; }

bool PageDriver::WaitForFrameClosed() const {
    // IsWindow(nullptr) is false, so a null frame_ counts as closed at once.
    return graphtest::WaitUntil([this] { return !IsWindow(frame_); });
}

}  // namespace pagetest
