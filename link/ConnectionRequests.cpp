// The request side of a link: parsing a received frame, dispatching it to
// its handler, and the few requests the link answers itself.
#include "link/Connection.h"

#include "api/Updater.h"
#include "app/Config.h"
#include "platform/Logging.h"
#include "platform/ProductConstants.h"
#include "app/StorageContextFromConfig.h"
#include "files/ShareStore.h"
#include "files/StoragePath.h"
#include "link/Frame.h"
#include "link/HandlerTable.h"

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
    const StatusCode status = Updater::CheckAndInstallUpdate(latest);
    if (status == StatusCode::UpdateInProgress) {
        WriteStatus(StatusCode::UpdateInProgress);
        return false;
    }
    if (status == StatusCode::ApplicationRestartNecessary) {
        // The installer runs and replaces the program: end at once.
        std::_Exit(0);
    }
    if (status == StatusCode::OK) {
        // The service knows no other release after all: serve the request.
        LOG(trace) << "Update OK!";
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
    std::shared_ptr<IHandler> handler = CreateHandler(requestType, stream_, document);
    if (!handler) {
        WriteStatusMessage(StatusCode::UnknownRequest, requestType);
        return;
    }
    std::string root;
    if (!RequestRoot(requestType, *document, *handler, root)) {
        return; // refused, and answered
    }
    handler->SetContext(StorageContextFromConfig(root, document->GetString("sharedOperationId")));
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

bool Connection::RequestRoot(const std::string& requestType, const JsonDocument& document,
                             IHandler& handler, std::string& root) {
    const std::string storage = Config::GetDirectoryToSync();
    root = storage;
    std::string shareId;
    if (!document.GetString("sharedOperationId", shareId)) {
        return true;
    }
    Share share;
    const StatusCode status = ShareStore::SelectOne(shareId, share);
    if (status != StatusCode::OK) {
        WriteStatusMessage(status, "Share not found");
        return false;
    }
    if (!share.IsWritable() && IsModifyingRequest(requestType)) {
        WriteStatusMessage(StatusCode::ReadOnly,
                           "Cannot modify read-only shared files or directories");
        return false;
    }
    root = JoinPath(storage, share.GetPath());
    handler.SetShareScope(share.GetPath(), share.IsWritable());
    // The shared object is itself held to the storage folder: a link put in
    // its place that leads outside must not become the request's root.
    std::string resolved;
    if (ResolvePath(storage, root, resolved) == StatusCode::OutsideAllowedDirectory) {
        WriteStatusMessage(StatusCode::OutsideAllowedDirectory, "Share not found");
        return false;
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
