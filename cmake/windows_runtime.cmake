# A Windows build with Qt: the Qt and MinGW runtime DLLs, the platform and style plugins and Qt's
# Japanese texts laid beside the programs at configure time, so that every program in bin/ starts
# as it is (under Wine for the tests, or copied to a PC), and installed beside the program.
get_filename_component(ORB_WINDOWS_QT_DIR "${Qt6_DIR}/../../.." ABSOLUTE)
file(GLOB ORB_WINDOWS_DLLS "${ORB_WINDOWS_QT_DIR}/bin/*.dll")
if(NOT ORB_WINDOWS_DLLS)
  message(FATAL_ERROR "No DLLs in ${ORB_WINDOWS_QT_DIR}/bin: is that a Qt built for Windows?")
endif()
set(ORB_WINDOWS_PLUGINS
  "${ORB_WINDOWS_QT_DIR}/plugins/platforms/qwindows.dll"
  "${ORB_WINDOWS_QT_DIR}/plugins/platforms/qoffscreen.dll")
file(GLOB ORB_WINDOWS_STYLES "${ORB_WINDOWS_QT_DIR}/plugins/styles/*.dll")
# The texts of Qt's own dialogs and buttons are the same files on every system: the host's.
find_path(ORB_QT_TRANSLATIONS qtbase_ja.qm PATHS /usr/share/qt6/translations NO_CMAKE_FIND_ROOT_PATH
          DOC "Qt's translations (Debian's qt6-translations-l10n)")
set(ORB_WINDOWS_TRANSLATIONS)
if(ORB_QT_TRANSLATIONS)
  set(ORB_WINDOWS_TRANSLATIONS "${ORB_QT_TRANSLATIONS}/qtbase_ja.qm" "${ORB_QT_TRANSLATIONS}/qtserialport_ja.qm")
else()
  message(WARNING "qtbase_ja.qm not found: Qt's own dialogs will speak English")
endif()

file(COPY ${ORB_WINDOWS_DLLS} DESTINATION "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
file(COPY ${ORB_WINDOWS_PLUGINS} DESTINATION "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/platforms")
file(COPY ${ORB_WINDOWS_STYLES} DESTINATION "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/styles")
if(ORB_WINDOWS_TRANSLATIONS)
  file(COPY ${ORB_WINDOWS_TRANSLATIONS} DESTINATION "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/translations")
endif()

# Only the DLLs the program uses go into an install (Test is the tests' own).
list(FILTER ORB_WINDOWS_DLLS EXCLUDE REGEX "Qt6Test")
install(FILES ${ORB_WINDOWS_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${ORB_WINDOWS_QT_DIR}/plugins/platforms/qwindows.dll" DESTINATION ${CMAKE_INSTALL_BINDIR}/platforms)
install(FILES ${ORB_WINDOWS_STYLES} DESTINATION ${CMAKE_INSTALL_BINDIR}/styles)
if(ORB_WINDOWS_TRANSLATIONS)
  install(FILES ${ORB_WINDOWS_TRANSLATIONS} DESTINATION ${CMAKE_INSTALL_BINDIR}/translations)
endif()
