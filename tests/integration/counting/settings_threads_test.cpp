// The encoder's settings interfaces called from several threads at once with
// null pointers, values out of range and BSTRs of every length, while another
// thread runs, pauses, stops and rewinds the graph: every call answers one of
// the HRESULTs its rules allow, no label comes back torn, nothing deadlocks
// (every step has a deadline), nothing leaks, and afterwards the graph codes a
// whole stream again.
#include <evcode.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <set>

#include "VantorMpeg2Codec.h"
#include "counting.h"
#include "support/encoder_graph.h"

namespace countingtest {
namespace {

// The labels the threads set, kept alive for the whole test.
class Labels {
public:
    Labels() {
        Add(SysAllocString(L"x"));
        const OLECHAR withNuls[] = {'a', 0, 'b', 0, 0, 'c'};
        Add(SysAllocStringLen(withNuls, 6));
        // An odd byte count: one character and a half.
        Add(SysAllocStringByteLen("abc", 3));
        std::wstring longText(1 << 20, L'q');
        longText[12345] = 0;
        Add(SysAllocStringLen(longText.data(), static_cast<UINT>(longText.size())));
        empty_ = SysAllocString(L"");
        // A BSTR of one byte holds no whole character: as empty as "".
        halfCharacter_ = SysAllocStringByteLen("z", 1);
    }
    ~Labels() {
        for (BSTR b : valid_)
            SysFreeString(b);
        SysFreeString(empty_);
        SysFreeString(halfCharacter_);
    }
    const std::vector<BSTR>& Valid() const { return valid_; }
    BSTR Empty() const { return empty_; }
    BSTR HalfCharacter() const { return halfCharacter_; }
    // Whether `text` is a byte-exact copy of one of the valid labels.
    bool IsOneOf(BSTR text) const {
        const UINT bytes = SysStringByteLen(text);
        for (BSTR b : valid_) {
            if (SysStringByteLen(b) == bytes && std::memcmp(b, text, bytes) == 0)
                return true;
        }
        return false;
    }

private:
    void Add(BSTR b) {
        ASSERT_NE(b, nullptr);
        valid_.push_back(b);
    }
    std::vector<BSTR> valid_;
    BSTR empty_ = nullptr;
    BSTR halfCharacter_ = nullptr;
};

struct Probe {
    std::string name;
    std::function<HRESULT()> call;
    std::set<HRESULT> allowed;  // whatever the filter's state is at the time
};

constexpr LONG kOddValues[] = {0, 1, -1, 2, 3, 1000, LONG_MAX, LONG_MIN};

// Every method with the arguments that test its rules. A setter answers
// E_ACCESSDENIED unless the filter is stopped; the threads race the state
// changes, so each setter may give either answer.
std::vector<Probe> Probes(IVantorMpeg2VideoEncoder* s, IVantorBaseRateControlInfo* r, const Labels& labels) {
    std::vector<Probe> probes;
    auto setter = [&](std::string name, std::function<HRESULT()> call, HRESULT whenStopped) {
        probes.push_back({std::move(name), std::move(call), {E_ACCESSDENIED, whenStopped}});
    };
    for (LONG v : kOddValues) {
        const std::string arg = "(" + std::to_string(v) + ")";
        // Stream type 1 is left out: it would switch to the codec object the
        // pins were not connected for.
        if (v != 1)
            setter(
                "SetStreamType" + arg, [=] { return s->SetStreamType(v); }, v == 2 ? S_OK : E_INVALIDARG);
        setter(
            "SetReferenceDistance" + arg, [=] { return s->SetReferenceDistance(v); }, S_OK);
        setter(
            "SetGopLength" + arg, [=] { return s->SetGopLength(v); }, S_OK);
        setter(
            "SetRateControlMode" + arg, [=] { return s->SetRateControlMode(v); },
            v >= 1 && v <= 3 ? S_OK : E_INVALIDARG);
        setter(
            "SetBitRate" + arg, [=] { return s->SetBitRate(static_cast<ULONG>(v)); }, S_OK);
        setter(
            "SetReserved1" + arg, [=] { return s->SetReserved1(v); }, S_OK);
        setter(
            "SetReserved7" + arg, [=] { return s->SetReserved7(v, v, v); }, S_OK);
        setter(
            "SetReserved22" + arg, [=] { return s->SetReserved22(v, v); }, S_OK);
    }
    setter(
        "SetBitRate(255999)", [=] { return s->SetBitRate(255999); }, S_OK);
    setter(
        "SetLabel(null)", [=] { return s->SetLabel(nullptr); }, E_POINTER);
    const BSTR empty = labels.Empty(), half = labels.HalfCharacter();
    setter(
        "SetLabel(\"\")", [=] { return s->SetLabel(empty); }, E_INVALIDARG);
    setter(
        "SetLabel(one byte)", [=] { return s->SetLabel(half); }, E_INVALIDARG);
    for (size_t i = 0; i < labels.Valid().size(); ++i) {
        const BSTR label = labels.Valid()[i];
        setter(
            "SetLabel(label " + std::to_string(i) + ")", [=] { return s->SetLabel(label); }, S_OK);
    }

    auto fixed = [&](std::string name, std::function<HRESULT()> call, std::set<HRESULT> allowed) {
        probes.push_back({std::move(name), std::move(call), std::move(allowed)});
    };
    fixed("GetStreamType(null)", [=] { return s->GetStreamType(nullptr); }, {E_POINTER});
    fixed("GetBitRate(null)", [=] { return s->GetBitRate(nullptr); }, {E_POINTER});
    fixed("GetReferenceDistance(null)", [=] { return s->GetReferenceDistance(nullptr); }, {E_POINTER});
    fixed("GetGopLength(null)", [=] { return s->GetGopLength(nullptr); }, {E_POINTER});
    fixed("GetRateControlMode(null)", [=] { return s->GetRateControlMode(nullptr); }, {E_POINTER});
    fixed("GetLabel(null)", [=] { return s->GetLabel(nullptr); }, {E_POINTER});
    fixed("GetReserved1(null)", [=] { return s->GetReserved1(nullptr); }, {S_OK});
    fixed("GetReserved7(null)", [=] { return s->GetReserved7(nullptr, nullptr, nullptr); }, {S_OK});
    fixed("GetReserved22(null)", [=] { return s->GetReserved22(nullptr, nullptr); }, {S_OK});
    fixed("GetControlMode(null)", [=] { return r->GetControlMode(nullptr); }, {E_POINTER});
    fixed("GetQualityLevel(null)", [=] { return r->GetQualityLevel(nullptr); }, {E_POINTER});
    fixed("GetTargetBitRate(null)", [=] { return r->GetTargetBitRate(nullptr); }, {E_POINTER});
    fixed("GetMaxBitRate(null)", [=] { return r->GetMaxBitRate(nullptr); }, {E_POINTER});
    fixed("GetKeyFrameInterval(null)", [=] { return r->GetKeyFrameInterval(nullptr); }, {E_POINTER});

    // Getters with somewhere to write also check what they write.
    auto valueIn = [](LONG low, LONG high, std::function<HRESULT(LONG*)> get) {
        return [=] {
            LONG value = LONG_MIN + 7;
            const HRESULT hr = get(&value);
            return hr == S_OK && (value < low || value > high) ? E_UNEXPECTED : hr;
        };
    };
    fixed("GetStreamType", valueIn(2, 2, [=](LONG* v) { return s->GetStreamType(v); }), {S_OK});
    fixed("GetRateControlMode", valueIn(1, 3, [=](LONG* v) { return s->GetRateControlMode(v); }), {S_OK});
    fixed("GetControlMode", valueIn(1, 3, [=](LONG* v) { return r->GetControlMode(v); }), {S_OK});
    fixed("GetBitRate", valueIn(LONG_MIN, LONG_MAX, [=](LONG* v) { return s->GetBitRate(v); }), {S_OK});
    fixed("GetGopLength", valueIn(LONG_MIN, LONG_MAX, [=](LONG* v) { return s->GetGopLength(v); }), {S_OK});
    fixed("GetKeyFrameInterval", valueIn(LONG_MIN, LONG_MAX, [=](LONG* v) { return r->GetKeyFrameInterval(v); }),
          {S_OK});
    // Fixed quantisers (mode 2) have no target.
    fixed("GetTargetBitRate",
          [=] {
              LONG v = 0;
              return r->GetTargetBitRate(&v);
          },
          {S_OK, E_ACCESSDENIED});
    fixed("GetQualityLevel",
          valueIn(-1, -1,
                  [=](LONG* v) {
                      const HRESULT hr = r->GetQualityLevel(v);
                      return hr == E_NOTIMPL && *v == -1 ? S_OK : E_UNEXPECTED;
                  }),
          {S_OK});
    const Labels* known = &labels;
    fixed("GetLabel",
          [=] {
              BSTR text = reinterpret_cast<BSTR>(1);
              const HRESULT hr = s->GetLabel(&text);
              if (hr != S_OK)
                  return hr;
              // None (after a failed SetLabel), or a whole copy of one that was set.
              const bool whole = !text || known->IsOneOf(text);
              SysFreeString(text);
              return whole ? S_OK : E_UNEXPECTED;
          },
          {S_OK});
    return probes;
}

// A thread of our own that the test waits for while it moves.
class Worker {
public:
    explicit Worker(std::function<void()> body) : body_(std::move(body)) {
        handle_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    ~Worker() {
        if (handle_)
            CloseHandle(handle_);
    }
    bool Started() const { return handle_ != nullptr; }
    // However long it takes while `progress` moves; on a deadlock the threads
    // involved hold their locks for ever: the program ends there, with a failure.
    void Join(const char* what, Progress progress) { JoinWithoutStalling(handle_, what, std::move(progress)); }

private:
    static DWORD WINAPI Run(void* self) {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        static_cast<Worker*>(self)->body_();
        CoUninitialize();
        return 0;
    }
    std::function<void()> body_;
    HANDLE handle_ = nullptr;
};

struct Tally {
    std::mutex lock;
    std::vector<std::string> wrong;  // the first few answers no rule allows
    std::atomic<long> calls{0};
    std::atomic<long> refusedAsRunning{0};

