/*
 * Turns an HRESULT into text for a message, trying the most specific source first. DescribeHResult
 * searches a fixed table of names and explanations, then asks SystemText for the message tables of
 * Windows and of the loaded DirectShow runtime, and falls back on the number alone. The
 * hexadecimal value appears in each of these forms, so a code can be looked up whatever text came
 * with it. Nothing is kept between calls.
 */
#include "hresult_text.h"

#include <cstdio>

namespace vantor::tool {

namespace {

// One table row. Both strings are literals, so the pointers stay valid for the whole run.
struct KnownCode {
    HRESULT code;
    const char* name;
    const char* text;
};

// The # operator takes the argument as it is spelled, so E_FAIL gives the name "E_FAIL" while the
// first field gets its value. Writing the code once keeps name and number from drifting apart.
#define VANTOR_CODE(code, text) \
    { code, #code, text }
// clang-format off
const KnownCode kKnownCodes[] = {
    VANTOR_CODE(E_FAIL, "unspecified failure"),
    VANTOR_CODE(E_POINTER, "a pointer that must be given was null"),
    VANTOR_CODE(E_INVALIDARG, "an argument is invalid"),
    VANTOR_CODE(E_OUTOFMEMORY, "out of memory"),
    VANTOR_CODE(E_NOTIMPL, "not implemented"),
    VANTOR_CODE(E_NOINTERFACE, "the object does not have the interface asked for"),
    VANTOR_CODE(E_UNEXPECTED, "the call was not expected in this state"),
    VANTOR_CODE(E_ABORT, "the operation was aborted"),
    VANTOR_CODE(E_ACCESSDENIED, "access denied"),
    VANTOR_CODE(REGDB_E_CLASSNOTREG, "the class is not registered"),
    VANTOR_CODE(CLASS_E_CLASSNOTAVAILABLE, "the module does not provide this class"),
    VANTOR_CODE(CLASS_E_NOAGGREGATION, "the class cannot be aggregated"),
    VANTOR_CODE(CO_E_NOTINITIALIZED, "COM is not initialised on this thread"),
    VANTOR_CODE(VFW_E_INVALIDMEDIATYPE, "the media type is invalid"),
    VANTOR_CODE(VFW_E_INVALIDSUBTYPE, "the media subtype is invalid"),
    VANTOR_CODE(VFW_E_ENUM_OUT_OF_SYNC, "the enumerated set changed during the enumeration"),
    VANTOR_CODE(VFW_E_ALREADY_CONNECTED, "a pin is already connected"),
    VANTOR_CODE(VFW_E_FILTER_ACTIVE, "the filter is not stopped"),
    VANTOR_CODE(VFW_E_NO_TYPES, "a pin offers no media types"),
    VANTOR_CODE(VFW_E_NO_ACCEPTABLE_TYPES, "the two pins have no media type in common"),
    VANTOR_CODE(VFW_E_INVALID_DIRECTION, "the two pins have the same direction"),
    VANTOR_CODE(VFW_E_NOT_CONNECTED, "a pin is not connected"),
    VANTOR_CODE(VFW_E_NO_ALLOCATOR, "no sample buffer allocator is available"),
    VANTOR_CODE(VFW_E_RUNTIME_ERROR, "a run-time error stopped the stream"),
    VANTOR_CODE(VFW_E_BUFFER_NOTSET, "the allocator has no buffers set"),
    VANTOR_CODE(VFW_E_BUFFER_OVERFLOW, "the data does not fit the buffer"),
    VANTOR_CODE(VFW_E_BADALIGN, "an invalid alignment was asked for"),
    VANTOR_CODE(VFW_E_ALREADY_COMMITTED, "the allocator is already committed"),
    VANTOR_CODE(VFW_E_BUFFERS_OUTSTANDING, "buffers of the allocator are still in use"),
    VANTOR_CODE(VFW_E_NOT_COMMITTED, "the allocator is not committed"),
    VANTOR_CODE(VFW_E_SIZENOTSET, "the allocator's buffer size is not set"),
    VANTOR_CODE(VFW_E_NO_CLOCK, "no reference clock"),
    VANTOR_CODE(VFW_E_NO_SINK, "no event sink"),
    VANTOR_CODE(VFW_E_NO_INTERFACE, "a required interface is missing"),
    VANTOR_CODE(VFW_E_NOT_FOUND, "the object was not found"),
    VANTOR_CODE(VFW_E_CANNOT_CONNECT, "no combination of filters could connect the pins"),
    VANTOR_CODE(VFW_E_CANNOT_RENDER, "no combination of filters could render the stream"),
    VANTOR_CODE(VFW_E_CHANGING_FORMAT, "the format could not be changed"),
    VANTOR_CODE(VFW_E_STATE_CHANGED, "the state changed during the operation"),
    VANTOR_CODE(VFW_E_NOT_STOPPED, "the filter must be stopped first"),
    VANTOR_CODE(VFW_E_NOT_PAUSED, "the filter must be paused first"),
    VANTOR_CODE(VFW_E_NOT_RUNNING, "the filter must be running first"),
    VANTOR_CODE(VFW_E_WRONG_STATE, "the filter is in the wrong state"),
    VANTOR_CODE(VFW_E_START_TIME_AFTER_END, "the start time is after the end"),
    VANTOR_CODE(VFW_E_INVALID_RECT, "the rectangle is invalid"),
    VANTOR_CODE(VFW_E_TYPE_NOT_ACCEPTED, "the pin does not accept the media type"),
    VANTOR_CODE(VFW_E_SAMPLE_REJECTED, "the sample was rejected"),
    VANTOR_CODE(VFW_E_SAMPLE_REJECTED_EOS, "the sample came after the end of the stream"),
    VANTOR_CODE(VFW_E_DUPLICATE_NAME, "a filter of that name is already in the graph"),
    VANTOR_CODE(VFW_E_TIMEOUT, "the operation timed out"),
    VANTOR_CODE(VFW_E_INVALID_FILE_FORMAT, "the file format is invalid"),
    VANTOR_CODE(VFW_E_CIRCULAR_GRAPH, "the connection would make the graph circular"),
    VANTOR_CODE(VFW_E_UNKNOWN_FILE_TYPE, "the media type of the file is not recognised"),
    VANTOR_CODE(VFW_E_CANNOT_LOAD_SOURCE_FILTER, "the source filter could not be loaded"),
    VANTOR_CODE(VFW_E_FILE_TOO_SHORT, "the file is too short"),
    VANTOR_CODE(VFW_E_INVALID_CLSID, "the class id is invalid"),
    VANTOR_CODE(VFW_E_INVALID_MEDIA_TYPE, "the media type is invalid"),
    VANTOR_CODE(VFW_E_SAMPLE_TIME_NOT_SET, "the sample has no time stamp"),
    VANTOR_CODE(VFW_E_MEDIA_TIME_NOT_SET, "the sample has no media time"),
    VANTOR_CODE(VFW_E_NO_DECOMPRESSOR, "no decompressor was found for the stream"),
    VANTOR_CODE(VFW_E_UNSUPPORTED_VIDEO, "the video stream is not supported"),
    VANTOR_CODE(VFW_E_NOT_IN_GRAPH, "the filter is not in a graph"),
    VANTOR_CODE(VFW_E_NO_TIME_FORMAT, "the time format is not supported"),
    VANTOR_CODE(VFW_E_BUFFER_UNDERFLOW, "the buffer holds too little data"),
    VANTOR_CODE(VFW_E_UNSUPPORTED_STREAM, "the stream is not supported"),
};
// clang-format on
#undef VANTOR_CODE

// Two characters of prefix, eight digits and the terminator need 11 of the 16 bytes. The cast
// matches %lX and shows a negative HRESULT as its bit pattern: E_FAIL becomes 0x80004005.
std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// The message table text (the system's, or the DirectShow runtime's) without
// its line ends; empty when none knows the code.
std::string SystemText(HRESULT hr) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text and stores its address
    // here, which is why the address of this pointer is passed, cast to char*.
    char* buffer = nullptr;
    // Inserts such as %1 must be ignored because no arguments are passed for them; they stay in
    // the text as written.
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length = FormatMessageA(flags | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(hr), 0,
                                  reinterpret_cast<char*>(&buffer), 0, nullptr);
    if (length == 0) {
        // GetModuleHandleA finds the library only if the process has already loaded it, and takes
        // no reference, so there is nothing to free. Without it the system's answer stands: no
        // text.
        if (HMODULE quartz = GetModuleHandleA("quartz.dll"))
            length = FormatMessageA(flags | FORMAT_MESSAGE_FROM_HMODULE, quartz, static_cast<DWORD>(hr), 0,
                                    reinterpret_cast<char*>(&buffer), 0, nullptr);
    }
    std::string text;
    // The text is copied by its length first, because the buffer is given back just below.
    if (length != 0 && buffer)
        text.assign(buffer, length);
    // Memory from FORMAT_MESSAGE_ALLOCATE_BUFFER belongs to the caller and must go back through
    // LocalFree.
    if (buffer)
        LocalFree(buffer);
    // Message table entries usually end in a full stop and a line break, which would split the
    // caller's one-line message. A text of nothing but these characters ends up empty and counts
    // as unknown.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

}  // namespace

// The table comes first because its entries add the symbolic name, which the message tables do not
// give.
std::string DescribeHResult(HRESULT hr) {
    for (const KnownCode& known : kKnownCodes) {
        if (known.code == hr)
            return std::string(known.name) + " (" + Hex(hr) + "): " + known.text;
    }
    const std::string text = SystemText(hr);
    // A code from outside the table reads like "0x80070005: Access is denied" in form, with the
    // words in the system's language; without a text the number stands alone.
    return text.empty() ? Hex(hr) : Hex(hr) + ": " + text;
}

}  // namespace vantor::tool
