# Fails when a library file includes a header of a part it must not depend
# on, so that the parts stay separable (the decoder-only library, builds
# without the compressor, the trainers or the legacy decoders):
#   common       nothing but common/
#   entropy      common/, entropy/ (the decoding files not the encoding headers)
#   decompress   common/, the decoding half of entropy/, decompress/
#   legacy       common/, the decoding half of entropy/, legacy/
#   compress     common/, entropy/, compress/
#   dictbuilder  common/, entropy/, compress/, dictbuilder/
#   deprecated   common/ (it uses the public interface)
# The encoding half of entropy/ is the headers named like the sources of
# varn_entropy_encoder_sources in gn/sources.gni. Includes of other folders
# are not judged here.
#   cmake -DROOT=<source dir> -P check_layers.cmake
cmake_minimum_required(VERSION 3.20)
file(READ ${ROOT}/gn/sources.gni gni)
string(REGEX MATCH "(^|\n)varn_entropy_encoder_sources = \\[[^]]*\\]" block "${gni}")
string(REGEX MATCHALL "entropy/[a-z0-9_]+\\.cpp" encoding "${block}")
list(TRANSFORM encoding REPLACE "\\.cpp$" ".h")
list(TRANSFORM encoding REPLACE "^entropy/" "")

set(allowed_common "common")
set(allowed_entropy "common;entropy")
set(allowed_decompress "common;entropy;decompress")
set(allowed_legacy "common;entropy;legacy")
set(allowed_compress "common;entropy;compress")
set(allowed_dictbuilder "common;entropy;compress;dictbuilder")
set(allowed_deprecated "common")
# Folders whose files may use only the decoding half of entropy/.
set(decoding_only decompress legacy)

set(parts common entropy decompress legacy compress dictbuilder deprecated)
set(bad "")
foreach(folder IN LISTS parts)
  file(GLOB files ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h)
  foreach(path IN LISTS files)
    get_filename_component(name ${path} NAME)
    get_filename_component(stem ${path} NAME_WE)
    set(decoding OFF)
    if(folder IN_LIST decoding_only OR (folder STREQUAL "entropy" AND NOT "${stem}.h" IN_LIST encoding))
      set(decoding ON)
    endif()
    file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE ".*\"([a-z_]+)/([^\"]+)\".*" "\\1;\\2" target "${line}")
      list(GET target 0 dir)
      list(GET target 1 header)
      if(NOT dir IN_LIST parts)
        continue()
      elseif(NOT dir IN_LIST allowed_${folder})
        string(APPEND bad "\n  ${folder}/${name} includes ${dir}/${header}")
      elseif(decoding AND dir STREQUAL "entropy" AND header IN_LIST encoding)
        string(APPEND bad "\n  ${folder}/${name} includes the encoder header entropy/${header}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "includes across the parts of the library:${bad}")
endif()
message(STATUS "every library file includes only the parts it may depend on")
