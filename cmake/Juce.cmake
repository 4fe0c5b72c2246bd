# The JUCE modules the updater uses, compiled once into a static library with fixed
# module settings, so that a rebuild of our own code never recompiles JUCE.
set(JUCE_MODULES_DIR /usr/share/juce/modules CACHE PATH "Folder of the JUCE modules")
set(_juce_modules juce_core juce_events juce_data_structures juce_graphics juce_gui_basics)

set(_juce_sources)
foreach(m IN LISTS _juce_modules)
  list(APPEND _juce_sources ${JUCE_MODULES_DIR}/${m}/${m}.cpp)
endforeach()

find_package(Freetype REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)

add_library(juce_modules STATIC ${_juce_sources})
set(_juce_defs
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_USE_XSHM=1
  JUCE_INCLUDE_PNGLIB_CODE=0
  JUCE_INCLUDE_JPEGLIB_CODE=0
  JUCE_INCLUDE_ZLIB_CODE=0
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_DONT_DECLARE_PROJECTINFO=1)
foreach(m IN LISTS _juce_modules)
  list(APPEND _juce_defs JUCE_MODULE_AVAILABLE_${m}=1)
endforeach()
target_compile_definitions(juce_modules PUBLIC ${_juce_defs} $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1> $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)
target_include_directories(juce_modules SYSTEM PUBLIC ${JUCE_MODULES_DIR} ${FREETYPE_INCLUDE_DIRS})
target_compile_options(juce_modules PRIVATE -w)
target_link_libraries(juce_modules PUBLIC Freetype::Freetype PNG::PNG JPEG::JPEG ZLIB::ZLIB PkgConfig::FONTCONFIG
  Threads::Threads ${CMAKE_DL_LIBS} rt)
