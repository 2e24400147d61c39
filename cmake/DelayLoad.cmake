# elk_delay_load(target lib...): `target` imports these system libraries only when it first calls
# into them, instead of at start. A library imported at start that is not one of the system's
# KnownDLLs is looked for in the program's folder first; a delay-loaded one is loaded later, when the
# program has limited the search to the system folder. Each is a delay-import library made from
# the toolchain's import library (same exports), found by -l<lib> before the toolchain's own.
include_guard(GLOBAL)

find_program(ELK_DLLTOOL NAMES i686-w64-mingw32-dlltool dlltool REQUIRED)

function(elk_delay_load target)
  set(dir ${CMAKE_BINARY_DIR}/delayload/${target})
  file(MAKE_DIRECTORY ${dir})
  set(outputs "")
  foreach(lib IN LISTS ARGN)
    find_library(ELK_IMPORT_LIB_${lib} NAMES ${lib} REQUIRED NO_CACHE)
    execute_process(COMMAND ${CMAKE_NM} ${ELK_IMPORT_LIB_${lib}} OUTPUT_VARIABLE symbols
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL " I __imp__[^\r\n]+" imports "${symbols}")
    set(def "LIBRARY ${lib}.dll\nEXPORTS\n")
    foreach(import IN LISTS imports)
      string(REGEX REPLACE "^ I __imp__" "" name "${import}")
      string(APPEND def "${name}\n")
    endforeach()
    file(CONFIGURE OUTPUT ${dir}/${lib}.def CONTENT "${def}" @ONLY)
    add_custom_command(OUTPUT ${dir}/lib${lib}.a
      COMMAND ${ELK_DLLTOOL} --input-def ${dir}/${lib}.def --dllname ${lib}.dll --kill-at
              --output-delaylib ${dir}/lib${lib}.a
      DEPENDS ${dir}/${lib}.def
      COMMENT "Delay-import library for ${lib}.dll")
    list(APPEND outputs ${dir}/lib${lib}.a)
  endforeach()
  add_custom_target(${target}_delay_imports DEPENDS ${outputs})
  add_dependencies(${target} ${target}_delay_imports)
  target_link_directories(${target} BEFORE PRIVATE ${dir})
  # Relinked when a delay-import library changes.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${outputs})
endfunction()
