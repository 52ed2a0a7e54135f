#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace tesra {

// The JSON writer's output: characters appended to a string, which keeps its
// capacity, so a large text is not built in a buffer and copied out again.
// The string is grown ahead of the writer and cut to length by Finish.
class StringAppender {
public:
    using Ch = char;
    explicit StringAppender(std::string& out) : out_(out), used_(out.size()) {}
    // Room the string already has (reserved by the caller) is taken whole
    // at its first growth.
    void Reserve(size_t count) {
        if (out_.size() - used_ < count) {
            out_.resize(std::max({out_.capacity(), out_.size() * 2, used_ + count}));
        }
    }
    void PutUnsafe(char c) { out_[used_++] = c; }
    // A run of characters; room for it was reserved.
    void AppendUnsafe(const char* data, size_t count) {
        if (count == 0) return; // an empty view may have no data at all
        std::memcpy(&out_[used_], data, count);
        used_ += count;
    }
    void Put(char c) {
        Reserve(1);
        PutUnsafe(c);
    }
    void Flush() {}
    void Finish() { out_.resize(used_); }
    size_t Used() const { return used_; }
    // What was written, from the string's start; writing then starts over
    // there, in the room already made. Valid until the next write.
    std::string_view Drain() {
        const std::string_view written(out_.data(), used_);
        used_ = 0;
        return written;
    }

private:
    std::string& out_;
    size_t used_;
};

// The writer reserves room before writing a run of characters unchecked
// (found by argument-dependent lookup).
inline void PutReserve(StringAppender& appender, size_t count) { appender.Reserve(count); }
inline void PutUnsafe(StringAppender& appender, char c) { appender.PutUnsafe(c); }

} // namespace tesra
