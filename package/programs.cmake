# Installs a program into VARNHOLD_LIBEXEC_DIR, beside the files it reads from its current directory,
# and a command of the same name into bin/ that runs it there. A web build installs the page
# instead, with none of the release's programs.
function(varnhold_install_program target)
  if(NOT VARNHOLD_INSTALL OR EMSCRIPTEN)
    return()
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${VARNHOLD_LIBEXEC_DIR})
  set(program ${target})
  file(RELATIVE_PATH libexec_from_bin /${CMAKE_INSTALL_BINDIR} /${VARNHOLD_LIBEXEC_DIR})
  configure_file(${PROJECT_SOURCE_DIR}/package/launcher.sh.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.sh
                 @ONLY)
  install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/${target}.sh DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME ${target})
endfunction()

# Installs files a program reads into VARNHOLD_LIBEXEC_DIR, beside it.
function(varnhold_install_program_files)
  if(VARNHOLD_INSTALL AND NOT EMSCRIPTEN)
    install(FILES ${ARGN} DESTINATION ${VARNHOLD_LIBEXEC_DIR})
  endif()
endfunction()
