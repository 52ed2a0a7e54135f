#pragma once

#include <algorithm>
#include <string>

namespace tesra {

// The JSON writer's output: characters appended to a string, which keeps its
// capacity, so a large text is not built in a buffer and copied out again.
// The string is grown ahead of the writer and cut to length by Finish.
class StringAppender {
public:
    using Ch = char;
    explicit StringAppender(std::string& out) : out_(out), used_(out.size()) {}
    void Reserve(size_t count) {
        if (out_.size() - used_ < count) out_.resize(std::max(out_.size() * 2, used_ + count));
    }
    void PutUnsafe(char c) { out_[used_++] = c; }
    void Put(char c) {
        Reserve(1);
        PutUnsafe(c);
    }
    void Flush() {}
    void Finish() { out_.resize(used_); }

private:
    std::string& out_;
    size_t used_;
};

// The writer reserves room before writing a run of characters unchecked
// (found by argument-dependent lookup).
inline void PutReserve(StringAppender& appender, size_t count) { appender.Reserve(count); }
inline void PutUnsafe(StringAppender& appender, char c) { appender.PutUnsafe(c); }

} // namespace tesra
