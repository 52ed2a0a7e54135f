# Installation, in two parts that become two Debian packages installable
# side by side: "desktop" (the tray program, its window, desktop entry,
# icons and login entry) and "headless" (the program without a desktop and
# its systemd user service). Each has its own copy of the thumbnail helper,
# in a folder of its own.
# Installing does not build every target (tests included) first: the
# package needs only the program and its icons.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
include(GNUInstallDirs)

install(TARGETS brumet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
install(TARGETS brumet-thumbnailer brumet-window
        RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/brumet COMPONENT desktop)
install(FILES packaging/brumet.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT desktop)
# With the prefix /usr the system configuration folder is /etc.
install(FILES packaging/brumet-autostart.desktop
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/autostart RENAME brumet.desktop
        COMPONENT desktop)

install(TARGETS brumetd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT headless)
install(TARGETS brumet-thumbnailer
        RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/brumetd COMPONENT headless)
install(FILES packaging/brumet.service DESTINATION lib/systemd/user COMPONENT headless)

# The package's documents and manual page, compressed as Debian wants them.
foreach(document changelog brumet.1 brumetd.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${document}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/${document}
            > ${CMAKE_BINARY_DIR}/packaging/${document}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${document})
endforeach()
add_custom_target(brumet_documents ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  ${CMAKE_BINARY_DIR}/packaging/brumet.1.gz ${CMAKE_BINARY_DIR}/packaging/brumetd.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brumet COMPONENT desktop)
install(FILES ${CMAKE_BINARY_DIR}/packaging/brumet.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT desktop)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brumet-headless COMPONENT headless)
install(FILES ${CMAKE_BINARY_DIR}/packaging/brumetd.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT headless)

# The program's picture at the sizes desktops look for.
set(BRUMET_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(BRUMET_ICONS)
foreach(size ${BRUMET_ICON_SIZES})
  set(icon ${CMAKE_BINARY_DIR}/icons/${size}x${size}/brumet.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND convert ${CMAKE_SOURCE_DIR}/gui/images/UpperLeftCorner.png -resize ${size}x${size}
            -strip ${icon}
    DEPENDS ${CMAKE_SOURCE_DIR}/gui/images/UpperLeftCorner.png VERBATIM)
  list(APPEND BRUMET_ICONS ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          COMPONENT desktop)
endforeach()
add_custom_target(brumet_icons ALL DEPENDS ${BRUMET_ICONS})

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL desktop headless)
set(CPACK_PACKAGE_NAME brumet)
set(CPACK_PACKAGE_VERSION 1.3.442)
set(CPACK_PACKAGE_VENDOR "Brumet")
set(CPACK_PACKAGE_CONTACT "Brumet team <support@brumet.example.com>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://brumet.example.com/")
# Libraries the programs link are found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# The desktop package, as it has always been.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME brumet)
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION
    "Personal storage in a folder of this computer\nBrumet turns one folder of this computer into personal storage that can be\nreached from anywhere through the Brumet service. It lives in the system tray.")
# The QML modules the window loads at run time (the libraries the programs
# link come from dpkg-shlibdeps, so from the release built on).
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, qml6-module-qtwebengine, qml6-module-qtwebchannel, qml6-module-qt-labs-platform")
# The HEIF library's decoders, where the release splits them into plugins
# (Debian 13; Debian 12 builds them in): no library link names them.
set(BRUMET_HEIF_PLUGINS)
foreach(plugin libheif-plugin-libde265 libheif-plugin-dav1d)
  execute_process(COMMAND dpkg-query -W -f=\${Status} ${plugin}
    OUTPUT_VARIABLE plugin_status ERROR_QUIET)
  if(plugin_status STREQUAL "install ok installed")
    list(APPEND BRUMET_HEIF_PLUGINS ${plugin})
  endif()
endforeach()
if(BRUMET_HEIF_PLUGINS)
  list(JOIN BRUMET_HEIF_PLUGINS ", " BRUMET_HEIF_PLUGIN_DEPENDS)
  string(APPEND CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS ", ${BRUMET_HEIF_PLUGIN_DEPENDS}")
  set(CPACK_DEBIAN_HEADLESS_PACKAGE_DEPENDS ${BRUMET_HEIF_PLUGIN_DEPENDS})
endif()
set(CPACK_DEBIAN_DESKTOP_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/conffiles)

# The headless package: no toolkit widgets, web engine or display.
set(CPACK_DEBIAN_HEADLESS_PACKAGE_NAME brumet-headless)
set(CPACK_DEBIAN_HEADLESS_PACKAGE_SECTION net)
set(CPACK_COMPONENT_HEADLESS_DESCRIPTION
    "Personal storage in a folder of this computer, without a desktop\nBrumet turns one folder of this computer into personal storage that can be\nreached from anywhere through the Brumet service. This package runs it as a\nsystemd user service on machines with no desktop (brumetd).")
# It runs as a systemd user service; `systemctl --user` needs the user bus.
set(CPACK_DEBIAN_HEADLESS_PACKAGE_RECOMMENDS "systemd, dbus-user-session")
include(CPack)
