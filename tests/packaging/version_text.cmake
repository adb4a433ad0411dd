cmake_minimum_required(VERSION 3.22)
# The version text of the top CMakeLists.txt is the one every hand-written file names: the manual
# pages' headers, the AppStream releases, the Debian changelog, and the package and installer file
# names in the README and the users' guide. Run as
#   cmake -DSOURCE=<project> -DVERSION=<ORB_VERSION_TEXT> -DWINDOWS_INSTALLER=<file name> -P version_text.cmake
# Every file that disagrees is named, with what it says; the script fails when any does.
set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()
string(REPLACE "." "\\." version_re "${VERSION}")

file(GLOB pages ${SOURCE}/packaging/man/*.1)
if(NOT pages)
  fail("no manual pages in packaging/man")
endif()
foreach(page ${pages})
  file(STRINGS ${page} th REGEX "^\\.TH " LIMIT_COUNT 1)
  if(NOT th MATCHES "\"orb-monitor ${version_re}\"")
    fail("${page}: .TH names another version: ${th}")
  endif()
endforeach()

file(GLOB metainfo ${SOURCE}/packaging/*.metainfo.xml)
foreach(file ${metainfo})
  file(READ ${file} text)
  # The newest release comes first.
  if(NOT text MATCHES "<release version=\"([^\"]*)\"")
    fail("${file}: no release")
  elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    fail("${file}: the newest release is ${CMAKE_MATCH_1}")
  endif()
endforeach()

file(STRINGS ${SOURCE}/packaging/debian/changelog first LIMIT_COUNT 1)
if(NOT first MATCHES "^orb-monitor \\(${version_re}\\) ")
  fail("packaging/debian/changelog: the newest entry is not ${VERSION}: ${first}")
endif()

# The file names that the build produces: CPack's Debian names (package_version_arch.deb; the
# documents show amd64) and the Windows installer.
set(produced orb-monitor_${VERSION}_amd64.deb orb-site_${VERSION}_amd64.deb ${WINDOWS_INSTALLER}.exe)
string(JOIN ", " produced_text ${produced})
foreach(doc README.md docs/guide/install.md)
  file(READ ${SOURCE}/${doc} text)
  string(REGEX MATCHALL "orb-(monitor|site)_[^_ `/]*_[a-z0-9]+\\.deb" debs "${text}")
  string(REGEX MATCHALL "orb-monitor-[^ `/]*-win64\\.exe" installers "${text}")
  foreach(name ${debs} ${installers})
    # "<version>" stands for any version.
    if(NOT name IN_LIST produced AND NOT name MATCHES "<version>")
      fail("${doc}: names ${name}, which the build does not produce (it makes ${produced_text})")
    endif()
  endforeach()
  foreach(name ${produced})
    string(FIND "${text}" "${name}" at)
    if(at EQUAL -1)
      fail("${doc}: does not name ${name}")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "The version text is ${VERSION}, but:\n${failures}")
endif()
message(STATUS "version ${VERSION} everywhere: ${produced}")
