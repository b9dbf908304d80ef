/*
 * Carries the encoder's settings between a dialog's controls and the filter's interface. After
 * SetObjects has supplied an encoder, Activate makes the dialog and fills it through ReadFilter
 * and ShowValues. An edit comes in through DialogProc to OnCommand, which marks the page dirty.
 * Apply then parses the controls with ReadControls, writes the differences with WriteChanges and
 * shows what the filter holds afterwards. Edits live in the controls alone until then, so
 * Deactivate discards what was not applied.
 */
#include "encoder_property_page.h"

#include <cwchar>
#include <new>

#include "encoder/encoder_settings.h"
#include "encoder_page_resource.h"
#include "platform/dshow/dll_entry.h"

namespace {

// An array and not a pointer, so that sizeof(kTitle) in GetPageInfo counts the bytes of the text
// and its null terminator.
constexpr wchar_t kTitle[] = L"Encoder Settings";

// Combo box positions, in the interface's numbering order.
constexpr int32_t kStreamMpeg1 = 1;
const wchar_t* const kStreamTypeNames[] = {L"MPEG-1", L"MPEG-2"};
const wchar_t* const kRateControlNames[] = {L"1: constant bit rate (VBV)", L"2: fixed quantisers, no size bound",
                                            L"3: fixed quantisers within VBV"};

template <size_t N>
void FillCombo(HWND dialog, int control, const wchar_t* const (&names)[N]) {
    // CB_ADDSTRING appends only in a combo box that does not sort. The position is later read as
    // the interface number, so a sorting style in the template would break the mapping.
    for (const wchar_t* name : names)
        SendDlgItemMessageW(dialog, control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
}

// 1-based interface numbers to combo positions and back (0: none chosen).
void SelectNumber(HWND dialog, int control, int32_t number) {
    // Number 2 selects position 1. Number 0 becomes position -1, which clears the selection, and
    // so does a number past the end of the list.
    SendDlgItemMessageW(dialog, control, CB_SETCURSEL, static_cast<WPARAM>(number - 1), 0);
}

int32_t SelectedNumber(HWND dialog, int control) {
    const LRESULT position = SendDlgItemMessageW(dialog, control, CB_GETCURSEL, 0, 0);
    return position == CB_ERR ? 0 : static_cast<int32_t>(position) + 1;
}

std::wstring ControlText(HWND dialog, int control) {
    const HWND window = GetDlgItem(dialog, control);
    const int length = GetWindowTextLengthW(window);
    // GetWindowTextW also writes a terminator, hence the extra character. The reported length can
    // exceed the real one, so the string is then cut to the count actually copied.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

void SetNumber(HWND dialog, int control, uint64_t value) {
    SetDlgItemTextW(dialog, control, std::to_wstring(value).c_str());
}

// A label as an edit control shows it: up to its first null character.
std::wstring ShownLabel(BSTR label) { return label ? std::wstring(label, wcsnlen(label, SysStringLen(label))) : L""; }

std::wstring FailureText(HRESULT hr) {
    if (hr == E_ACCESSDENIED)
        return L"Not applied: the filter takes changes only while the graph is stopped.";
    wchar_t text[96] = {};
    // The cast matches the %08lX format; E_INVALIDARG, for example, shows as 0x80070057. The whole
    // text is 59 characters, so it fits the buffer with its terminator.
    swprintf(text, 96, L"Not applied: the filter refused a value (error 0x%08lX).", static_cast<unsigned long>(hr));
    return text;
}

// The filter's own values of a stream type (SetStreamType resets to them).
EncoderPageValues StreamDefaults(int32_t streamType) {
    // A local settings object takes the same calls as the filter's SwitchStreamType makes, so the
    // defaults can be shown before anything is written to the filter.
    CVantorMpeg12EncoderSettings settings;
    if (streamType == kStreamMpeg1) {
        settings.SetMpeg1Defaults();
    } else {
        settings.params.streamType = UMC::StreamType::Mpeg2;
        settings.SetMpeg2Defaults();
    }
    EncoderPageValues values;
    values.streamType = streamType;
    values.bitRateKbit = KbitFromBitRate(static_cast<int32_t>(settings.params.bitRate));
    values.gopLength = settings.params.gopLength;
    values.referenceDistance = settings.params.refDistance;
    values.rateControlMode = static_cast<int32_t>(settings.params.rateControlMode);
    // The label is still empty here; ShowStreamDefaults fills it from the control.
    return values;
}

}  // namespace

CUnknown* VantorMpeg2EncoderPropertyPage::CreateInstance(IUnknown* outer, HRESULT* result) {
    auto* page = new (std::nothrow) VantorMpeg2EncoderPropertyPage(outer);
    // `result` is written only when the allocation fails; otherwise it keeps what the caller put
    // there.
    if (!page && result)
        *result = E_OUTOFMEMORY;
    return page;
}

VantorMpeg2EncoderPropertyPage::VantorMpeg2EncoderPropertyPage(IUnknown* outer)
    : CUnknown(L"Vantor Mpeg2 Encoder Property Page", outer) {}

VantorMpeg2EncoderPropertyPage::~VantorMpeg2EncoderPropertyPage() {
    // The dialog goes first: its DWLP_USER slot points at this page, and messages sent while it is
    // being destroyed still reach DialogProc.
    if (dialog_)
        DestroyWindow(dialog_);
    if (encoder_)
        encoder_->Release();
    if (site_)
        site_->Release();
}

HRESULT VantorMpeg2EncoderPropertyPage::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    // The pointer goes out as IUnknown but has to be that of the IPropertyPage base, since the
    // caller will use that base's method table.
    if (IsEqualIID(riid, IID_IPropertyPage))
        return GetInterface(static_cast<IUnknown*>(static_cast<IPropertyPage*>(this)), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT VantorMpeg2EncoderPropertyPage::SetPageSite(IPropertyPageSite* site) {
    // A site is accepted only while none is held, and null drops the one held. So at most one of
    // the AddRef and the Release below runs.
    if (site && site_)
        return E_UNEXPECTED;
    if (site)
        site->AddRef();
    if (site_)
        site_->Release();
    site_ = site;
    return S_OK;
}

HRESULT VantorMpeg2EncoderPropertyPage::SetObjects(ULONG count, IUnknown** objects) {
    if (count == 0) {
        if (encoder_)
            encoder_->Release();
        encoder_ = nullptr;
        return S_OK;
    }
    if (!objects || !objects[0])
        return E_POINTER;
    IVantorMpeg2VideoEncoder* encoder = nullptr;
    if (FAILED(objects[0]->QueryInterface(IID_IVantorMpeg2VideoEncoder, reinterpret_cast<void**>(&encoder))) ||
        !encoder)
        return E_NOINTERFACE;
    // The old encoder is let go only once the new reference is in hand, so a failure above leaves
    // the page with the encoder it had. The reference from QueryInterface is kept in encoder_ and
    // needs no further AddRef.
    if (encoder_)
        encoder_->Release();
    encoder_ = encoder;
    // With the dialog already open, the new encoder's values replace whatever the controls held,
    // including edits not yet applied.
    if (dialog_) {
        EncoderPageValues values;
        if (SUCCEEDED(ReadFilter(&values)))
            ShowValues(values);
        SetDirty(false);
    }
    return S_OK;
}

HRESULT VantorMpeg2EncoderPropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    if (dialog_)
        return E_UNEXPECTED;
    // SetObjects has to come before Activate, because ReadFilter uses encoder_ without testing it.
    if (!encoder_)
        return E_UNEXPECTED;
    // DialogProc already stores the handle in dialog_ and fills the combo boxes during this call.
    // The selections made by ShowValues below depend on those entries being there.
    dialog_ = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(IDD_VANTOR_ENCODER_PAGE), parent, DialogProc,
                                 reinterpret_cast<LPARAM>(this));
    if (!dialog_)
        return E_FAIL;
    if (rect)
        Move(rect);
    EncoderPageValues values;
    // A failed read does not fail the activation: the dialog stays open and its status line gives
    // the reason.
    const HRESULT hr = ReadFilter(&values);
    if (SUCCEEDED(hr))
        ShowValues(values);
    else
        ShowStatus(FailureText(hr));
    dirty_ = false;
    return S_OK;
}

HRESULT VantorMpeg2EncoderPropertyPage::Deactivate() {
    // A second call without an Activate between finds no dialog and is refused.
    if (!dialog_)
        return E_UNEXPECTED;
    DestroyWindow(dialog_);
    dialog_ = nullptr;
    return S_OK;
}

HRESULT VantorMpeg2EncoderPropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info)
        return E_POINTER;
    // The template's dialog units become pixels with the template's own font,
    // which only a dialog made from it knows.
    const HWND measured =
        CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(IDD_VANTOR_ENCODER_PAGE), GetDesktopWindow(), DialogProc, 0);
    if (!measured)
        return E_FAIL;
    RECT bounds = {};
    GetWindowRect(measured, &bounds);
    DestroyWindow(measured);

    // The title is allocated with CoTaskMemAlloc because the caller frees it with CoTaskMemFree.
    // `info` is not touched before this succeeds, so a failure leaves the structure as it was.
    auto* title = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(kTitle)));
    if (!title)
        return E_OUTOFMEMORY;
    memcpy(title, kTitle, sizeof(kTitle));
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = title;
    info->size.cx = bounds.right - bounds.left;
    info->size.cy = bounds.bottom - bounds.top;
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

