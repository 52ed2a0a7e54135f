/*
 * Signs in to the service with the credentials from Config and keeps the resulting token and
 * failure details in one session for the whole process. An atomic flag admits a single sign-in at
 * a time, while a mutex guards the session's fields and is not held during the network request, so
 * readers need not wait for it.
 */
#include "app/AccountSession.h"

#include "api/RequestAuth.h"
#include "app/Config.h"
#include "platform/Logging.h"

#include <atomic>
#include <mutex>

namespace tesra {

namespace {

struct Session {
    std::mutex lock;
    std::string token;
    bool signedIn = false;
    ServiceTrouble trouble = ServiceTrouble::None;
    std::string troubleDetail;
};

// Created on first use, which the language makes safe when several threads arrive together.
Session& TheSession() {
    static Session session;
    return session;
}

std::atomic_flag gSignInBusy = ATOMIC_FLAG_INIT;

void RememberOutcome(StatusCode status, const RequestAuth& request) {
    Session& session = TheSession();
    std::lock_guard<std::mutex> guard(session.lock);
    session.trouble = request.Trouble();
    session.troubleDetail = request.TroubleDetail();
    // Gives a failure that the request could not classify a value of its own, so None never stands
    // for a failed sign-in.
    if (status != StatusCode::OK && session.trouble == ServiceTrouble::None) {
        session.trouble = ServiceTrouble::Other;
    }
    if (status == StatusCode::OK) {
        session.token = request.GetToken();
    } else {
        session.signedIn = false;
    }
}

} // namespace

StatusCode AccountSession::SignIn() {
    // The loser returns without clearing the flag, which belongs to the sign-in still running.
    if (gSignInBusy.test_and_set()) {
        return StatusCode::OperationAlreadyInProgress;
    }
    RequestAuth request;
    request.SetEmail(Config::GetEmail());
    request.SetPasswordHash(Config::GetPasswordHash());
    const StatusCode status = request.Run();
    RememberOutcome(status, request);
    if (status == StatusCode::OK) {
        Config::Save();
        Session& session = TheSession();
        std::lock_guard<std::mutex> guard(session.lock);
        session.signedIn = true;
    } else {
        LOG(error) << StatusCodeName(status);
    }
    gSignInBusy.clear();
    return status;
}

bool AccountSession::IsSignedIn() {
    Session& session = TheSession();
    std::lock_guard<std::mutex> guard(session.lock);
    // Both are needed: if Forget() runs between storing the token and setting signedIn, the flag
    // ends up true with an empty token, and this still says no.
    return session.signedIn && !session.token.empty();
}

std::string AccountSession::Token() {
    Session& session = TheSession();
    std::lock_guard<std::mutex> guard(session.lock);
    return session.token;
}

void AccountSession::Forget() {
    Session& session = TheSession();
    std::lock_guard<std::mutex> guard(session.lock);
    session.token.clear();
    session.signedIn = false;
}

ServiceTrouble AccountSession::SignInTrouble() {
    Session& session = TheSession();
    std::lock_guard<std::mutex> guard(session.lock);
    return session.trouble;
}

std::string AccountSession::SignInTroubleDetail() {
    Session& session = TheSession();
    std::lock_guard<std::mutex> guard(session.lock);
    return session.troubleDetail;
}

} // namespace tesra
