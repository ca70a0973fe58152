# What the page is built with from elsewhere, fetched at configure time into the build tree and
# used only when it is what it should be: giflib's source from Debian's source archive (the clips'
# GIF writer is vga record's, over giflib's encoder), and from the npm registry at the versions of
# package-lock.json the video clips' muxers and esbuild, which bundles the page's script. Sets
# GIFLIB_SOURCE and PAGE_MODULES.
set(giflib giflib-5.2.1)
set(giflib_sha256 31da5562f44c5f15d63340a09a4fd62b48c45620cd302f77a6d9acf0077879bd)
set(VARNHOLD_GIFLIB_URL "http://deb.debian.org/debian/pool/main/g/giflib/giflib_5.2.1.orig.tar.gz"
    CACHE STRING "Where the page's build fetches giflib's source archive from")
set(GIFLIB_SOURCE ${CMAKE_BINARY_DIR}/${giflib})
if(NOT EXISTS ${GIFLIB_SOURCE}/egif_lib.c)
  set(archive ${CMAKE_BINARY_DIR}/cache/giflib_5.2.1.orig.tar.gz)
  message(STATUS "Fetching ${giflib} from ${VARNHOLD_GIFLIB_URL}")
  file(DOWNLOAD ${VARNHOLD_GIFLIB_URL} ${archive} EXPECTED_HASH SHA256=${giflib_sha256}
       STATUS status)
  list(GET status 0 code)
  if(NOT code EQUAL 0)
    file(REMOVE ${archive})
    list(GET status 1 why)
    message(FATAL_ERROR "${giflib} could not be had from ${VARNHOLD_GIFLIB_URL} as it should be "
                        "(its SHA-256 is pinned): ${why}")
  endif()
  file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${CMAKE_BINARY_DIR})
endif()

set(PAGE_MODULES ${CMAKE_BINARY_DIR}/npm/node_modules)
set(lock ${CMAKE_CURRENT_LIST_DIR}/package-lock.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lock})
file(READ ${lock} wanted)
set(installed "")
if(EXISTS ${CMAKE_BINARY_DIR}/npm/package-lock.json)
  file(READ ${CMAKE_BINARY_DIR}/npm/package-lock.json installed)
endif()
if(NOT installed STREQUAL wanted)
  find_program(NPM npm REQUIRED)
  file(COPY ${CMAKE_CURRENT_LIST_DIR}/package.json ${lock} DESTINATION ${CMAKE_BINARY_DIR}/npm)
  execute_process(COMMAND ${NPM} ci --ignore-scripts --no-audit --no-fund --loglevel=error
                  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/npm RESULT_VARIABLE npm_failed)
  if(npm_failed)
    file(REMOVE ${CMAKE_BINARY_DIR}/npm/package-lock.json)
    message(FATAL_ERROR "npm ci failed: the packages of web/package-lock.json could not be installed")
  endif()
endif()