    void Wrong(const std::string& what) {
        std::lock_guard<std::mutex> guard(lock);
        if (wrong.size() < 10)
            wrong.push_back(what);
    }
};

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

// The runtime's graph stays stopped when a filter refuses to pause, and its
// Stop then does nothing, leaving the filters that did pause paused: stop
// each of them, as an application must after a refused start.
HRESULT StopAfterARefusedStart(Graph& graph) {
    const HRESULT hr = graph.StopEveryFilter();
    return FAILED(hr) ? hr : graph.StopAndWait();
}

class EncoderSettingsThreads : public EncoderGraphTest {};

TEST_F(EncoderSettingsThreads, EveryCallAnswersByItsRulesWhileTheGraphChangesState) {
    constexpr int kFrames = 120;
    SourceConfig config;
    config.frames = kFrames;
    ASSERT_NO_FATAL_FAILURE(Build(config));
    Ref<IVantorMpeg2VideoEncoder> settings = EncoderInterface<IVantorMpeg2VideoEncoder>(IID_IVantorMpeg2VideoEncoder);
    Ref<IVantorBaseRateControlInfo> rate = EncoderInterface<IVantorBaseRateControlInfo>(IID_IVantorBaseRateControlInfo);
    ASSERT_TRUE(settings && rate);
    const Labels labels;
    const std::vector<Probe> probes = Probes(settings.Get(), rate.Get(), labels);

    Tally tally;
    std::atomic<bool> stop{false};
    auto hammer = [&](unsigned seed) {
        std::mt19937 random(seed);
        while (!stop) {
            const Probe& p = probes[random() % probes.size()];
            const HRESULT hr = p.call();
            ++tally.calls;
            if (hr == E_ACCESSDENIED)
                ++tally.refusedAsRunning;
            if (!p.allowed.count(hr))
                tally.Wrong(p.name + " answered " + Hex(hr));
        }
    };

    // The graph goes through its states at random points; with the values
    // the threads leave, a start may be refused (a clear error, the graph
    // stops again), and every run that starts streams.
    std::atomic<int> runsRefused{0}, runsStarted{0};
    std::atomic<uint64_t> steps{0};  // what the controller has done, its progress
    ProcessUsage early{}, late{};
    auto control = [&] {
        std::mt19937 random(53);
        for (int step = 0; step < 300; ++step, ++steps) {
            switch (random() % 4) {
                case 0:
                case 1: {
                    const HRESULT hr = graph.control->Run();
                    if (FAILED(hr)) {
                        ++runsRefused;
                        EXPECT_EQ(StopAfterARefusedStart(graph), S_OK);
                    } else {
                        ++runsStarted;
                        OAFilterState state = State_Stopped;
                        graph.SettledState(&state);
                    }
                    break;
                }
                case 2:
                    if (SUCCEEDED(graph.control->Pause())) {
                        OAFilterState state = State_Stopped;
                        graph.SettledState(&state);
                    } else {
                        ++runsRefused;
                        EXPECT_EQ(StopAfterARefusedStart(graph), S_OK);
                    }
                    break;
                default:
                    EXPECT_EQ(graph.StopAndWait(), S_OK);
                    EXPECT_EQ(graph.SeekTo(0), S_OK);
                    break;
            }
            Sleep(random() % 20);
            if (step == 60)
                early = CurrentUsage();
        }
        EXPECT_EQ(graph.StopAndWait(), S_OK);
        late = CurrentUsage();
    };

    std::vector<std::unique_ptr<Worker>> hammers;
    for (unsigned seed : {61u, 67u, 71u})
        hammers.push_back(std::make_unique<Worker>([&hammer, seed] { hammer(seed); }));
    Worker controller(control);
    ASSERT_TRUE(controller.Started());
    controller.Join("the state changes", [&] { return steps.load(); });
    stop = true;
    // Each call a thread makes moves; a thread stuck in a call stops them all.
    for (auto& h : hammers)
        h->Join("a settings thread", [&] { return static_cast<uint64_t>(tally.calls.load()); });

    EXPECT_TRUE(tally.wrong.empty()) << "first: " << tally.wrong.front() << " (" << tally.wrong.size() << " kinds)";
    EXPECT_GT(tally.calls.load(), 1000);
    EXPECT_GT(tally.refusedAsRunning.load(), 0) << "no call met the graph running";
    EXPECT_GT(runsStarted.load(), 0);
    // A label of 2 MiB is set and copied thousands of times: one copy kept per
    // hundred calls would be hundreds of MiB. The bound leaves room for what the
    // heap keeps of copies that three threads and a streaming start held at once
    // (measured up to 26 MiB on a loaded machine), which depends on the timing.
    EXPECT_LE(late.privateBytes, early.privateBytes + (64u << 20))
        << "private bytes " << early.privateBytes << " -> " << late.privateBytes;
    EXPECT_LE(late.handles, early.handles + 8) << "handles " << early.handles << " -> " << late.handles;
    RecordProperty("settings_calls", std::to_string(tally.calls.load()));
    RecordProperty("runs_refused", std::to_string(runsRefused.load()));

    // Back to the stream type's own values, the graph codes a whole stream.
    ASSERT_EQ(settings->SetStreamType(2), S_OK);
    ASSERT_EQ(settings->SetLabel(labels.Valid()[0]), S_OK);
    DrainEvents(graph);
    ASSERT_EQ(graph.SeekTo(0), S_OK);
    sink->Clear();
    ASSERT_TRUE(graph.RunToCompletion());
    ExpectCodedStream(sink->Samples(), kFrames, kFrame, 15);
    ASSERT_EQ(graph.StopAndWait(), S_OK);
}

}  // namespace
}  // namespace countingtest
