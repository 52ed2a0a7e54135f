#pragma once

#include "link/Connection.h"
#include "link/FeedbackManager.h"
#include "link/LinkSettings.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tesra {

// The four relay links, started and stopped together by the controller.
class LinkSet {
public:
    static constexpr int kLinkCount = 4;

    void SetFeedbackManager(std::shared_ptr<FeedbackManager> feedback);
    // What every link started from now on is made with.
    void SetSettings(LinkSettings settings);
    // Warns when the storage folder is missing, then starts the links.
    void Start();
    // Stops every link, waits for their threads and releases them.
    void Stop();
    size_t Size() const;
    // Requests being served through these shares end at once: their
    // shares were revoked. From any thread.
    void EndRequestsThrough(const std::vector<std::string>& shareIds);

private:
    std::vector<std::shared_ptr<Connection>> Running() const;

    mutable std::mutex linksLock_;
    std::vector<std::shared_ptr<Connection>> links_;
    std::shared_ptr<FeedbackManager> feedback_;
    LinkSettings settings_;
};

} // namespace tesra
