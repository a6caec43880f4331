# The manual pages: each docs/man/NAME.SECTION.md (pandoc's Markdown) becomes the page
# NAME.SECTION.gz in share/man/manSECTION; a page is added by adding its source file. Without
# pandoc (scripts/setup installs it) the build makes no pages and says so.
find_program(XT_PANDOC pandoc)
file(GLOB xt_manual_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.md)
if(NOT XT_PANDOC)
  message(STATUS "pandoc not found: no manual pages")
  return()
endif()
set(xt_manuals)
foreach(source ${xt_manual_sources})
  get_filename_component(page ${source} NAME_WLE)  # xtavolin-host.1
  string(REGEX MATCH "[^.]+$" section ${page})
  set(roff ${PROJECT_BINARY_DIR}/man/${page})
  add_custom_command(OUTPUT ${roff}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${XT_PANDOC} --standalone --from markdown-smart --to man ${source} -o ${roff}
    COMMAND gzip -9n -f ${roff}
    DEPENDS ${source} VERBATIM)
  list(APPEND xt_manuals ${roff}.gz)
  install(FILES ${roff}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT runtime)
endforeach()
add_custom_target(xt_manuals ALL DEPENDS ${xt_manuals})
