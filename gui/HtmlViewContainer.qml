// The Brumet window: a frameless window showing one web page, a folder
// picker, and the object the page talks to through the web channel.
import QtQuick
import QtQuick.Window
import QtWebEngine
import QtWebChannel
// The folder picker of the platform: the desktop's own where it has one,
// else a window of its own made with the widgets (the process runs a
// QApplication for it).
import Qt.labs.platform as Platform

Window {
    id: window

    visible: myVisibility === true
    x: initialX
    y: initialY
    width: initialWidth
    height: initialHeight
    title: "Brumet"
    flags: Qt.FramelessWindowHint | Qt.Window

    // Folder picker; the chosen path goes to the page.
    Platform.FolderDialog {
        id: folderDialog
        title: "Please choose a folder"
        folder: Platform.StandardPaths.writableLocation(Platform.StandardPaths.DesktopLocation)

        onAccepted: {
            var url = folder.toString();
            // "file:///home/a" -> "/home/a", "qrc:/a" -> "/a", "https://h/a" -> "h/a"
            var path = url.replace(/^(?:qrc:(?:\/\/(?=\/))?|[A-Za-z][A-Za-z0-9+.-]*:\/\/)/, "");
            try {
                path = decodeURIComponent(path);
            } catch (e) {
                // Not valid percent-encoding: keep the text as it is.
            }
            brumetQmlController.folder = path;
            brumetQmlController.passFolderToJs(path);
        }
    }

    // What the page sees as channel.objects.brumetQmlController.
    QtObject {
        id: brumetQmlController
        objectName: "brumetQmlController"
        WebChannel.id: "brumetQmlController"

        property string folder
        // The program is at work on what the page sent (signing in).
        property bool working: false

        signal signalPassFolderToJs(string folder)

        function launchExternalBrowser(url) {
            Qt.openUrlExternally(url);
        }

        function minimizeWindow() {
            webView.loadHtml("");
            mainController.MinimizeWindow();
        }

        function closeWindow() {
            webView.loadHtml("");
            mainController.CloseWindow();
        }

        function passCredentials(userEmail, userPassword) {
            mainController.PassCredentials(userEmail, userPassword);
        }

        function passFolderToCpp(folder) {
            mainController.PassFolderToCpp(folder);
        }

        function passFolderToJs(folder) {
            signalPassFolderToJs(folder);
        }

        // Opens where the page's folder is (the one proposed, or the one
        // chosen last).
        function openFileDialog() {
            if (folder !== "") {
                folderDialog.currentFolder = "file://" + encodeURI(folder);
            }
            folderDialog.open();
        }
    }

    WebChannel {
        id: channel
        registeredObjects: [brumetQmlController]
    }

    // The page itself; the program sets its url.
    WebEngineView {
        id: webView
        objectName: "webView"
        anchors.fill: parent
        focus: true
        webChannel: channel
    }

    // Dragging the top-left strip moves the frameless window.
    MouseArea {
        x: 0
        y: 0
        width: 450
        height: 50
        z: 1

        property point pressPosition

        onPressed: (mouse) => pressPosition = Qt.point(mouse.x, mouse.y)
        onPositionChanged: (mouse) => {
            window.x += mouse.x - pressPosition.x;
            window.y += mouse.y - pressPosition.y;
        }
    }
}
