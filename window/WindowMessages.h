#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace tesra {

// The tray program and its window process speak in lines of JSON: the tray
// writes what to show on the window's standard input, the window writes
// what the person did on its standard output. The window ends when its
// input closes.

enum class WindowPage { SignIn, ChangeFolder, ThatsAll };

struct WindowCommand {
    WindowPage page = WindowPage::SignIn;
    QString folder;       // the folder the folder page starts from
    bool working = false; // the page shows that the program is at work (signing in)
};

struct WindowEvent {
    enum class Kind { Credentials, Folder, Closed, Unknown };
    Kind kind = Kind::Unknown;
    QString email;
    QString password;
    QString folder;
};

QByteArray CommandLine(const WindowCommand& command);
// False for a line that is no command.
bool ParseCommand(const QByteArray& line, WindowCommand& command);

QByteArray EventLine(const WindowEvent& event);
WindowEvent ParseEvent(const QByteArray& line);

// Cuts a byte stream into lines. A line longer than the bound is dropped
// whole, so a stream that never ends a line cannot grow without end.
class LineReader {
public:
    static constexpr int kLongestLine = 64 * 1024;
    // The lines completed by `bytes`, without their ends.
    std::vector<QByteArray> Add(const QByteArray& bytes);

private:
    QByteArray pending_;
    bool dropping_ = false;
};

} // namespace tesra
