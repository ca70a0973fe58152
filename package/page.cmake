# Programs on the web page: the link options every program of the page gets, the release's and
# one's own alike, and varnhold_add_page, which builds a program of one's own into a page of its
# own. Included by the source tree and by the installed CMake package.

# Every module is a factory the page calls once a run, so each run is a fresh process, as on DOS.
# The page finds it as vga_TARGET.
function(varnhold_web_module target)
  target_link_options(${target} PRIVATE -sMODULARIZE=1 -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=0
                      -sEXPORT_NAME=vga_${target})
endfunction()

# A program the page runs: varnhold_web_program(TARGET [WITH_FILES]). Asyncify lets its waits (the
# retrace, a key, the page's next refresh) give the page its turn; one WITH_FILES has the page
# write the files it reads into its file system before it starts.
function(varnhold_web_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg WITH_FILES "" "")
  varnhold_web_module(${target})
  target_link_options(${target} PRIVATE -sASYNCIFY=1 -sASYNCIFY_IGNORE_INDIRECT=1
                      -sASYNCIFY_IMPORTS=page_next_refresh -sEXIT_RUNTIME=1)
  if(arg_WITH_FILES)
    target_link_options(${target} PRIVATE -sEXPORTED_RUNTIME_METHODS=FS)
  endif()
endfunction()

# The service worker's template and the script that writes it into a page: beside this file once
# installed, in web/ of the source tree.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/offline.cmake)
  set_property(GLOBAL PROPERTY varnhold_offline_dir ${CMAKE_CURRENT_LIST_DIR})
else()
  set_property(GLOBAL PROPERTY varnhold_offline_dir ${CMAKE_CURRENT_LIST_DIR}/../web)
endif()

# varnhold_offline(TARGET DIR): once TARGET has gathered a page in DIR, writes into its
# index.html the files each of its programs reads, then its service worker, which keeps the page's
# files for visits with no network (target TARGET_offline).
function(varnhold_offline target dir)
  get_property(offline_dir GLOBAL PROPERTY varnhold_offline_dir)
  add_custom_target(${target}_offline ALL
                    COMMAND ${CMAKE_COMMAND} -DSITE=${dir} -P ${offline_dir}/page_index.cmake
                    COMMAND ${CMAKE_COMMAND} -DSITE=${dir}
                            -DTEMPLATE=${offline_dir}/service_worker.js
                            -P ${offline_dir}/offline.cmake
                    VERBATIM)
  add_dependencies(${target}_offline ${target})
endfunction()

