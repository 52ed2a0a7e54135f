#pragma once

#include "link/IHandler.h"
#include "link/RequestBudget.h"
#include "link/RequestPermissions.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tesra {

using HandlerFactory =
    std::function<std::shared_ptr<IHandler>(FrameChannelPtr, std::shared_ptr<JsonDocument>)>;

// One request type: who may send it, the budget it draws on and what
// serves it (no factory for the types the link serves itself).
struct RequestType {
    std::string name;
    Senders senders = Senders::Owner;
    Budget budget = Budget::LinkTime;
    HandlerFactory factory;
};

// Every request type the links serve, each declared once: the link's own
// ("SignIn", "SignOut", "VisualOperation", there from the start) and the
// program's, registered before the links start. After that it is only
// read, from every link at once. Adding a request type is its handler and
// one line:
//     catalogue.Register<HandlerCreateShare>("CreateShare", Senders::AnyShare,
//                                            Budget::ShareChain);
class RequestCatalogue {
public:
    RequestCatalogue();

    // Serves `name` (exact, case-sensitive) with what `factory` makes; a
    // type registered again gets the newer row.
    void Register(const std::string& name, Senders senders, Budget budget, HandlerFactory factory);

    template <typename Handler>
    void Register(const std::string& name, Senders senders, Budget budget) {
        Register(name, senders, budget,
                 [](FrameChannelPtr channel, std::shared_ptr<JsonDocument> document) {
                     return std::make_shared<Handler>(std::move(channel), std::move(document));
                 });
    }

    // The row of a type, or null for a type nobody serves.
    const RequestType* Find(const std::string& name) const;
    // Whether the link answers the type itself.
    bool IsLinkRequest(const std::string& name) const;
    // Every row, in the order of their names.
    std::vector<RequestType> Types() const;

    // The handler serving a request type, or null for a type no handler
    // serves.
    std::shared_ptr<IHandler> Create(const std::string& name, FrameChannelPtr channel,
                                     std::shared_ptr<JsonDocument> document) const;

private:
    std::map<std::string, RequestType> types_;
};

} // namespace tesra
