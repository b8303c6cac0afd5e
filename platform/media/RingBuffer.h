#pragma once
// Single-producer, single-consumer ring of floats. Neither side allocates, locks or waits, so the
// audio device callback may sit on either end.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

namespace media {

class FloatRing {
public:
    explicit FloatRing(std::size_t capacity) {
        std::size_t size = 1;
        while (size < capacity) size <<= 1;
        m_data.assign(size, 0.0f);
        m_mask = size - 1;
    }

    std::size_t capacity() const { return m_data.size(); }
    std::size_t availableToRead() const {
        return m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire);
    }
    std::size_t availableToWrite() const { return capacity() - availableToRead(); }

    // Producer side. Returns how many floats were written (fewer when the ring is full).
    std::size_t write(const float* data, std::size_t count) {
        const std::size_t w = m_write.load(std::memory_order_relaxed);
        const std::size_t r = m_read.load(std::memory_order_acquire);
        count = std::min(count, capacity() - (w - r));
        const std::size_t at = w & m_mask;
        const std::size_t first = std::min(count, capacity() - at);
        std::memcpy(&m_data[at], data, first * sizeof(float));
        std::memcpy(&m_data[0], data + first, (count - first) * sizeof(float));
        m_write.store(w + count, std::memory_order_release);
        return count;
    }

    // Consumer side: copies out (add == false) or adds into `out` (add == true).
    std::size_t read(float* out, std::size_t count, bool add = false) {
        const std::size_t r = m_read.load(std::memory_order_relaxed);
        const std::size_t w = m_write.load(std::memory_order_acquire);
        count = std::min(count, w - r);
        const std::size_t at = r & m_mask;
        const std::size_t first = std::min(count, capacity() - at);
        if (add) {
            for (std::size_t i = 0; i < first; ++i) out[i] += m_data[at + i];
            for (std::size_t i = first; i < count; ++i) out[i] += m_data[i - first];
        } else {
            std::memcpy(out, &m_data[at], first * sizeof(float));
            std::memcpy(out + first, &m_data[0], (count - first) * sizeof(float));
        }
        m_read.store(r + count, std::memory_order_release);
        return count;
    }

    // Only while neither side is active.
    void reset() {
        m_read.store(0);
        m_write.store(0);
    }

private:
    std::vector<float> m_data;
    std::size_t m_mask = 0;
    std::atomic<std::size_t> m_read{0};
    std::atomic<std::size_t> m_write{0};
};

}  // namespace media
