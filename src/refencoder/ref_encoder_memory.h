// Owned arrays of the reference encoder, allocated through vantor::AllocBytes
// (so tests can make any of them fail) and answered with a plain false when
// they cannot be had: nothing in the encoder throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "codec/allocation.h"

namespace refenc {

template <typename T>
class OwnedArray {
    static_assert(std::is_trivially_copyable_v<T>, "plain records only");

public:
    OwnedArray() = default;
    OwnedArray(const OwnedArray&) = delete;
    OwnedArray& operator=(const OwnedArray&) = delete;
    ~OwnedArray() { Free(); }

    // Replaces the contents with `count` zeroed elements; false (and empty)
    // when the size overflows or the allocation fails.
    bool Allocate(size_t count) {
        Free();
        if (count > std::numeric_limits<size_t>::max() / sizeof(T))
            return false;
        void* p = vantor::AllocBytes(count * sizeof(T));
        if (!p)
            return false;
        std::memset(p, 0, count * sizeof(T));
        data_ = static_cast<T*>(p);
        count_ = count;
        return true;
    }
    void Free() {
        vantor::FreeBytes(data_);
        data_ = nullptr;
        count_ = 0;
    }

    void swap(OwnedArray& other) {
        std::swap(data_, other.data_);
        std::swap(count_, other.count_);
    }
    friend void swap(OwnedArray& a, OwnedArray& b) { a.swap(b); }

    T* get() const { return data_; }
    size_t size() const { return count_; }
    T& operator[](size_t i) const { return data_[i]; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    T* data_ = nullptr;
    size_t count_ = 0;
};

}  // namespace refenc
