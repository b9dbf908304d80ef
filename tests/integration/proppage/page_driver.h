// What the tests' second thread does to a property frame on the test's main
// thread: finds our page's dialog among the process's windows by its control
// ids, reads and sets its controls and presses the frame's buttons, all by
// window messages. Every wait polls, and gives up only after the graph tests'
// quiet period (nothing here moves meanwhile, so that is a hang).
#pragma once

#include <windows.h>

#include <string>

namespace pagetest {

// The page's control ids, written out: hosts find the controls by them.
constexpr int kStreamType = 1001;
constexpr int kBitRate = 1002;
constexpr int kRateControl = 1003;
constexpr int kGopLength = 1004;
constexpr int kRefDistance = 1005;
constexpr int kLabel = 1006;
constexpr int kStatus = 1007;

// The controls as the page shows them: combo positions (-1 none) and texts.
struct ShownValues {
    int streamType = -1;
    std::wstring bitRate;
    int rateControl = -1;
    std::wstring gopLength;
    std::wstring refDistance;
    std::wstring label;
    std::wstring status;
};

class PageDriver {
public:
    // Waits for a visible page dialog of this process; false when none came.
    bool WaitForPage();
    HWND Page() const { return page_; }
    // The page's top-level window: the frame.
    HWND Frame() const { return frame_; }

    ShownValues Read() const;
    std::wstring Text(int control) const;
    // WM_SETTEXT: the edit control tells the page itself (EN_CHANGE).
    void SetText(int control, const std::wstring& text) const;
    // CB_SETCURSEL, then the notification a user's choice sends.
    void Choose(int control, int position) const;
    // BM_CLICK on a button of the frame.
    void Press(int button) const;
    bool Enabled(int button) const;
    // True once the frame's window is gone.
    bool WaitForFrameClosed() const;

private:
    HWND page_ = nullptr;
    HWND frame_ = nullptr;
};

}  // namespace pagetest
