# The folders of src/ as the build holds them: one static library per folder of src/layers.txt, each
# compiled against an include folder of its own and linking the folders its line names.
#
# A folder's include folder, build/layers/NAME/, holds links named like the project's folders to the
# folder itself and to every folder it may include, and nothing else. So an #include of a folder it
# may not use names no file and the build stops there, at the including line. The libraries link in
# the file's order because each links only the folders its line names; as a static library's call
# upward still resolves whenever a program links the upper file anyway, the built libraries' symbols
# are checked too (runner_check_layer_links), and every header is compiled on its own with its folder's
# include folder (runner_check_layer_headers). What none of them can see, an include written as a
# relative path, is left to scripts/check-includes.py.

set(RUNNER_LAYERS_FILE ${CMAKE_SOURCE_DIR}/src/layers.txt)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${RUNNER_LAYERS_FILE})

# Reads src/layers.txt: every folder in order into RUNNER_LAYERS, and for each the folders its line
# names (RUNNER_LAYER_BELOW_<folder>) and the folders it may include, itself among them
# (RUNNER_LAYER_REACH_<folder>), as global properties. The file's full check is
# scripts/check-includes.py; here a line that cannot be built from stops the configuration.
function(runner_read_layers)
  file(READ ${RUNNER_LAYERS_FILE} text)
  # Comments may hold anything: they go first, then what would split or group a CMake list (no
  # folder's name holds it); the line breaks stay, so the lines keep their numbers.
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  string(REPLACE ";" " " text "${text}")
  string(REPLACE "[" " " text "${text}")
  string(REPLACE "]" " " text "${text}")
  string(REPLACE "\\" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(order)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    set(where "src/layers.txt:${number}")
    if(NOT line MATCHES "^([^: \t]+)[ \t]*:(.*)$")
      message(FATAL_ERROR "${where}: expected 'FOLDER: BELOW...', got '${line}'")
    endif()
    set(name ${CMAKE_MATCH_1})
    string(STRIP "${CMAKE_MATCH_2}" rest)
    if(name IN_LIST order)
      message(FATAL_ERROR "${where}: ${name} is listed twice")
    endif()
    if(NOT name MATCHES "^/" AND NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/src/${name})
      message(FATAL_ERROR "${where}: ${name} is not a folder of src/")
    endif()
    separate_arguments(below UNIX_COMMAND "${rest}")
    set(reach ${name})
    foreach(other IN LISTS below)
      if(NOT other IN_LIST order)
        message(FATAL_ERROR "${where}: ${name} names ${other}, which is not listed before it")
      endif()
      get_property(other_reach GLOBAL PROPERTY RUNNER_LAYER_REACH_${other})
      list(APPEND reach ${other_reach})
    endforeach()
    list(REMOVE_DUPLICATES reach)
    list(SORT reach)
    set_property(GLOBAL PROPERTY RUNNER_LAYER_BELOW_${name} ${below})
    set_property(GLOBAL PROPERTY RUNNER_LAYER_REACH_${name} ${reach})
    list(APPEND order ${name})
  endforeach()
  set_property(GLOBAL PROPERTY RUNNER_LAYERS ${order})
  # The include folders of folders no longer listed go, so nothing can build against them.
  set(ids)
  foreach(name IN LISTS order)
    string(REPLACE "/" "_" id "${name}")
    list(APPEND ids ${id})
  endforeach()
  file(GLOB made LIST_DIRECTORIES true RELATIVE ${CMAKE_BINARY_DIR}/layers ${CMAKE_BINARY_DIR}/layers/*)
  foreach(id IN LISTS made)
    if(IS_DIRECTORY ${CMAKE_BINARY_DIR}/layers/${id} AND NOT id IN_LIST ids)
      file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/layers/${id})
    endif()
  endforeach()
endfunction()
runner_read_layers()

# The library of a folder of src/: runner_ and its name, "/" written "_" (core/util: runner_core_util).
function(runner_layer_target folder out)
  string(REPLACE "/" "_" name "${folder}")
  set(${out} runner_${name} PARENT_SCOPE)
endfunction()

# The include folder of a listed folder, made (or remade when its reach changed) at configure time.
function(runner_layer_root folder out)
  get_property(layers GLOBAL PROPERTY RUNNER_LAYERS)
  if(NOT folder IN_LIST layers)
    message(FATAL_ERROR "${folder} is not listed in src/layers.txt")
  endif()
  get_property(reach GLOBAL PROPERTY RUNNER_LAYER_REACH_${folder})
  # Only the folders of src/ are included by their project name; those beside it are not.
  list(FILTER reach EXCLUDE REGEX "^/")
  # A link to a folder shows the folders inside it too: one that is listed on its own and may not be
  # included would be reachable through it.
  foreach(inner IN LISTS layers)
    if(NOT inner IN_LIST reach)
      foreach(outer IN LISTS reach)
        string(FIND "${inner}" "${outer}/" at)
        if(at EQUAL 0)
          message(FATAL_ERROR "src/layers.txt: ${folder} may include ${outer} but not ${inner} inside "
                              "it, which the build cannot hold apart: list ${outer}'s files in a folder "
                              "of their own")
        endif()
      endforeach()
    endif()
  endforeach()
  # core/util's is layers/core_util, /tools/posix's (beside src/) layers/_tools_posix (as above).
  string(REPLACE "/" "_" id "${folder}")
  set(root ${CMAKE_BINARY_DIR}/layers/${id})
  set(stamp ${root}/.reach)
  set(made "")
  if(EXISTS ${stamp})
    file(READ ${stamp} made)
  endif()
  if(NOT made STREQUAL "${reach}")
    file(REMOVE_RECURSE ${root})
    foreach(reached IN LISTS reach)
      get_filename_component(parent ${root}/${reached} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${reached} ${root}/${reached} SYMBOLIC)
    endforeach()
    file(WRITE ${stamp} "${reach}")
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# runner_in_layer(TARGET FOLDER): TARGET is built from FOLDER's files. It includes through FOLDER's
# include folder (and the generated headers) and links the libraries of the folders FOLDER's line
# names.
function(runner_in_layer target folder)
  runner_layer_root(${folder} root)
  target_include_directories(${target} PRIVATE ${root})
  get_property(below GLOBAL PROPERTY RUNNER_LAYER_BELOW_${folder})
  foreach(other IN LISTS below)
    runner_layer_target(${other} library)
    if(NOT TARGET ${library})
      message(FATAL_ERROR "${folder} names ${other} in src/layers.txt, whose library ${library} is not "
                          "defined before it")
    endif()
    target_link_libraries(${target} PUBLIC ${library})
  endforeach()
  target_link_libraries(${target} PUBLIC runner_options)
endfunction()

# runner_layer(FOLDER SOURCE...): FOLDER's static library (see runner_layer_target), from sources that
# all lie in FOLDER (relative to src/).
function(runner_layer folder)
  foreach(source IN LISTS ARGN)
    string(FIND "${source}" "${folder}/" at)
    if(NOT at EQUAL 0)
      message(FATAL_ERROR "${source} is given to the library of ${folder}, which it is not in")
    endif()
  endforeach()
  runner_layer_target(${folder} library)
  add_library(${library} STATIC ${ARGN})
  runner_in_layer(${library} ${folder})
  set_property(GLOBAL APPEND PROPERTY RUNNER_LAYER_LIBRARIES ${folder})
endfunction()

# After the last library: the build checks the built libraries' calls against src/layers.txt
# (scripts/check-layer-links.py), again whenever one of them changes. A call against the direction,
# declared by hand where no include shows it, stops the build as an include does.
function(runner_check_layer_links)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  get_property(folders GLOBAL PROPERTY RUNNER_LAYER_LIBRARIES)
  set(listing "")
  set(libraries)
  foreach(folder IN LISTS folders)
    runner_layer_target(${folder} library)
    get_property(reach GLOBAL PROPERTY RUNNER_LAYER_REACH_${folder})
    list(JOIN reach " " reach)
    string(APPEND listing "${folder}\t$<TARGET_FILE:${library}>\t${reach}\n")
    list(APPEND libraries ${library})
  endforeach()
  set(list_file ${CMAKE_BINARY_DIR}/layers/libraries.txt)
  file(GENERATE OUTPUT ${list_file} CONTENT "${listing}")
  set(script ${CMAKE_SOURCE_DIR}/scripts/check-layer-links.py)
  set(stamp ${CMAKE_BINARY_DIR}/layers/libraries.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND Python3::Interpreter ${script} ${CMAKE_NM} ${list_file} ${stamp}
    DEPENDS ${libraries} ${list_file} ${script}
    COMMENT "Checking the calls between the libraries of src/ against src/layers.txt"
    VERBATIM)
  add_custom_target(runner_layer_links ALL DEPENDS ${stamp})
endfunction()

# After the last library: every header of a folder of src/ is compiled on its own, once per build, as
# its folder's library compiles that folder's files. A header that no file of its own folder compiles
# (one that holds all its code, such as core/util/signal.h) is then held like the rest, so an include
# against the direction stops the build at its line, and one that leans on an include before it fails
# to compile. Per folder an object library runner_<folder>_headers, one generated file per header that
# includes only it, built with the library's own include folder, definitions, options and links (Qt's
# flags for gui/); nothing of it is linked, and it is not moc'ed (the library's AUTOMOC sees each
# header already). A platform's own headers (posix/, win32/) are compiled on their platform only.
function(runner_check_layer_headers)
  if(WIN32)
    set(elsewhere posix)
  else()
    set(elsewhere win32)
  endif()
  get_property(layers GLOBAL PROPERTY RUNNER_LAYERS)
  get_property(folders GLOBAL PROPERTY RUNNER_LAYER_LIBRARIES)
  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/src
         ${CMAKE_SOURCE_DIR}/src/${folder}/*.h)
    set(sources)
    foreach(header IN LISTS headers)
      if(header MATCHES "/${elsewhere}/")
        continue()
      endif()
      # A header of a folder listed on its own inside this one is that folder's.
      set(own TRUE)
      foreach(inner IN LISTS layers)
        string(FIND "${header}" "${inner}/" at)
        string(FIND "${inner}" "${folder}/" inside)
        if(at EQUAL 0 AND inside EQUAL 0)
          set(own FALSE)
        endif()
      endforeach()
      if(own)
        set(source ${CMAKE_CURRENT_BINARY_DIR}/headers/${header}.cpp)
        # Written only when it changes, so a new configuration compiles nothing again.
        file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
        list(APPEND sources ${source})
      endif()
    endforeach()
    if(NOT sources)
      continue()
    endif()
    runner_layer_target(${folder} library)
    add_library(${library}_headers OBJECT ${sources})
    set_target_properties(${library}_headers PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    # The library's own values replace the ones the target starts with (those of the folder, which the
    # library holds too), so each header is compiled exactly as the library's files are.
    foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES
                     LINK_LIBRARIES POSITION_INDEPENDENT_CODE CXX_STANDARD CXX_EXTENSIONS)
      get_target_property(value ${library} ${property})
      if(value)
        set_property(TARGET ${library}_headers PROPERTY ${property} "${value}")
      endif()
    endforeach()
  endforeach()
endfunction()
