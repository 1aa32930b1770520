# The code map's rules, checked on every source under src/: a folder includes
# only the folders below it (serve -> app -> cli -> emulator -> image, link ->
# console -> base), and below app/ nothing prints: no file there includes the
# console's printing operations or its output sink, only the transcript the
# caller renders.
#   cmake -DSOURCE_DIR=src -P layers.cmake
cmake_minimum_required(VERSION 3.20)
set(order base console link image emulator cli app serve)
# What each folder may include besides itself.
set(below_base "")
set(below_console base)
set(below_link base console)
set(below_image base console)
set(below_emulator base console link image)
set(below_cli base console link image emulator)
set(below_app base console link image emulator cli)
set(below_serve base console link image emulator cli app)
set(printing "console/console.h;console/output_sink.h;console/std_stream_sink.h")

set(faults "")
foreach(folder IN LISTS order)
  file(GLOB sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include \"[a-z_]+/[a-z0-9_]+\\.h\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([a-z_]+)/([a-z0-9_]+\\.h)\".*" "\\1" included_folder "${line}")
      string(REGEX REPLACE "^#include \"([a-z_]+/[a-z0-9_]+\\.h)\".*" "\\1" included "${line}")
      if(NOT included_folder IN_LIST order OR included_folder STREQUAL folder)
        continue()
      endif()
      if(NOT included_folder IN_LIST below_${folder})
        list(APPEND faults "${source}: ${folder}/ includes ${included} from a layer above it")
      elseif(NOT folder STREQUAL "app" AND NOT folder STREQUAL "serve" AND included IN_LIST printing)
        list(APPEND faults "${source}: ${folder}/ includes ${included}: below app/ nothing prints")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "every include runs downward; nothing below app/ prints")
