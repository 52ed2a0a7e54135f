#include "app/ViewContainer.h"

#include "app/Config.h"
#include "app/Credentials.h"
#include "app/LocalPaths.h"
#include "files/FolderOperations.h"
#include "platform/HelperPath.h"
#include "platform/Logging.h"
#include "platform/ProductConstants.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <QProcess>
#include <iostream>

#include <cstdlib>

namespace tesra {

namespace {

constexpr const char* kWindowProgram = "brumet-window";
// The window process's exit code when it could not make the window.
constexpr int kWindowFailed = 3;
// How long a window told to end has before it is killed, when the program
// itself ends.
constexpr int kWindowEndMs = 3000;

// The toolkit's switch for its OpenGL integration on X11.
constexpr const char* kGlIntegration = "QT_XCB_GL_INTEGRATION";
// Whether this program turned it off (and the window process must not
// inherit that).
bool trayTurnedGlOff = false;

// Without its window the program cannot be used: said with the window
// program's name and where it was looked for, and an error exit.
void ReportUnusableWindow() {
    const std::string text = "Failed to load GUI: the window program " +
                             std::string(kWindowProgram) + " could not be started (" +
                             HelperProgramPath(kWindowProgram) + ")";
    LOG(error) << text;
    std::cerr << text << std::endl;
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(GetProductName()),
                    QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
    std::exit(1);
}

} // namespace

void ViewContainer::KeepTrayOffGraphicsDriver() {
    if (qEnvironmentVariableIsSet(kGlIntegration)) return;
    trayTurnedGlOff = qputenv(kGlIntegration, "none");
}

ViewContainer::ViewContainer() = default;

ViewContainer::~ViewContainer() { ReleaseWindow(); }

void ViewContainer::SetCredentialsCallback(std::function<void()> callback) {
    onCredentials_ = std::move(callback);
}

void ViewContainer::SetFolderCallback(std::function<void(const std::string&)> callback) {
    onFolder_ = std::move(callback);
}

void ViewContainer::ShowSignIn() { Show({WindowPage::SignIn, {}}); }

void ViewContainer::ShowSigningIn(bool working) {
    // Only to a window that shows its page: none is made for it.
    if (window_) Show({WindowPage::SignIn, {}, working});
}

void ViewContainer::ShowChangeDirectory() {
    if (Config::GetDirectoryToSync().empty()) {
        // Proposed as a folder that is there, to open the picker at.
        Config::SetDirectoryToSync(GetDefaultStorageFolder());
        EnsurePrivateFolder(Config::GetDirectoryToSync());
    }
    Show({WindowPage::ChangeFolder, QString::fromStdString(Config::GetDirectoryToSync())});
}

void ViewContainer::ShowThatsAll() { Show({WindowPage::ThatsAll, {}}); }

void ViewContainer::Show(const WindowCommand& command) {
    if (!window_ && !StartWindow()) {
        ReportUnusableWindow();
        return;
    }
    window_->write(CommandLine(command));
}

bool ViewContainer::StartWindow() {
    auto* process = new QProcess(this); // owned by this object
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (trayTurnedGlOff) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(kGlIntegration);
        process->setProcessEnvironment(environment);
    }
    connect(process, &QProcess::readyReadStandardOutput, this, &ViewContainer::OnWindowOutput);
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, process](int exitCode, QProcess::ExitStatus) {
                OnWindowFinished(process, exitCode);
            });
    process->start(QString::fromStdString(HelperProgramPath(kWindowProgram)),
                   {QCoreApplication::applicationName()});
    if (!process->waitForStarted()) {
        LOG(error) << "The window could not be started: " << process->errorString().toStdString();
        process->deleteLater();
        return false;
    }
    window_ = process;
    lines_ = LineReader();
    return true;
}

void ViewContainer::OnWindowOutput() {
    if (!window_) return;
    for (const QByteArray& line : lines_.Add(window_->readAllStandardOutput())) {
        OnEvent(ParseEvent(line));
    }
}

void ViewContainer::OnEvent(const WindowEvent& event) {
    switch (event.kind) {
    case WindowEvent::Kind::Credentials: {
        const std::string password = event.password.toStdString();
        Config::SetEmail(event.email.toStdString());
        Config::SetPasswordHash(PasswordDigest(password));
        Config::SetFileEncryptionKey(FileKeyFromPassword(password));
        if (onCredentials_) onCredentials_();
        break;
    }
    case WindowEvent::Kind::Folder:
        if (onFolder_) onFolder_(event.folder.toStdString());
        break;
    case WindowEvent::Kind::Closed: HideWindow(); break;
    case WindowEvent::Kind::Unknown: break;
    }
}

void ViewContainer::OnWindowFinished(QProcess* process, int exitCode) {
    if (process == window_) {
        window_ = nullptr;
        if (exitCode == kWindowFailed) ReportUnusableWindow();
    }
    process->deleteLater();
}

// A hidden window costs as much as a shown one (the web engine keeps its
// processes), and it is shown rarely: at sign-in and on "Change Folder...".
// Its process ends once its input closes; the next page starts a new one.
void ViewContainer::HideWindow() {
    if (!window_) return;
    disconnect(window_, &QProcess::readyReadStandardOutput, this, &ViewContainer::OnWindowOutput);
    window_->closeWriteChannel();
    window_ = nullptr;
}

void ViewContainer::ReleaseWindow() {
    HideWindow();
    for (QProcess* process : findChildren<QProcess*>()) {
        disconnect(process, nullptr, this, nullptr);
        if (!process->waitForFinished(kWindowEndMs)) {
            process->kill();
            process->waitForFinished(kWindowEndMs);
        }
    }
}

} // namespace tesra
