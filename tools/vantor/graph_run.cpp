/*
 * Starts the graph, then polls its event queue until a completion, an abort or a failed wait ends
 * the loop, and stops it. The caller's tick runs whenever a wait yields no event.
 */
#include "graph_run.h"

#include <evcode.h>

#include <chrono>

#include "hresult_text.h"

namespace vantor::tool {

GraphRun RunGraphToCompletion(IMediaControl* control, IMediaEvent* events, const std::function<void()>& tick) {
    using Clock = std::chrono::steady_clock;
    GraphRun run;
    const Clock::time_point start = Clock::now();
    HRESULT hr = control->Run();
    if (FAILED(hr)) {
        run.error = "the graph cannot run: " + DescribeHResult(hr);
        // `end` still has its initial NotRun here, as it does when waiting fails.
        return run;
    }
    for (;;) {
        long code = 0;
        LONG_PTR param1 = 0, param2 = 0;
        // A short wait: the progress line moves meanwhile, and the runtime may
        // answer E_ABORT early whatever the timeout.
        hr = events->GetEvent(&code, &param1, &param2, 100);
        if (hr == S_OK) {
            events->FreeEventParams(code, param1, param2);
            if (code == EC_COMPLETE) {
                run.end = GraphEnd::Completed;
                break;
            }
            if (code == EC_ERRORABORT || code == EC_USERABORT || code == EC_STREAM_ERROR_STOPPED) {
                run.end = GraphEnd::Aborted;
                // A user abort carries no HRESULT in its first parameter, unlike the two error
                // events, so E_ABORT stands in.
                run.failure = code == EC_USERABORT ? E_ABORT : static_cast<HRESULT>(param1);
                break;
            }
            continue;
        }
        if (hr != E_ABORT) {
            run.error = "cannot wait for the graph: " + DescribeHResult(hr);
            break;
        }
        tick();
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Stopping comes after the clock is read, so it does not count as running time.
    control->Stop();
    return run;
}

}  // namespace vantor::tool
