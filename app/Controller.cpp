#include "app/Controller.h"

#include "api/RequestUnlinkStorage.h"
#include "app/CommandLine.h"
#include "app/Composition.h"
#include "app/Config.h"
#include "app/ConfigFile.h"
#include "app/Credentials.h"
#include "app/LocalPaths.h"
#include "app/LogSetup.h"
#include "app/StorageFolderRule.h"
#include "files/FolderOperations.h"
#include "link/JsonDocument.h"
#include "platform/Logging.h"
#include "platform/MemoryTuning.h"
#include "platform/ProductConstants.h"
#include "platform/SingleInstance.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Net/NetSSL.h>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>

#include <iostream>

namespace tesra {

namespace {

const char* const kInstanceName = "698ED23C-B48C-45A8-810A-08AA46E30703";

// The configuration as it is logged: without the two credentials.
std::string ConfigurationForTheLog() {
    JsonDocument document;
    document.Parse(Config::ToJson());
    document.RemoveMember("passwordHash");
    document.RemoveMember("fileEncryptionKey");
    return document.Serialize();
}

void InitializeLibraries() {
    Poco::Net::initializeSSL();
    Poco::Data::SQLite::Connector::registerConnector();
}

} // namespace

Controller::Controller() = default;

Controller::~Controller() { Stop(); }

void RegisterFeedback(IController& controller) {
    FeedbackManager& feedback = *controller.GetFeedback();
    IController* target = &controller;
    feedback.SetOnDialogInfo(
        [target](const std::string& m) { emit target->SignalDisplayInfoDialog(m); });
    feedback.SetOnDialogError(
        [target](const std::string& m) { emit target->SignalDisplayErrorDialog(m); });
    feedback.SetOnTrayInfo(
        [target](const std::string& m) { emit target->SignalDisplayTrayInfo(m); });
    feedback.SetOnTrayError(
        [target](const std::string& m) { emit target->SignalDisplayTrayError(m); });
    feedback.SetOnSignOut([target] { emit target->SignalSignOut(); });
    feedback.SetOnSignIn([target] { emit target->SignalRestart(); });
}

void FillDefaults(IController& controller, bool onServiceThread) {
    if (Config::GetStorageId().empty()) {
        Config::SetStorageId(GenerateStorageId());
    }
    if (Config::GetDirectoryToSync().empty()) {
        Config::SetDirectoryToSync(GetDefaultStorageFolder());
    }
    if (Config::IsApplicationUpdated()) {
        Config::SetApplicationUpdated(false);
    }
    if (Config::IsFirstTime()) {
        Config::SetFirstTime(false);
    }
    if (!Config::Save()) {
        if (onServiceThread) {
            emit controller.SignalDisplayErrorDialog("Failed to save user data");
        } else {
            controller.DisplayErrorDialog("Failed to save user data");
        }
    }
}

void RunService(Controller& controller) {
    FillDefaults(controller, true);
    ClearTemporaryFiles(Config::GetTemporaryPath());
    controller.SignInSilently();
    controller.Links().SetSettings(LinkSettingsFromConfig());
    controller.Links().Start();
}

void Controller::SignInSilently() {
    if (Config::SignIn() != StatusCode::OK) {
        emit SignalTrayMenuSignedIn(false);
        LOG(error) << "Failed to sign in";
    }
    emit SignalTrayMenuSignedIn(true);
    if (!Config::Save()) {
        LOG(error) << "Failed to save user data";
    }
}

int Controller::Run(int argc, char** argv) {
    UseConfiguration();
    KeepTransferBuffersMapped();
    qRegisterMetaType<std::string>("std::string");
    // Options are handled before the toolkit starts, so that they work
    // without a graphical session; the per-user folders are named after the
    // executable, as the application object would name them.
    QCoreApplication::setApplicationName(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName());
    int exitCode = 0;
    if (!HandleCommandLine(argc, argv, std::cout, std::cerr, exitCode)) {
        return exitCode;
    }
    ViewContainer::KeepTrayOffGraphicsDriver();
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(":/gui/images/UpperLeftCorner.png"));

