# SPDX-License-Identifier: Apache-2.0
# The Debian package: cpack -G DEB in the build folder makes
# tinctora_<version>_amd64.deb, its library dependencies found by
# dpkg-shlibdeps. Included from the top-level CMakeLists.txt.

# copyright and changelog.gz belong in every Debian package's doc folder.
execute_process(COMMAND date -R -u -d "${TINCTORA_RELEASE_DATE}" OUTPUT_VARIABLE TINCTORA_CHANGELOG_DATE
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
install(CODE "
  execute_process(COMMAND gzip -9nc \"${CMAKE_BINARY_DIR}/packaging/changelog\"
                  OUTPUT_FILE \"${CMAKE_BINARY_DIR}/packaging/changelog.gz\" COMMAND_ERROR_IS_FATAL ANY)
")
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME tinctora)
set(CPACK_PACKAGE_VENDOR "The Tinctora authors")
set(CPACK_PACKAGE_CONTACT "The Tinctora authors <tinctora@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "correct the colours of photographs in batch")
# The extended description; CPack puts the summary above it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tinctora converts JPEG and TIFF photographs from one RGB colour space to
another, exactly and fast, and writes a corrected copy beside each. The
built-in input space describes the Minolta DiMage 5/7 cameras, the output
space has the sRGB primaries; either can come from a text parameter file.
Brightness, saturation and push adjustments are included.

tinctora-gui is a Qt front end for batch work with a file list and
adjustment sliders.

The Python module tinctora runs the same conversion on numpy arrays and
files, in threads or over a Dask cluster.")
if(TINCTORA_PYTHON)
  # The module is built for this Python; numpy and Dask are for its users.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS
      "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3-numpy, python3-dask, python3-distributed")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Only what cmake --install puts under the prefix; the tests are not installed.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
include(CPack)
