# Reads the library's source lists from gn/sources.gni, their one home (GN
# cannot glob and imports the same file), so that both builds compile the
# same files in the same parts. Editing the file re-runs the configuration.
#   varn_gn_list(<gni list name> <output variable>)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/gn/sources.gni)
file(READ ${PROJECT_SOURCE_DIR}/gn/sources.gni VARN_GNI_TEXT)
function(varn_gn_list name out)
  string(REGEX MATCH "(^|\n)${name} = \\[[^]]*\\]" block "${VARN_GNI_TEXT}")
  if(NOT block)
    message(FATAL_ERROR "gn/sources.gni has no list ${name}")
  endif()
  string(REGEX MATCHALL "\"[^\"]+\"" items "${block}")
  string(REPLACE "\"" "" items "${items}")
  list(TRANSFORM items PREPEND ${PROJECT_SOURCE_DIR}/)
  set(${out} "${items}" PARENT_SCOPE)
endfunction()
