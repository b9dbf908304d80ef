// The progress line of `vantor decode` and `vantor encode`: on stderr, a few
// times a second, and only when someone watches (stderr is a terminal or console).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vantor::tool {

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    // `verb` starts the line ("decoding", "encoding") and must outlive it.
    explicit ProgressLine(uint64_t totalBytes, const char* verb = "decoding")
        : enabled_(StderrIsTerminal()), total_(totalBytes), verb_(verb) {}

    void Update(uint64_t frames, uint64_t bytes) {
        if (!enabled_)
            return;
        const Clock::time_point now = Clock::now();
        if (now - last_ < std::chrono::milliseconds(250))
            return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double percent = total_ ? 100.0 * static_cast<double>(bytes) / static_cast<double>(total_) : 0.0;
        std::fprintf(stderr, "\r%s: %llu frames, %.1f fps, %3.0f%% ", verb_, static_cast<unsigned long long>(frames),
                     seconds > 0 ? static_cast<double>(frames) / seconds : 0.0, percent);
        shown_ = true;
    }
    void Clear() {
        if (shown_)
            std::fprintf(stderr, "\r%60s\r", "");
        shown_ = false;
    }

private:
    static bool StderrIsTerminal() {
#if defined(_WIN32)
        return _isatty(_fileno(stderr)) != 0;
#else
        return isatty(fileno(stderr)) != 0;
#endif
    }

    bool enabled_;
    uint64_t total_;
    const char* verb_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_ = start_;
};

}  // namespace vantor::tool
