#include "app/Controller.h"

#include "app/Config.h"
#include "app/NetworkSettingsDialog.h"
#include "link/ProxyChoice.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QSpinBox>

#include <thread>

namespace tesra {
namespace {

// The controller with its tray parts in view.
class TrayUnderTest : public Controller {
public:
    QMenu& Menu() { return *trayMenu_; }
    QSystemTrayIcon& Icon() { return *trayIcon_; }
};

std::vector<std::string> MenuTexts(QMenu& menu) {
    std::vector<std::string> texts;
    for (QAction* action : menu.actions()) {
        if (!action->isVisible()) continue;
        texts.push_back(action->isSeparator() ? "---" : action->text().toStdString());
    }
    return texts;
}

TEST(Tray, MenuHasItsTwoForms) {
    test::TempFolder temp;
    Config::Load(temp.Path("config.json"));
    int argc = 1;
    char name[] = "brumet";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    qRegisterMetaType<std::string>("std::string");
    TrayUnderTest controller;
    ASSERT_TRUE(controller.SetupTray(&application));
    EXPECT_EQ(controller.Icon().toolTip().toStdString(), "Brumet 1.3.442.0");
    EXPECT_TRUE(controller.Icon().isVisible());
    ASSERT_EQ(controller.Menu().actions().size(), 8);
    EXPECT_FALSE(controller.Menu().actions()[0]->isEnabled());

    controller.TrayMenuSignedIn(false);
    EXPECT_EQ(MenuTexts(controller.Menu()),
              (std::vector<std::string>{"Brumet 1.3.442.0", "Login...", "&Help",
                                        "&Network Settings...", "---", "&Quit"}));

    // From another thread the signal arrives queued on the main thread.
    std::thread worker([&] { emit controller.SignalTrayMenuSignedIn(true); });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(MenuTexts(controller.Menu()),
              (std::vector<std::string>{"Brumet 1.3.442.0", "&Change Folder...", "Logout...",
                                        "&Help", "&Network Settings...", "---", "&Quit"}));
}

// The settings window shows what is stored, the proxy's password hidden;
// what the person enters is kept and used, and a URL that cannot be used
// changes nothing.
TEST(Tray, NetworkSettingsAreShownKeptAndUsed) {
    test::TempFolder temp;
    Config::Load(temp.Path("config.json"));
    Config::SetProxy("http://ada:hunter2@proxy.example:3128");
    Config::SetUploadLimitKiBs(512);
    int argc = 1;
    char name[] = "brumet";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    NetworkSettingsDialog dialog;
    auto* proxy = dialog.findChild<QLineEdit*>();
    const auto boxes = dialog.findChildren<QSpinBox*>();
    ASSERT_NE(proxy, nullptr);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(proxy->text().toStdString(), "http://ada:hunter2@proxy.example:3128");
    EXPECT_NE(proxy->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(boxes[0]->value(), 512);
    EXPECT_EQ(boxes[1]->value(), 0);

    proxy->setText("  socks5h://relay-proxy:1080 ");
    boxes[1]->setValue(2048);
    std::string reason;
    ASSERT_TRUE(StoreNetworkChoices(dialog.Choices(), reason)) << reason;
    EXPECT_EQ(Config::GetProxy(), "socks5h://relay-proxy:1080");
    EXPECT_EQ(Config::GetDownloadLimitKiBs(), 2048u);
    EXPECT_EQ(CurrentProxyChoice().Describe(), "socks5h://relay-proxy:1080");
    EXPECT_NE(test::ReadWholeFile(temp.Path("config.json")).find("\"downloadLimitKiBs\": \"2048\""),
              std::string::npos);

    proxy->setText("gopher://relay-proxy:70");
    EXPECT_FALSE(StoreNetworkChoices(dialog.Choices(), reason));
    EXPECT_NE(reason.find("gopher"), std::string::npos) << reason;
    EXPECT_EQ(Config::GetProxy(), "socks5h://relay-proxy:1080");
    UseProxyChoice({});
}

// The colour at the middle of the tray icon's picture.
QColor IconColour(QSystemTrayIcon& icon) {
    return icon.icon().pixmap(22, 22).toImage().pixelColor(2, 11); // the badge, left of the glyph
}

// One state, shown by the picture, the tool tip and the menu.
TEST(Tray, ShowsTheProgramsStateItsReasonAndWhatCanBeDone) {
    test::TempFolder temp;
    Config::Load(temp.Path("config.json"));
    int argc = 1;
    char name[] = "brumet";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    TrayUnderTest controller;
    ASSERT_TRUE(controller.SetupTray(&application));
    ProgramState state;
    state.account = "ada@brumet.test";
    state.folder = "/home/ada/Brumet";
    state.linksUp = 4;
    state.linkCount = 4;
    state.signedIn = true;
    state.state = "serving";
    state.headline = "Serving";
    controller.ShowHealth(state);
    const QColor serving = IconColour(controller.Icon());
    EXPECT_GT(serving.blue(), serving.red() + 60) << serving.name().toStdString(); // indigo
    EXPECT_EQ(controller.Icon().toolTip().toStdString(),
              "Brumet 1.3.442.0\nada@brumet.test\n/home/ada/Brumet\nServing (4 of 4 links "
              "connected)");

    state.state = "storage-problem";
    state.headline = "The storage folder /home/ada/Brumet is missing";
    controller.ShowHealth(state);
    const QColor problem = IconColour(controller.Icon());
    EXPECT_GT(problem.red(), problem.blue() + 60) << problem.name().toStdString(); // amber-red
    EXPECT_EQ(controller.Icon().toolTip().toStdString(),
              "Brumet 1.3.442.0\nada@brumet.test\n/home/ada/Brumet\nThe storage folder "
              "/home/ada/Brumet is missing");
    EXPECT_EQ(
        MenuTexts(controller.Menu()),
        (std::vector<std::string>{"Brumet 1.3.442.0", "Choose another folder…", "&Change Folder...",
                                  "Logout...", "&Help", "&Network Settings...", "---", "&Quit"}));

    // A refused account is not signed in: the menu offers to sign in.
    state.state = "reconnecting";
    state.signedIn = false;
    state.headline = "The e-mail address or the password is wrong — sign in again";
    controller.ShowHealth(state);
    EXPECT_EQ(MenuTexts(controller.Menu()),
              (std::vector<std::string>{"Brumet 1.3.442.0", "Login...", "&Help",
                                        "&Network Settings...", "---", "&Quit"}));
}

} // namespace
} // namespace tesra
