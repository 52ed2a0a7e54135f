// The request side of a link: parsing a received frame, dispatching it to
// its handler, and the few requests the link answers itself.
#include "link/Connection.h"

#include "link/Frame.h"
#include "link/RequestBounds.h"
#include "platform/Logging.h"
#include "platform/ProductConstants.h"

#include <cstdlib>

namespace tesra {

void Connection::ProcessRequest(const std::string& text) {
    ArmWatchdog(Watch::Progress);
    try {
        DispatchRequest(text);
    } catch (const std::exception& error) {
        AnswerFailure(error.what());
    }
}

void Connection::AnswerFailure(const char* what) {
    LOG(error) << "Request failed: " << what;
    // A reply already begun cannot be followed by another: the link restarts.
    const auto handler = handler_.lock();
    if (handler && (handler->HasWritten() || handler->HasEnded())) {
        Restart();
        return;
    }
    handler_.reset();
    WriteStatusMessage(StatusCode::FileSystemError, "Request failed");
}

void Connection::DispatchRequest(const std::string& text) {
    auto document = std::make_shared<JsonDocument>();
    if (!document->Parse(text) || !document->IsObject()) {
        WriteStatusMessage(StatusCode::InvalidJson, "Could not parse request message");
        return;
    }
    if (!HandleDifferentVersions(*document)) {
        return;
    }
    std::string requestType;
    if (!document->GetString("requestType", requestType)) {
        WriteStatusMessage(StatusCode::MissingRequestField, "requestType");
        return;
    }
    if (requestType != "Heartbeat") {
        LOG(trace) << "Received JSON request message: \n" << text;
        if (settings_.activity) settings_.activity->RequestServed();
    }
    if (ServeLinkRequest(requestType, *document)) {
        return;
    }
    StartHandler(requestType, std::move(document));
}

bool Connection::HandleDifferentVersions(const JsonDocument& document) {
    std::string latest;
    if (!document.GetString("latestStorageVersion", latest) || latest == GetVersion()) {
        return true;
    }
    const ReleaseStep step =
        settings_.releases ? settings_.releases->OnAnnouncedRelease(latest) : ReleaseStep::Serve;
    if (step == ReleaseStep::AnswerUpdateInProgress) {
        WriteStatus(StatusCode::UpdateInProgress);
        return false;
    }
    if (step == ReleaseStep::EndProcess) {
        // The installer runs and replaces the program: end at once.
        std::_Exit(0);
    }
    return true;
}

bool Connection::ServeLinkRequest(const std::string& requestType, const JsonDocument& document) {
    if (requestType == "SignIn" || requestType == "SignOut") {
        if (feedback_) {
            requestType == "SignIn" ? feedback_->NotifySignIn() : feedback_->NotifySignOut();
        }
        // Normally the controller replaces this link at once; if it does not
        // (quiet period, nobody signed in), the link goes on serving.
        ReadRequestSize();
        return true;
    }
    if (requestType == "VisualOperation") {
        HandleVisualOperation(document);
        return true;
    }
    return false;
}

void Connection::HandleVisualOperation(const JsonDocument& document) {
    std::string message;
    std::string mode;
    std::string type;
    for (auto [name, value] : {std::pair<const char*, std::string*>{"message", &message},
                               {"mode", &mode},
                               {"type", &type}}) {
        if (!document.GetString(name, *value)) {
            WriteStatusMessage(StatusCode::MissingRequestField, name);
            return;
        }
    }
    const bool error = type == "error";
    bool shown = false;
    if (feedback_ && mode == "tray") {
        shown = error ? feedback_->NotifyTrayError(message) : feedback_->NotifyTrayInfo(message);
    } else if (feedback_ && mode == "dialog") {
        shown =
            error ? feedback_->NotifyDialogError(message) : feedback_->NotifyDialogInfo(message);
    }
    WriteStatus(shown ? StatusCode::OK : StatusCode::TooManyRequests);
}

void Connection::StartHandler(const std::string& requestType,
                              std::shared_ptr<JsonDocument> document) {
    if (HasTooManyItems(*document)) {
        WriteStatusMessage(StatusCode::TooManyRequests,
                           "At most " + std::to_string(kMaxItemsPerRequest) + " paths per request");
        return;
    }
    std::shared_ptr<IHandler> handler =
        settings_.handlers ? settings_.handlers->Create(requestType, channel_, document) : nullptr;
    if (!handler) {
        WriteStatusMessage(StatusCode::UnknownRequest, requestType);
        return;
    }
    if (!ScopeHandler(requestType, *document, *handler)) {
        return; // refused, and answered
    }
    // A handler belongs to the connection it started on: after a restart
    // its callbacks must not touch the connection that replaced it.
    std::weak_ptr<Connection> weak = weak_from_this();
    const unsigned long generation = generation_;
    handler->SetCompletionCallback([weak, generation] {
        auto self = weak.lock();
        if (self && self->generation_ == generation && !self->stopping_) self->ReadRequestSize();
    });
    handler->SetFailureCallback([weak, generation] {
        auto self = weak.lock();
        if (self && self->generation_ == generation) self->Restart();
    });
    handler_ = handler;
    handler->Start();
}

bool Connection::ScopeHandler(const std::string& requestType, const JsonDocument& document,
                              IHandler& handler) {
    std::optional<std::string> shareId;
    std::string id;
    if (document.GetString("sharedOperationId", id)) {
        shareId = id;
    }
    RequestScope scope = settings_.scopes
                             ? settings_.scopes->ScopeOf(requestType, shareId)
                             : RequestScope::Refused(StatusCode::NullConfig, "No storage");
    if (scope.refusal != StatusCode::OK) {
        WriteStatusMessage(scope.refusal, scope.description);
        return false;
    }
    handler.SetContext(std::move(scope.context));
    if (shareId) {
        handler.SetShareScope(scope.sharePath, scope.shareWritable);
    }
    return true;
}

void Connection::WriteStatus(StatusCode code) {
    JsonDocument reply(BuildStorageInfo());
    reply.AddMember("status", StatusCodeName(code));
    WriteResponseMessage(reply.Serialize());
}

void Connection::WriteStatusMessage(StatusCode code, const std::string& description) {
    LOG(error) << StatusCodeName(code) << ": " << description;
    JsonDocument reply(BuildStorageInfo());
    reply.AddMember("status", StatusCodeName(code));
    reply.AddMember("description", description);
    WriteResponseMessage(reply.Serialize());
}

} // namespace tesra
