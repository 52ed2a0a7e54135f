/*
 * Carries one short message over a local socket from a second start to the running program: Knock
 * connects and writes, and the server set up by Listen reads it and calls the stored callback.
 * Both sides must be given the same path.
 */
#include "app/InstanceChannel.h"

#include <QLocalSocket>

namespace tesra {

namespace {

constexpr int kWaitMilliseconds = 1000;
const char kKnock[] = "show\n";

} // namespace

bool InstanceChannel::Listen(const std::string& path, std::function<void()> onKnock) {
    onKnock_ = std::move(onKnock);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a program that was killed; this one holds the lock.
    QLocalServer::removeServer(QString::fromStdString(path));
    if (!server_->listen(QString::fromStdString(path))) return false;
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting clients, so the queue is drained until it gives
        // null.
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().startsWith("show") && onKnock_) onKnock_();
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

bool InstanceChannel::Knock(const std::string& path) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(kWaitMilliseconds)) return false;
    socket.write(kKnock);
    // True means the bytes were written, not that the callback has run. With the wait above, this
    // can block for about two seconds.
    return socket.waitForBytesWritten(kWaitMilliseconds);
}

std::string InstanceChannel::PathFor(const std::string& runtimeFolder) {
    return runtimeFolder + "/brumet-tray.socket";
}

} // namespace tesra
