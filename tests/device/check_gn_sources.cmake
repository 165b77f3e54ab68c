# Fails when gn/sources.gni and the library's source files disagree. Both
# builds compile exactly the files listed there, so each library .cpp must
# be in the list of its folder (one list for each folder; entropy/ has one
# per direction, and a file is in exactly one of them), each listed file
# must exist, and each public header must be listed and be among the
# inner-API headers of bundle.json.
#   cmake -DROOT=<source dir> -P check_gn_sources.cmake
cmake_minimum_required(VERSION 3.20)
file(READ ${ROOT}/gn/sources.gni gni)
function(gn_list name out)
  string(REGEX MATCH "(^|\n)${name} = \\[[^]]*\\]" block "${gni}")
  string(REGEX MATCHALL "\"[^\"]+\"" items "${block}")
  string(REPLACE "\"" "" items "${items}")
  list(SORT items)
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

set(bad "")
# folder, then the lists that together hold its files.
set(folders
  "common:varn_common_sources"
  "entropy:varn_entropy_decoder_sources,varn_entropy_encoder_sources"
  "decompress:varn_decoder_sources"
  "compress:varn_encoder_sources"
  "dictbuilder:varn_dictbuilder_sources"
  "legacy:varn_legacy_sources"
  "deprecated:varn_deprecated_sources"
  "include:varn_public_headers")
foreach(entry IN LISTS folders)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(GET parts 1 lists)
  string(REPLACE "," ";" lists "${lists}")
  if(folder STREQUAL "include")
    file(GLOB files RELATIVE ${ROOT} ${ROOT}/include/*.h)
  else()
    file(GLOB files RELATIVE ${ROOT} ${ROOT}/${folder}/*.cpp)
  endif()
  set(listed "")
  foreach(name IN LISTS lists)
    gn_list(${name} items)
    foreach(f IN LISTS items)
      if(f IN_LIST listed)
        string(APPEND bad "\n  ${f} is listed twice in the ${folder} lists of gn/sources.gni")
      endif()
      if(NOT f MATCHES "^${folder}/[^/]+$")
        string(APPEND bad "\n  ${f} is in ${name} of gn/sources.gni, which holds only ${folder}/")
      elseif(NOT EXISTS ${ROOT}/${f})
        string(APPEND bad "\n  ${f} is listed in ${name} of gn/sources.gni but does not exist")
      endif()
    endforeach()
    list(APPEND listed ${items})
  endforeach()
  foreach(f IN LISTS files)
    if(NOT f IN_LIST listed)
      string(REPLACE ";" " or " where "${lists}")
      string(APPEND bad "\n  ${f} is missing from gn/sources.gni (${where})")
    endif()
  endforeach()
endforeach()
# bundle.json names the public headers as libvarn_shared's inner API.
file(GLOB headers RELATIVE ${ROOT} ${ROOT}/include/*.h)
file(READ ${ROOT}/bundle.json bundle)
foreach(h IN LISTS headers)
  get_filename_component(name ${h} NAME)
  if(NOT bundle MATCHES "\"${name}\"")
    string(APPEND bad "\n  ${name} is missing from the header_files of bundle.json")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "the source lists are out of date:${bad}")
endif()
message(STATUS "gn/sources.gni lists every library source and public header; bundle.json every header")
