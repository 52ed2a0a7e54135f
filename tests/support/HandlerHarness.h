#pragma once

#include "app/Composition.h"
#include "app/StorageContextFromConfig.h"
#include "files/StoragePath.h"
#include "link/IHandler.h"
#include "tests/support/MemoryLink.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace tesra::test {

// How a handler ended.
enum class HandlerEnd { Completed, Failed, Neither };

// Runs one handler on the program's end of a link in memory, the way a link
// would: on the I/O thread, with the root and both callbacks set.
class HandlerHarness {
public:
    explicit HandlerHarness(LinkFaults faults = {}) : link(faults) {}

    // Starts the handler for `requestJson` (dispatched by its requestType).
    std::shared_ptr<IHandler> Start(const std::string& requestJson, const std::string& root) {
        auto document = std::make_shared<JsonDocument>();
        EXPECT_TRUE(document->Parse(requestJson)) << requestJson;
        auto handler = ProgramRequestTypes()->Create(document->GetString("requestType"),
                                                     link.ProgramSide(), document);
        EXPECT_NE(handler, nullptr) << requestJson;
        if (!handler) return handler;
        StartHandler(handler, root);
        return handler;
    }

    // The configured storage's context; a root outside it is a storage
    // folder of its own, with its working folder in it.
    static StorageContext ContextFor(const std::string& root) {
        StorageContext context = StorageContextFromConfig(NormalizePath(root));
        if (!context.storageFolder.empty() && !IsInside(root, context.storageFolder)) {
            context.storageFolder = root;
            context.workFolder = root + "/.brumet";
            context.temporaryFolder = context.workFolder + "/tmp";
            context.thumbnailsFolder = context.temporaryFolder + "/thumbnails";
        }
        return context;
    }

    void StartHandler(const std::shared_ptr<IHandler>& handler, const std::string& root) {
        handler->SetContext(ContextFor(root));
        auto ended = std::make_shared<std::promise<HandlerEnd>>();
        end_ = ended->get_future();
        handler->SetCompletionCallback([ended] { ended->set_value(HandlerEnd::Completed); });
        handler->SetFailureCallback([ended] { ended->set_value(HandlerEnd::Failed); });
        boost::asio::post(link.Io(), [handler] { handler->Start(); });
    }

    // One reply frame's payload (empty when none came).
    std::string Reply() {
        std::string payload;
        link.ReadFrame(payload);
        return payload;
    }

    HandlerEnd WaitForEnd(std::chrono::seconds deadline = std::chrono::seconds(10)) {
        if (end_.wait_for(deadline) != std::future_status::ready) return HandlerEnd::Neither;
        return end_.get();
    }

    MemoryLink link;

private:
    std::future<HandlerEnd> end_;
};

} // namespace tesra::test
