# The Debian package (cpack -G DEB in the build folder): what "cmake --install" installs, under
# /usr. The libraries it needs are found by dpkg-shlibdeps; Qt's own Chinese texts (the
# toolkit's dialogs) and the fonts are packages no library links to, so they are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Varnel developers <varnel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "form-filling component for recommendation forms, with its host program")
set(CPACK_PACKAGE_DESCRIPTION
  "libvarnel.so is the component a recommendation form's macros load: data entry, field
rules from a side database (base.orv), the printed form's tables, a completeness and
page-limit check, protection, lock and unlock. The varnel program plays the word
processor's part around it on .docx forms: new, fill, check, export and more.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries the component opens by name when a command needs them (the fonts of the page
# estimate, the spreadsheet writer of collect) are not linked, so the shared-library scan does
# not see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qt6-translations-l10n, libfontconfig1, libfreetype6, libharfbuzz0b, libxlsxwriter4")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, libreoffice-writer-nogui, poppler-utils")
include(CPack)
