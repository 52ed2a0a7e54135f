#include "app/ViewContainer.h"

#include "app/Config.h"
#include "app/Credentials.h"
#include "app/LocalPaths.h"
#include "platform/ProductConstants.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QScreen>
#include <QStyleHints>
#include <QVariant>
#include <QtWebEngine/qtwebengineglobal.h>

#include <cstdlib>
#include <mutex>

namespace tesra {

namespace {

constexpr int kWindowWidth = 550;
constexpr int kWindowHeight = 498;

// Half the difference, rounded to the nearest integer with halves up.
int CentredOffset(int available, int size) {
    const int difference = available - size;
    return difference >= 0 ? (difference + 1) / 2 : -((-difference) / 2);
}

QObject* Child(QQmlApplicationEngine& engine, const char* name) {
    if (engine.rootObjects().isEmpty()) return nullptr;
    return engine.rootObjects().first()->findChild<QObject*>(name);
}

} // namespace

ViewContainer::ViewContainer() = default;
ViewContainer::~ViewContainer() = default;

void ViewContainer::SetCredentialsCallback(std::function<void()> callback) {
    onCredentials_ = std::move(callback);
}

void ViewContainer::SetFolderCallback(std::function<void(const std::string&)> callback) {
    onFolder_ = std::move(callback);
}

void ViewContainer::ReleaseWindow() { engine_.reset(); }

void ViewContainer::ShowSignIn() { ShowPage("qrc:/gui/SignIn.html"); }

void ViewContainer::ShowChangeDirectory() {
    ShowPage("qrc:/gui/ChangeDirectory.html");
    if (Config::GetDirectoryToSync().empty()) {
        Config::SetDirectoryToSync(GetDefaultStorageFolder());
    }
    if (QObject* bridge = Child(*engine_, "brumetQmlController")) {
        bridge->setProperty("folder", QString::fromStdString(Config::GetDirectoryToSync()));
    }
}

void ViewContainer::ShowThatsAll() { ShowPage("qrc:/gui/ThatsAll.html"); }

void ViewContainer::ShowPage(const QString& url) {
    releaseWanted_ = false;
    if (!engine_) {
        CreateEngine();
    }
    engine_->rootContext()->setContextProperty("myVisibility", true);
    if (QObject* view = Child(*engine_, "webView")) {
        view->setProperty("url", url);
    }
}

// A hidden window costs as much as a shown one (the web engine keeps its
// processes), and it is shown rarely: at sign-in and on "Change Folder...".
// Its engine goes once the call that hid it (often from the page itself) has
// returned, unless a page is shown again before then.
void ViewContainer::HideWindow() {
    if (!engine_) return;
    engine_->rootContext()->setContextProperty("myVisibility", QVariant());
    releaseWanted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (releaseWanted_) ReleaseWindow();
        },
        Qt::QueuedConnection);
}

void ViewContainer::CreateEngine() {
    // The web engine's shared drawing context loads the system's graphics
    // driver (tens of megabytes with a software renderer): only once a
    // window is first needed, not for a tray icon that may never show one.
    static std::once_flag webEngineStarted;
    std::call_once(webEngineStarted, [] { QtWebEngine::initialize(); });
    engine_ = std::make_unique<QQmlApplicationEngine>();
    engine_->rootContext()->setContextProperty("mainController", this);
    engine_->rootContext()->setContextProperty("myVisibility", QVariant());
    SetGeometry();
    engine_->load(QUrl("qrc:/gui/HtmlViewContainer.qml"));
    if (engine_->rootObjects().isEmpty()) {
        QMessageBox box(QMessageBox::Critical, QString::fromStdString(GetProductName()),
                        "Failed to load GUI", QMessageBox::Ok);
        box.exec();
        std::exit(0);
    }
}

void ViewContainer::SetGeometry() {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QRect window(area.x() + CentredOffset(area.width(), kWindowWidth),
                 area.y() + CentredOffset(area.height(), kWindowHeight), kWindowWidth,
                 kWindowHeight);
    if (QGuiApplication::styleHints()->showIsFullScreen()) {
        window = area;
    }
    QQmlContext* context = engine_->rootContext();
    context->setContextProperty("initialX", window.x());
    context->setContextProperty("initialY", window.y());
    context->setContextProperty("initialWidth", window.width());
    context->setContextProperty("initialHeight", window.height());
}

void ViewContainer::CloseWindow() { HideWindow(); }

void ViewContainer::MinimizeWindow() { HideWindow(); }

void ViewContainer::PassFolderToCpp(QString qtUserDirectory) {
    if (onFolder_) onFolder_(qtUserDirectory.toStdString());
}

void ViewContainer::PassCredentials(QString qtUserEmail, QString qtUserPassword) {
    const std::string password = qtUserPassword.toStdString();
    Config::SetEmail(qtUserEmail.toStdString());
    Config::SetPasswordHash(PasswordDigest(password));
    Config::SetFileEncryptionKey(FileKeyFromPassword(password));
    if (onCredentials_) onCredentials_();
}

} // namespace tesra
