#pragma once

#include <string>

namespace tesra {

// What a link does with a request that announces a release other than its
// own, as the program's update rule decides (at once: the rule never holds
// the link up).
enum class ReleaseStep {
    Serve,                  // serve the request as usual
    AnswerUpdateInProgress, // answer UpdateInProgress in place of serving it
};

class IReleasePolicy {
public:
    virtual ~IReleasePolicy() = default;
    virtual ReleaseStep OnAnnouncedRelease(const std::string& release) = 0;
};

} // namespace tesra