    if (IsAnotherInstanceRunning(kInstanceName, GetApplicationDataFolder())) {
        DisplayErrorDialog("Application is already running");
        return 1;
    }
    RegisterFeedback(*this);
    links_.SetFeedbackManager(feedback_);
    bool keptUnreadable = false;
    if (!Config::Load(GetConfigFilePath())) {
        keptUnreadable = KeepUnreadableConfig(GetConfigFilePath());
        Config::Reset();
    }
    if (!SetupTray(&application)) {
        DisplayErrorDialog("Failed to configure tray menu");
        return 1;
    }
    FillDefaults(*this, false);
    if (Config::IsLoggingActivated()) {
        SetupLogs([this](const std::string& message) { DisplayErrorDialog(message); });
    }
    if (keptUnreadable) {
        LOG(warning) << "The configuration could not be read; it was kept as "
                     << GetConfigFilePath() << ".unreadable and a new one started";
    }
    InitializeLibraries();
    LOG(info) << "Starting the application...";
    LOG(info) << ConfigurationForTheLog();
    view_.SetCredentialsCallback([this] { OnCredentialsPassed(); });
    view_.SetFolderCallback([this](const std::string& folder) { OnFolderPassed(folder); });
    emit SignalTrayMenuSignedIn(false);
    if (Config::GetEmail().empty() || Config::GetPasswordHash().empty()) {
        view_.ShowSignIn();
    } else if (!IsAcceptableStorageFolder(Config::GetDirectoryToSync())) {
        // Never served: the person signs in again and picks a folder.
        LOG(error) << "Invalid folder in the configuration";
        DisplayErrorDialog("Invalid folder");
        view_.ShowSignIn();
    } else {
        Start();
    }
    const int code = application.exec();
    view_.ReleaseWindow();
    ReleaseTray();
    return code;
}

void Controller::Start() {
    Stop();
    serviceThread_ = std::thread([this] { RunService(*this); });
}

void Controller::Stop() {
    // The service thread first: it may still be about to start the links.
    if (serviceThread_.joinable()) {
        serviceThread_.join();
    }
    links_.Stop();
}

void Controller::SignOut() {
    Stop();
    // As far as it goes: a refused password or no service leaves the
    // storage linked on the service's side, but forgotten here all the same.
    const StatusCode unlinked = RequestUnlinkStorage().Run();
    if (unlinked != StatusCode::OK) {
        LOG(warning) << "Storage not unlinked: " << StatusCodeName(unlinked);
    }
    Config::Reset();
    if (!Config::Save()) {
        LOG(error) << "Failed to save user data";
    }
    emit SignalTrayMenuSignedIn(false);
}

bool Controller::SetupTray(QObject* application) {
    if (!IController::SetupTray(application)) {
        return false;
    }
    trayMenu_->addSeparator();
    trayMenu_->addAction(quitAction_);
    return true;
}

void Controller::OnCredentialsPassed() {
    if (Config::SignIn() != StatusCode::OK) {
        emit SignalTrayMenuSignedIn(false);
        emit SignalDisplayErrorDialog("Failed to sign in");
        return;
    }
    emit SignalTrayMenuSignedIn(true);
    if (!Config::Save()) {
        emit SignalDisplayErrorDialog("Failed to save user data");
    }
    view_.ShowChangeDirectory();
}

void Controller::OnFolderPassed(const std::string& folder) {
    // A folder refused here leaves the previous one stored and served.
    if (!IsAcceptableStorageFolder(folder) || EnsureFolder(folder) != StatusCode::OK) {
        DisplayErrorDialog("Invalid folder");
        return;
    }
    Config::SetDirectoryToSync(folder);
    if (!Config::Save()) {
        DisplayErrorDialog("Failed to save user data");
    }
    Start();
    view_.ShowThatsAll();
}

} // namespace tesra
