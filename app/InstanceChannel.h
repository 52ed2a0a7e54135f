#pragma once

#include <QLocalServer>
#include <QObject>

#include <functional>
#include <memory>
#include <string>

namespace tesra {

// The running tray program's door for a second start of it: a local socket
// in the user's runtime folder that only the same user can open. A second
// start knocks instead of showing an error, and the running program brings
// its state forward.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    // The running program listens at `path`; `onKnock` runs on the main
    // thread for every knock. False when it cannot listen.
    bool Listen(const std::string& path, std::function<void()> onKnock);

    // A second start: true when the running program heard the knock.
    static bool Knock(const std::string& path);

    // Where the channel of this user's program is.
    static std::string PathFor(const std::string& runtimeFolder);

private:
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> onKnock_;
};

} // namespace tesra
