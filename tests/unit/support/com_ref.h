// A COM reference that releases itself, and QueryInterface into one: how the
// tests hold the interfaces they call.
#pragma once

#include "platform/sdk.h"

namespace test {

// Holds one counted reference and releases it once. The pointer constructor and Out take over a
// reference that is already counted, so neither calls AddRef, and a move leaves its source null.
template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* adopted) : p_(adopted) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            Reset();
            p_ = other.p_;
            other.p_ = nullptr;
        }
        return *this;
    }
    ~Ref() { Reset(); }

    void Reset() {
        if (p_)
            p_->Release();
        p_ = nullptr;
    }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Releases what is held first, since the callee simply overwrites the pointer.
    T** Out() {
        Reset();
        return &p_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }

private:
    T* p_ = nullptr;
};

template <typename T>
Ref<T> Query(IUnknown* object, REFIID riid) {
    // The HRESULT is dropped, so callers test the returned Ref; a null object gives an empty one.
    Ref<T> result;
    if (object)
        object->QueryInterface(riid, result.OutVoid());
    return result;
}

}  // namespace test
