#include "app/Controller.h"

#include "app/Config.h"
#include "app/NetworkSettingsDialog.h"
#include "net/ProxyChoice.h"
#include "net/TransferRates.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QSpinBox>

#include <algorithm>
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
    ASSERT_EQ(controller.Menu().actions().size(), 13);
    EXPECT_FALSE(controller.Menu().actions()[0]->isEnabled());

    controller.TrayMenuSignedIn(false);
    EXPECT_EQ(
        MenuTexts(controller.Menu()),
        (std::vector<std::string>{"Brumet 1.3.442.0", "&Activity…", "&Shares…", "---", "&Login...",
                                  "&Help", "&Network Settings...", "---", "&Quit"}));

    // From another thread the signal arrives queued on the main thread.
    std::thread worker([&] { emit controller.SignalTrayMenuSignedIn(true); });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(MenuTexts(controller.Menu()),
              (std::vector<std::string>{"Brumet 1.3.442.0", "&Open Brumet Folder", "&Activity…",
                                        "&Shares…", "---", "&Change Folder...", "&Logout...",
                                        "&Help", "&Network Settings...", "---", "&Quit"}));
}

// The settings window shows what is stored, plainly but for the proxy's
// password; editing the URL keeps the stored password; a limit field holds
// only what can be used; a URL that cannot be used is shown beside its
// field, the dialog stays open and nothing changes.
TEST(Tray, NetworkSettingsAreShownKeptAndUsed) {
    test::TempFolder temp;
    Config::Load(temp.Path("config.json"));
    Config::SetProxy("http://ada:hunter2@proxy.example:3128");
    Config::SetUploadLimitKiBs(512);
    int argc = 1;
    char name[] = "brumet";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    NetworkSettingsDialog dialog(StoreNetworkChoices);
    const auto fields = dialog.findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    const auto boxes = dialog.findChildren<QSpinBox*>();
    ASSERT_EQ(fields.size(), 2);
    ASSERT_EQ(boxes.size(), 2);
    QLineEdit* proxy = fields[0];
    QLineEdit* password = fields[1];
    EXPECT_EQ(proxy->text().toStdString(), "http://ada@proxy.example:3128");
    EXPECT_EQ(proxy->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(password->text().isEmpty()); // the stored one is never shown
    EXPECT_GE(proxy->minimumWidth(), 300);
    EXPECT_EQ(boxes[0]->value(), 512);
    EXPECT_EQ(boxes[1]->value(), 0);

    // Another port, the password untouched: the stored one stays.
    proxy->setText("  http://ada@proxy.example:8080 ");
    boxes[1]->setValue(3); // below the smallest limit: it becomes the smallest
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Config::GetProxy(), "http://ada:hunter2@proxy.example:8080");
    EXPECT_EQ(Config::GetDownloadLimitKiBs(), TransferRates::kSmallestLimitKiBs);
    EXPECT_NE(test::ReadWholeFile(temp.Path("config.json")).find("\"downloadLimitKiBs\": \"8\""),
              std::string::npos);

    // A new password, typed as it is, is kept encoded.
    dialog.setResult(QDialog::Rejected);
    proxy->setText("socks5h://bob@relay-proxy:1080");
    password->setText("p@ss word");
    dialog.accept();
    EXPECT_EQ(Config::GetProxy(), "socks5h://bob:p%40ss%20word@relay-proxy:1080");
    EXPECT_EQ(CurrentProxyChoice().Describe(), "socks5h://bob:***@relay-proxy:1080");

    dialog.setResult(QDialog::Rejected);
    proxy->setText("gopher://relay-proxy:70");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected); // still open
    const auto labels = dialog.findChildren<QLabel*>();
    const bool shown = std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
        return !label->isHidden() && label->text().contains("gopher");
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(proxy->text().toStdString(), "gopher://relay-proxy:70");
    EXPECT_EQ(Config::GetProxy(), "socks5h://bob:p%40ss%20word@relay-proxy:1080");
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
        (std::vector<std::string>{"Brumet 1.3.442.0", "&Open Brumet Folder", "&Activity…",
                                  "&Shares…", "---", "Choose ano&ther folder…", "&Change Folder...",
                                  "&Logout...", "&Help", "&Network Settings...", "---", "&Quit"}));

    // A refused account is not signed in: the menu offers to sign in.
    state.state = "reconnecting";
    state.signedIn = false;
    state.headline = "The e-mail address or the password is wrong — sign in again";
    controller.ShowHealth(state);
    EXPECT_EQ(
        MenuTexts(controller.Menu()),
        (std::vector<std::string>{"Brumet 1.3.442.0", "&Activity…", "&Shares…", "---", "&Login...",
                                  "&Help", "&Network Settings...", "---", "&Quit"}));
}

} // namespace
} // namespace tesra
