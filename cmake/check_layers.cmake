# cmake -DROOT=<source dir> -P check_layers.cmake
# Every quoted include of a layer must resolve to a header of that layer or
# of a layer below it; a header found nowhere in the tree is an error too.
cmake_minimum_required(VERSION 3.25)

# layer folder -> folders (or single headers) its files may include from.
set(allowed_base base)
set(allowed_codecs_abc codecs/abc base)
set(allowed_codecs_zzip codecs/zzip base)
set(allowed_codecs_synlz codecs/synlz base)
set(allowed_codecs_tarvex codecs/tarvex base)
set(allowed_plugin_host plugin/host base)
set(allowed_plugin_archive plugin/archive plugin/host base)
# The settings' rows are plain data the dispatch hands to the coders.
set(allowed_plugin_methods plugin/methods plugin/settings/settings.h plugin/archive plugin/host base codecs/abc
    codecs/zzip codecs/synlz)
set(allowed_plugin_settings plugin/settings plugin/methods/method_table.h plugin/host base)
set(allowed_plugin_settings_app plugin/settings/app plugin/settings plugin/host base)
set(allowed_plugin_exports plugin/exports plugin/settings plugin/methods plugin/archive plugin/host base codecs/abc
    codecs/zzip codecs/synlz)
# The console speaks to the plug-in through its exports only; the method
# table is plain data it shares, and it reads an archive's header with the
# plug-in's own reader to name a missing library.
set(allowed_console console plugin/methods/method_table.h plugin/archive plugin/host base)
set(layers base codecs/abc codecs/zzip codecs/synlz codecs/tarvex plugin/host plugin/archive plugin/methods
    plugin/settings plugin/settings/app plugin/exports console)

# Where each header of the product lives.
foreach(layer IN LISTS layers)
  file(GLOB headers RELATIVE ${ROOT}/${layer} ${ROOT}/${layer}/*.h)
  foreach(h IN LISTS headers)
    if(DEFINED home_${h})
      message(SEND_ERROR "header ${h} exists in ${home_${h}} and ${layer}: names must be unique")
    endif()
    set(home_${h} ${layer})
  endforeach()
endforeach()

set(failures 0)
foreach(layer IN LISTS layers)
  string(REPLACE "/" "_" key ${layer})
  file(GLOB sources ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  foreach(src IN LISTS sources)
    file(STRINGS ${src} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" inc "${line}")
      file(RELATIVE_PATH rel ${ROOT} ${src})
      if(NOT DEFINED home_${inc})
        message(SEND_ERROR "${rel}: includes \"${inc}\", which is no header of the product")
        math(EXPR failures "${failures} + 1")
      elseif(NOT home_${inc} IN_LIST allowed_${key} AND NOT "${home_${inc}}/${inc}" IN_LIST allowed_${key})
        message(SEND_ERROR "${rel}: includes \"${inc}\" from ${home_${inc}}, a layer above ${layer}")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) cross the layers")
endif()
message(STATUS "layers: every include points down")