HRESULT VantorMpeg2EncoderPropertyPage::Show(UINT command) {
    if (!dialog_)
        return E_UNEXPECTED;
    ShowWindow(dialog_, static_cast<int>(command));
    return S_OK;
}

HRESULT VantorMpeg2EncoderPropertyPage::Move(LPCRECT rect) {
    if (!rect)
        return E_POINTER;
    if (!dialog_)
        return E_UNEXPECTED;
    // MoveWindow takes a width and a height, not a second corner: left 10 and right 310 give a
    // width of 300.
    MoveWindow(dialog_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

// S_FALSE is a success code too, so a caller has to compare with S_OK and not use SUCCEEDED.
HRESULT VantorMpeg2EncoderPropertyPage::IsPageDirty() { return dirty_ ? S_OK : S_FALSE; }

HRESULT VantorMpeg2EncoderPropertyPage::Apply() {
    if (!dirty_)
        return S_OK;
    // The edits live in the controls; without them there is nothing to write.
    if (!dialog_ || !encoder_)
        return E_UNEXPECTED;
    EncoderPageValues wanted;
    std::wstring reason;
    // All the controls are parsed before the first write, so a typing error in one field cannot
    // leave the filter half changed.
    HRESULT hr = ReadControls(&wanted, &reason);
    if (FAILED(hr)) {
        ShowStatus(L"Not applied: " + reason);
        return hr;
    }
    hr = WriteChanges(wanted);
    // Settings written before the refusal stay in the filter. The next Apply compares with the
    // filter again and so writes only what still differs.
    if (FAILED(hr)) {
        ShowStatus(FailureText(hr));
        return hr;
    }
    // What the filter keeps now, which is what the page shows from here on.
    EncoderPageValues stored;
    if (SUCCEEDED(ReadFilter(&stored)))
        ShowValues(stored);
    ShowStatus(L"");
    SetDirty(false);
    return S_OK;
}

HRESULT VantorMpeg2EncoderPropertyPage::ReadFilter(EncoderPageValues* values) {
    // The numbers are collected in locals and copied out after the last getter has succeeded, so
    // on failure `values` is unchanged.
    LONG stream = 0, rate = 0, gop = 0, distance = 0, mode = 0;
    HRESULT hr = encoder_->GetStreamType(&stream);
    if (SUCCEEDED(hr))
        hr = encoder_->GetBitRate(&rate);
    if (SUCCEEDED(hr))
        hr = encoder_->GetGopLength(&gop);
    if (SUCCEEDED(hr))
        hr = encoder_->GetReferenceDistance(&distance);
    if (FAILED(hr))
        return hr;
    // A mode outside 1 to 3 shows as none chosen, and stays unless one is.
    if (FAILED(encoder_->GetRateControlMode(&mode)))
        mode = 0;
    BSTR label = nullptr;
    hr = encoder_->GetLabel(&label);
    if (FAILED(hr))
        return hr;
    values->streamType = stream;
    values->bitRateKbit = KbitFromBitRate(rate);
    values->gopLength = gop;
    values->referenceDistance = distance;
    values->rateControlMode = mode;
    // A filter without a label answers null, which becomes an empty string here. The BSTR belongs
    // to this method, and SysFreeString accepts null.
    values->label = ShownLabel(label);
    SysFreeString(label);
    return S_OK;
}

HRESULT VantorMpeg2EncoderPropertyPage::ReadControls(EncoderPageValues* values, std::wstring* reason) {
    // The two combo boxes differ when nothing is chosen: a stream type of 0 is refused below,
    // while a rate control mode of 0 passes and WriteChanges leaves that setting alone.
    values->streamType = SelectedNumber(dialog_, IDC_VANTOR_STREAM_TYPE);
    values->rateControlMode = SelectedNumber(dialog_, IDC_VANTOR_RATE_CONTROL);
    values->label = ControlText(dialog_, IDC_VANTOR_LABEL);
    const auto rate = ParseBitRateKbit(ControlText(dialog_, IDC_VANTOR_BIT_RATE));
    const auto gop = ParsePictureCount(ControlText(dialog_, IDC_VANTOR_GOP_LENGTH));
    const auto distance = ParsePictureCount(ControlText(dialog_, IDC_VANTOR_REF_DISTANCE));
    if (values->streamType == 0)
        *reason = L"choose a stream type.";
    else if (!rate)
        *reason = L"the bit rate must be a whole number of kbit/s, 0 to " + std::to_wstring(kMaxBitRateKbit) + L".";
    else if (!gop)
        *reason = L"the GOP length must be a whole number of pictures, 1 or more.";
    else if (!distance)
        *reason = L"the reference distance must be a whole number, 1 or more.";
    else
        reason->clear();
    // The tests above stop at the first problem, so one reason is shown at a time. An empty reason
    // means that the three parsed numbers exist and can be dereferenced.
    if (!reason->empty())
        return E_INVALIDARG;
    values->bitRateKbit = *rate;
    values->gopLength = *gop;
    values->referenceDistance = *distance;
    return S_OK;
}

// Only what differs from the filter is written, so a value the page shows
// rounded (the bit rate) or cut short (a label with a null character) stays
// as it is unless it was edited.
HRESULT VantorMpeg2EncoderPropertyPage::WriteChanges(const EncoderPageValues& wanted) {
    EncoderPageValues current;
    HRESULT hr = ReadFilter(&current);
    // The stream type goes first because setting it resets the other values, and the filter is
    // then read again. Suppose the GOP length was 12, 12 is wanted and the reset makes it 15:
    // compared with the old reading, 12 would seem unchanged and 15 would stay.
    if (SUCCEEDED(hr) && wanted.streamType != current.streamType) {
        hr = encoder_->SetStreamType(wanted.streamType);
        if (SUCCEEDED(hr))
            hr = ReadFilter(&current);
    }
    if (SUCCEEDED(hr) && wanted.bitRateKbit != current.bitRateKbit)
        hr = encoder_->SetBitRate(BitRateArgument(wanted.bitRateKbit));
    if (SUCCEEDED(hr) && wanted.gopLength != current.gopLength)
        hr = encoder_->SetGopLength(wanted.gopLength);
    if (SUCCEEDED(hr) && wanted.referenceDistance != current.referenceDistance)
        hr = encoder_->SetReferenceDistance(wanted.referenceDistance);
    if (SUCCEEDED(hr) && wanted.rateControlMode != 0 && wanted.rateControlMode != current.rateControlMode)
        hr = encoder_->SetRateControlMode(wanted.rateControlMode);
    if (SUCCEEDED(hr) && wanted.label != current.label) {
        // An empty label still gives a non-null BSTR, so null means only that memory ran out.
        BSTR label = SysAllocStringLen(wanted.label.data(), static_cast<UINT>(wanted.label.size()));
        if (!label)
            return E_OUTOFMEMORY;
        hr = encoder_->SetLabel(label);
        SysFreeString(label);
        // The setter unsets the label on an empty string, and says so with
        // E_INVALIDARG: for the page that is the edit done.
        if (hr == E_INVALIDARG && wanted.label.empty())
            hr = S_OK;
    }
    return hr;
}

void VantorMpeg2EncoderPropertyPage::ShowValues(const EncoderPageValues& values) {
    // SetDlgItemTextW delivers EN_CHANGE before it returns, so the flag is still set when
    // OnCommand sees it. Without it, merely showing values would mark the page dirty.
    filling_ = true;
    SelectNumber(dialog_, IDC_VANTOR_STREAM_TYPE, values.streamType);
    SetNumber(dialog_, IDC_VANTOR_BIT_RATE, values.bitRateKbit);
    SelectNumber(dialog_, IDC_VANTOR_RATE_CONTROL, values.rateControlMode);
    SetNumber(dialog_, IDC_VANTOR_GOP_LENGTH, static_cast<uint64_t>(values.gopLength));
    SetNumber(dialog_, IDC_VANTOR_REF_DISTANCE, static_cast<uint64_t>(values.referenceDistance));
    SetDlgItemTextW(dialog_, IDC_VANTOR_LABEL, values.label.c_str());
    filling_ = false;
}

// A new stream type brings its own values, as the filter will on Apply; the
// label is the one setting it keeps.
void VantorMpeg2EncoderPropertyPage::ShowStreamDefaults(int32_t streamType) {
    EncoderPageValues values = StreamDefaults(streamType);
    // The text has to be read before ShowValues, which overwrites the control.
    values.label = ControlText(dialog_, IDC_VANTOR_LABEL);
    ShowValues(values);
}

void VantorMpeg2EncoderPropertyPage::ShowStatus(const std::wstring& text) {
    SetDlgItemTextW(dialog_, IDC_VANTOR_STATUS, text.c_str());
}

void VantorMpeg2EncoderPropertyPage::SetDirty(bool dirty) {
    // The flag is set before the site is told, so a site that calls IsPageDirty from
    // OnStatusChange gets the new answer. Becoming clean is not announced.
    dirty_ = dirty;
    if (dirty && site_)
        site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

void VantorMpeg2EncoderPropertyPage::OnCommand(int control, int notification) {
    if (filling_)
        return;
    switch (control) {
        case IDC_VANTOR_STREAM_TYPE:
            if (notification != CBN_SELCHANGE)
                return;
            // The refill raises no edits of its own because of filling_, so it is SetDirty at the
            // end that marks the page. The filter keeps its old stream type until Apply.
            ShowStreamDefaults(SelectedNumber(dialog_, IDC_VANTOR_STREAM_TYPE));
            break;
        case IDC_VANTOR_RATE_CONTROL:
            if (notification != CBN_SELCHANGE)
                return;
            break;
        case IDC_VANTOR_BIT_RATE:
        case IDC_VANTOR_GOP_LENGTH:
        case IDC_VANTOR_REF_DISTANCE:
        case IDC_VANTOR_LABEL:
            if (notification != EN_CHANGE)
                return;
            break;
        // Other controls, the status line among them, never make the page dirty.
        default:
            return;
    }
    SetDirty(true);
}

// A dialog made only to be measured (GetPageInfo) has no page.
INT_PTR CALLBACK VantorMpeg2EncoderPropertyPage::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        // Messages that arrive before WM_INITDIALOG find 0 in this slot and are left to the
        // default handling, like those of a dialog made without a page.
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        if (lparam)
            reinterpret_cast<VantorMpeg2EncoderPropertyPage*>(lparam)->dialog_ = dialog;
        FillCombo(dialog, IDC_VANTOR_STREAM_TYPE, kStreamTypeNames);
        FillCombo(dialog, IDC_VANTOR_RATE_CONTROL, kRateControlNames);
        // The frame decides where the focus goes.
        return FALSE;
    }
    auto* page = reinterpret_cast<VantorMpeg2EncoderPropertyPage*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (page && message == WM_COMMAND) {
        // For a control's message the low word of wparam is its identifier and the high word the
        // notification code.
        page->OnCommand(LOWORD(wparam), HIWORD(wparam));
        return TRUE;
    }
    return FALSE;
}
