# SPDX-License-Identifier: Apache-2.0
# Desktop integration of tinctora-gui: the menu entry and the icon. The
# program itself goes to the same bin folder as tinctora, where the front end
# looks for the converter by default.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tinctora-gui.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/resources/tinctora.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME tinctora-gui.svg)
