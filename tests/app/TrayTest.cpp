#include "app/Controller.h"

#include "app/Config.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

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
    // The links' state follows the version description, which stays.
    controller.ShowStateInToolTip("3 of 4 links connected");
    EXPECT_EQ(controller.Icon().toolTip().toStdString(),
              "Brumet 1.3.442.0\n3 of 4 links connected");
    EXPECT_TRUE(controller.Icon().isVisible());
    ASSERT_EQ(controller.Menu().actions().size(), 6);
    EXPECT_FALSE(controller.Menu().actions()[0]->isEnabled());

    controller.TrayMenuSignedIn(false);
    EXPECT_EQ(MenuTexts(controller.Menu()),
              (std::vector<std::string>{"Brumet 1.3.442.0", "Login...", "&Help", "---", "&Quit"}));

    // From another thread the signal arrives queued on the main thread.
    std::thread worker([&] { emit controller.SignalTrayMenuSignedIn(true); });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(MenuTexts(controller.Menu()),
              (std::vector<std::string>{"Brumet 1.3.442.0", "&Change Folder...", "Logout...",
                                        "&Help", "---", "&Quit"}));
}

} // namespace
} // namespace tesra
