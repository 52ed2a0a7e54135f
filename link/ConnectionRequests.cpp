// The request side of a link: parsing a received frame, dispatching it to
// its handler, and the few requests the link answers itself.
#include "link/Connection.h"

#include "link/ActivityJournal.h"
#include "link/Frame.h"
#include "link/JournalReading.h"
#include "link/RequestBounds.h"
#include "link/RequestEnvelope.h"
#include "link/RequestPermissions.h"
#include "platform/Logging.h"
#include "platform/ProductConstants.h"
#include "platform/TextBounds.h"

namespace tesra {

namespace {

// What the log keeps of a text a client sent.
constexpr size_t kLoggedRequestBytes = 1024;
// What the user is shown of a message from the relay: one line of this
// many characters at most.
constexpr size_t kShownCharacters = 500;

} // namespace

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
    std::optional<std::string> shareId;
    std::string requestType;
    if (!ReadEnvelope(text, *document, shareId, requestType)) return;
    RequestScope scope;
    if (!AdmitRequest(requestType, *document, shareId, scope)) return;
    if (Catalogue().IsLinkRequest(requestType)) {
        ServeLinkRequest(requestType, *document);
        return;
    }
    StartHandler(requestType, std::move(document), std::move(scope), shareId.has_value());
}

bool Connection::ReadEnvelope(const std::string& text, JsonDocument& document,
                              std::optional<std::string>& shareId, std::string& requestType) {
    if (!ParseRequest(text, document)) return false;
    if (!ReadSharedOperationId(document, shareId)) {
        WriteStatusMessage(StatusCode::InvalidShareId, "Invalid sharedOperationId");
        return false;
    }
    // What a visitor says of releases is not the relay's word: only the
    // owner's requests start an update check.
    if (!shareId && !HandleDifferentVersions(document)) return false;
    if (!document.GetString("requestType", requestType)) {
        WriteStatusMessage(StatusCode::MissingRequestField, "requestType");
        return false;
    }
    if (requestType != "Heartbeat") {
        LOG(trace) << "Received JSON request message: \n" << Excerpt(text, kLoggedRequestBytes);
        if (settings_.activity) settings_.activity->RequestServed();
        BeginJournalEntry(requestType, document, shareId);
    }
    return true;
}

void Connection::BeginJournalEntry(const std::string& requestType, const JsonDocument& document,
                                   const std::optional<std::string>& shareId) {
    requestShareId_ = shareId.value_or("");
    if (!settings_.journal) return;
    RequestRecord record;
    record.requestType = requestType;
    record.shareId = requestShareId_;
    record.paths = RequestPathsOf(document);
    entry_ = settings_.journal->Begin(std::move(record));
}

bool Connection::AdmitRequest(const std::string& requestType, const JsonDocument& document,
                              const std::optional<std::string>& shareId, RequestScope& scope) {
    const RequestType* type = Catalogue().Find(requestType);
    if (type == nullptr) {
        WriteStatusMessage(StatusCode::UnknownRequest, requestType);
        return false;
    }
    if (HasTooManyItems(document)) {
        WriteStatusMessage(StatusCode::TooManyRequests,
                           "At most " + std::to_string(kMaxItemsPerRequest) + " paths per request");
        return false;
    }
    // The owner's link requests need no storage; everything else learns
    // where it acts, and a visitor's share decides what it may send.
    Sender sender = Sender::Owner;
    if (shareId || type->factory) {
        scope = ScopeOf(shareId);
        if (scope.refusal != StatusCode::OK) {
            WriteStatusMessage(scope.refusal, scope.description);
            return false;
        }
        if (shareId) sender = scope.shareWritable ? Sender::WritableShare : Sender::ReadOnlyShare;
        if (shareId && entry_) entry_->SetSharePath(scope.sharePath);
    }
    if (const auto refusal = RefusalOf(type->senders, sender)) {
        WriteStatusMessage(refusal->status, refusal->description);
        return false;
    }
    return TakeSeat(sender != Sender::Owner);
}

bool Connection::TakeSeat(bool visitor) {
    if (!settings_.occupancy) return true;
    seat_ = settings_.occupancy->Take(visitor);
    if (seat_.IsHeld()) {
        if (settings_.activity) settings_.activity->RequestBegan();
        return true;
    }
    // Answered at once: the link goes straight back to whoever needs it.
    WriteStatusMessage(StatusCode::TooManyRequests, "The last free link is kept for the owner");
    return false;
}

bool Connection::ParseRequest(const std::string& text, JsonDocument& document) {
    if (!document.Parse(text) || !document.IsObject()) {
        WriteStatusMessage(StatusCode::InvalidJson, document.TooLarge()
                                                        ? "Request too large to read"
                                                        : "Could not parse request message");
        return false;
    }
    if (document.HasRepeatedMember()) {
        WriteStatusMessage(StatusCode::InvalidJson, "A member is named twice");
        return false;
    }
    return true;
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
    return true;
}

const RequestCatalogue& Connection::Catalogue() const {
    // Links made without the program's types still answer their own.
    static const RequestCatalogue linkTypesOnly;
    return settings_.handlers ? *settings_.handlers : linkTypesOnly;
}

RequestScope Connection::ScopeOf(const std::optional<std::string>& shareId) const {
    return settings_.scopes ? settings_.scopes->ScopeOf(shareId)
                            : RequestScope::Refused(StatusCode::NullConfig, "No storage");
}

void Connection::ServeLinkRequest(const std::string& requestType, const JsonDocument& document) {
    if (requestType == "VisualOperation") {
        HandleVisualOperation(document);
        return;
    }
    if (feedback_) {
        requestType == "SignIn" ? feedback_->NotifySignIn() : feedback_->NotifySignOut();
    }
    // Normally the controller replaces this link at once; if it does not
    // (quiet period, nobody signed in), the link goes on serving.
    ReadRequestSize();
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
    // The user sees one line of bounded length: nobody lays out lines of
    // their own in the program's name.
    message = ShownText(message, kShownCharacters);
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
                              std::shared_ptr<JsonDocument> document, RequestScope scope,
                              bool throughAShare) {
    std::shared_ptr<IHandler> handler = Catalogue().Create(requestType, channel_, document);
    handler->SetContext(std::move(scope.context));
    if (throughAShare) {
        handler->SetShareScope(scope.sharePath, scope.shareWritable);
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
    handler->SetJournalEntry(entry_);
    channel_->CountFor(entry_);
    handler_ = handler;
    handler->Start();
}

void Connection::WriteStatus(StatusCode code) {
    if (entry_) entry_->SetStatus(StatusCodeName(code));
    JsonDocument reply(BuildStorageInfo());
    reply.AddMember("status", StatusCodeName(code));
    WriteResponseMessage(reply.Serialize());
}

void Connection::WriteStatusMessage(StatusCode code, const std::string& description) {
    LOG(error) << StatusCodeName(code) << ": " << Excerpt(description, kLoggedRequestBytes);
    if (entry_) entry_->SetStatus(StatusCodeName(code));
    JsonDocument reply(BuildStorageInfo());
    reply.AddMember("status", StatusCodeName(code));
    reply.AddMember("description", description);
    WriteResponseMessage(reply.Serialize());
}

} // namespace tesra
