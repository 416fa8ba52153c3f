#pragma once
// A subscriber of the global post office that keeps the letters of its list, in order.

#include <cstdint>
#include <vector>

#include "runtime/post_office.h"

namespace testing_support {

class LetterRecorder {
public:
    // ids: zero-terminated, held by reference.
    explicit LetterRecorder(const uint32_t* ids) { subscriber_.Start(ids); }
    // The ids received since the last call.
    std::vector<uint32_t> Drain() {
        std::vector<uint32_t> ids;
        letter_s* letter = nullptr;
        while (subscriber_.Receive(&letter)) {
            ids.push_back(letter->id);
            subscriber_.Release(letter);
        }
        return ids;
    }

private:
    subscriber subscriber_{&g_PostOffice, nullptr, 0, nullptr};
};

}  // namespace testing_support