# TEXT as a JSON string, quoted.
function(varnhold_json_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# Each of a page's files is a file that is there, or one a custom command of the directory that
# called varnhold_add_page makes: the page's copy can depend on no rule of another directory.
function(varnhold_check_page_files target)
  foreach(file ${ARGN})
    get_source_file_property(generated ${file} GENERATED)
    if(NOT generated AND NOT EXISTS ${file})
      message(FATAL_ERROR "varnhold_add_page(${target}): no file ${file}, and no custom command of "
                          "this directory makes it (the page's rule cannot depend on one of "
                          "another directory: make it here)")
    endif()
  endforeach()
endfunction()

# varnhold_add_page(TARGET [ABOUT TEXT] [FILES...]): under emcmake, builds the program TARGET into
# ${CMAKE_CURRENT_BINARY_DIR}/TARGET-page/, the release's page offering that one program, with the
# files it reads from its current directory beside it (FILES, relative to the current source
# directory, or made by this directory's build); neither may have the name of one of the page's
# own. ABOUT is what the page says the program does. Built natively it does nothing, so that one
# CMakeLists builds for both.
function(varnhold_add_page target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" ABOUT "")
  if(NOT TARGET ${target})
    message(FATAL_ERROR "varnhold_add_page(${target}): no target ${target} (add_executable first)")
  endif()
  if(NOT EMSCRIPTEN)
    message(VERBOSE "varnhold_add_page(${target}): a page is built under emcmake only")
    return()
  endif()
  # The prompt takes names in any case and lowers them; the page finds the module by its name.
  if(NOT target MATCHES "^[a-z_][a-z0-9_]*$")
    message(FATAL_ERROR "varnhold_add_page(${target}): the page runs programs named in lower-case "
                        "letters, digits and _, as typed at its prompt")
  endif()
  get_property(page_dir GLOBAL PROPERTY varnhold_page_dir)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}-page)

  # The page's own files, which neither the program's module nor its files may overwrite: those
  # of the page the source tree builds, else those of the installed one.
  get_property(page_names GLOBAL PROPERTY varnhold_page_files)
  if(NOT page_names)
    file(GLOB page_names RELATIVE ${page_dir} ${page_dir}/*)
  endif()
  list(APPEND page_names programs.json service-worker.js)
  foreach(name ${target}.js ${target}.wasm)
    if(name IN_LIST page_names)
      message(FATAL_ERROR "varnhold_add_page(${target}): the page has a file ${name} of its own, "
                          "which the program's module would overwrite; name the program otherwise")
    endif()
  endforeach()

  # The program reads its files by their names alone, from its current directory.
  set(files)
  set(names)
  foreach(file ${arg_UNPARSED_ARGUMENTS})
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    cmake_path(GET file FILENAME name)
    if(name IN_LIST names)
      message(FATAL_ERROR "varnhold_add_page(${target}): two files named ${name}; the program "
                          "reads them from one directory")
    endif()
    # The page packs the program's files into TARGET.files.
    if(name IN_LIST page_names OR name MATCHES "^${target}\\.(js|wasm|files)$")
      message(FATAL_ERROR "varnhold_add_page(${target}): ${file} would overwrite the page's own "
                          "${name}; give the program its file under another name")
    endif()
    list(APPEND files ${file})
    list(APPEND names ${name})
  endforeach()
  # Whether each file is there, or made by this directory's build, is known once the directory
  # is configured.
  set(deferred "")
  foreach(file ${target} ${files})
    string(APPEND deferred " [==[${file}]==]")
  endforeach()
  cmake_language(EVAL CODE "cmake_language(DEFER CALL varnhold_check_page_files${deferred})")

  if(files)
    varnhold_web_program(${target} WITH_FILES)
  else()
    varnhold_web_program(${target})
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${out})

  if(NOT DEFINED arg_ABOUT)
    set(arg_ABOUT "a program of its own on the Varnhold library")
  endif()
  # programs.json, as the release's lists its programs: the files each reads, what it does.
  set(listed "[]")
  set(i 0)
  foreach(name ${names})
    varnhold_json_string(quoted "${name}")
    string(JSON listed SET "${listed}" ${i} "${quoted}")
    math(EXPR i "${i} + 1")
  endforeach()
  varnhold_json_string(about "${arg_ABOUT}")
  string(JSON entry SET "{}" files "${listed}")
  string(JSON entry SET "${entry}" about "${about}")
  string(JSON manifest SET "{}" ${target} "${entry}")
  set(manifest "${manifest}\n")
  set(written "")
  if(EXISTS ${out}/programs.json)
    file(READ ${out}/programs.json written)
  endif()
  if(NOT written STREQUAL manifest)  # rewritten only when it changes, as the build copies
    file(WRITE ${out}/programs.json "${manifest}")
  endif()

  set(copy_files)
  if(files)
    set(copy_files COMMAND ${CMAKE_COMMAND} -E copy_if_different ${files} ${out})
  endif()
  add_custom_target(${target}_page ALL
                    COMMAND ${CMAKE_COMMAND} -E copy_directory ${page_dir} ${out} ${copy_files}
                    DEPENDS ${files}
                    COMMENT "The page of ${target}: ${out}"
                    VERBATIM)
  if(TARGET varnhold_page)
    add_dependencies(${target}_page varnhold_page)
  endif()
  varnhold_offline(${target}_page ${out})
  add_dependencies(${target}_page_offline ${target})
endfunction()
