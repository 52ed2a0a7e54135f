// Connects a page to its window through the web channel and wires what every
// page shares: the window buttons, outside links and the Enter key. Outside
// the program (no channel) every call quietly does nothing.
(function () {
    "use strict";

    var bridge = null;
    var waiting = [];

    // Runs fn(bridge) once the channel is up, at once if it already is.
    function whenConnected(fn) {
        if (bridge) {
            fn(bridge);
        } else {
            waiting.push(fn);
        }
    }

    // Calls one of the window's functions by name with the given arguments.
    function call(name) {
        var args = Array.prototype.slice.call(arguments, 1);
        if (bridge && typeof bridge[name] === "function") {
            bridge[name].apply(bridge, args);
        }
    }

    // The web address of a deployment link ("signUp", "webApp", ...).
    function link(key) {
        var links = window.BRUMET_LINKS || {};
        return links[key] || "";
    }

    // Calls fn when Enter is pressed in element (no auto-repeat, no IME).
    function onEnter(element, fn) {
        element.addEventListener("keydown", function (event) {
            if (event.key !== "Enter" || event.isComposing || event.repeat) {
                return;
            }
            if (fn(event) !== false) {
                event.preventDefault();
            }
        });
    }

    // True for elements that already act on Enter themselves.
    function handlesEnter(element) {
        return !!(element && element.closest && element.closest("button, a[href]"));
    }

    function connect() {
        if (typeof QWebChannel === "undefined" || typeof qt === "undefined" ||
            !qt.webChannelTransport) {
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            bridge = channel.objects.brumetQmlController;
            var ready = waiting;
            waiting = [];
            ready.forEach(function (fn) { fn(bridge); });
        });
    }

    function wirePage() {
        var minimize = document.getElementById("minimize-button");
        var close = document.getElementById("close-button");
        if (minimize) {
            minimize.addEventListener("click", function () { call("minimizeWindow"); });
        }
        if (close) {
            close.addEventListener("click", function () { call("closeWindow"); });
        }

        // Links open in the user's browser, never inside the window.
        Array.prototype.forEach.call(document.querySelectorAll("[data-link]"), function (a) {
            a.addEventListener("click", function (event) {
                event.preventDefault();
                call("launchExternalBrowser", link(a.getAttribute("data-link")));
            });
        });

        // No page context menu (text fields keep theirs for cut and paste).
        document.addEventListener("contextmenu", function (event) {
            var t = event.target;
            var editable = t && t.tagName === "INPUT" && !t.readOnly;
            if (!editable) {
                event.preventDefault();
            }
        });

        // A file dropped on the window must not replace the page.
        ["dragover", "drop"].forEach(function (type) {
            document.addEventListener(type, function (event) { event.preventDefault(); });
        });

        connect();
    }

    window.Brumet = {
        call: call,
        link: link,
        onEnter: onEnter,
        handlesEnter: handlesEnter,
        whenConnected: whenConnected
    };

    if (document.readyState === "loading") {
        document.addEventListener("DOMContentLoaded", wirePage);
    } else {
        wirePage();
    }
})();
