/*
 * Keeps one row per request type in a map by name, and makes handlers from it. The constructor
 * enters the link's own types with a null factory, and that null is what IsLinkRequest and Create
 * go by.
 */
#include "link/RequestCatalogue.h"

namespace tesra {

RequestCatalogue::RequestCatalogue() {
    // What the link answers itself acts on the program and its user, not on
    // files: the owner's alone.
    for (const char* name : {"SignIn", "SignOut"}) {
        types_[name] = RequestType{name, Senders::Owner, Budget::LinkTime, nullptr};
    }
    types_["VisualOperation"] =
        RequestType{"VisualOperation", Senders::Owner, Budget::ShownTexts, nullptr};
}

void RequestCatalogue::Register(const std::string& name, Senders senders, Budget budget,
                                HandlerFactory factory) {
    // Replaces the whole row, so a null factory here would turn the type into one the link answers
    // itself.
    types_[name] = RequestType{name, senders, budget, std::move(factory)};
}

const RequestType* RequestCatalogue::Find(const std::string& name) const {
    const auto it = types_.find(name);
    // Points into the map: adding other names leaves it valid, but registering this name again
    // changes the row behind it.
    return it == types_.end() ? nullptr : &it->second;
}

bool RequestCatalogue::IsLinkRequest(const std::string& name) const {
    const RequestType* type = Find(name);
    return type != nullptr && !type->factory;
}

std::vector<RequestType> RequestCatalogue::Types() const {
    std::vector<RequestType> rows;
    rows.reserve(types_.size());
    for (const auto& [name, type] : types_)
        rows.push_back(type);
    return rows;
}

std::shared_ptr<IHandler> RequestCatalogue::Create(const std::string& name, FrameChannelPtr channel,
                                                   std::shared_ptr<JsonDocument> document) const {
    const RequestType* type = Find(name);
    // Unknown types and the link's own both end here; IsLinkRequest tells them apart.
    if (type == nullptr || !type->factory) return nullptr;
    return type->factory(std::move(channel), std::move(document));
}

} // namespace tesra
