#pragma once
// impl::fifo: a fixed-capacity ring of items, allocated when opened. Items are copied in and out
// with their Copy operation. Every operation but IsEmpty answers false while the ring is not
// open; IsEmpty answers true then, so that a reader's drain loop ends.

#include <cstdint>
#include <memory>

namespace impl {

template <typename T>
class fifo {
public:
    enum State : uint8_t { kNeverOpened = 0, kClosed = 1, kOpen = 2 };

    fifo() = default;
    virtual ~fifo() { Close(); }
    fifo(const fifo&) = delete;
    fifo& operator=(const fifo&) = delete;

    bool Open(uint32_t capacity) {
        if (state_ == kOpen || capacity == 0) {
            return false;
        }
        ring_ = std::make_unique<T[]>(capacity);
        capacity_ = capacity;
        count_ = write_ = read_ = overflows_ = 0;
        state_ = kOpen;
        return true;
    }

    bool Close() {
        if (state_ != kOpen) {
            return false;
        }
        ring_.reset();
        count_ = write_ = read_ = 0;
        state_ = kClosed;
        return true;
    }

    bool Push(const T& item) {
        if (state_ != kOpen) {
            return false;
        }
        if (count_ >= capacity_) {
            ++overflows_;
            return false;
        }
        ring_[write_].Copy(item);
        ++count_;
        write_ = write_ + 1 == capacity_ ? 0 : write_ + 1;
        return true;
    }

    bool Pop(T* out) {
        if (state_ != kOpen || count_ == 0 || out == nullptr) {
            return false;
        }
        out->Copy(ring_[read_]);
        --count_;
        read_ = read_ + 1 == capacity_ ? 0 : read_ + 1;
        return true;
    }

    bool IsEmpty() const { return state_ != kOpen || count_ == 0; }

    State state() const { return state_; }
    uint32_t Capacity() const { return capacity_; }
    uint32_t Count() const { return count_; }
    uint32_t Overflows() const { return overflows_; }

private:
    std::unique_ptr<T[]> ring_;
    State state_ = kNeverOpened;
    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
    uint32_t write_ = 0;
    uint32_t read_ = 0;
    uint32_t overflows_ = 0;
};

}  // namespace impl
