# The layers, as the build sees them.
#
# Each library exports only the headers it lists: they are linked, at the path
# they have from the source root ("skin/Region.h"), into an include folder of
# the library's own in the build tree, and that folder is the library's PUBLIC
# include directory. A target therefore sees the headers of the libraries it
# links (and of what those link PUBLIC) and nothing else: an include of a
# library it does not link fails to compile. The libraries' own sources include
# their headers through the same folder, so every include reads the same from
# everywhere.
#
# At the end of the configure step the libraries, their headers and sources and
# their link lines are written to layers.json in the build folder, which
# tools/check_layers.py reads (the `layers` test).

# softphone_library(name sources...): a static library of the program.
function(softphone_library name)
    add_library(${name} STATIC ${ARGN})
    softphone_headers(${name} PUBLIC)
    set_property(GLOBAL APPEND PROPERTY SOFTPHONE_LIBRARIES ${name})
endfunction()

# softphone_headers(target PUBLIC|PRIVATE): the headers among the target's
# sources go into its include folder, given with that scope. Executables with
# headers of their own use it with PRIVATE. The links are made once the folder's
# CMakeLists.txt is read, so sources added later with target_sources count too.
function(softphone_headers target scope)
    set(root ${PROJECT_BINARY_DIR}/include/${target})
    target_include_directories(${target} ${scope} ${root})
    # A deferred call reads its arguments when it runs: pass them as values.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL softphone_link_headers [[${target}]] [[${root}]])")
endfunction()

function(softphone_link_headers target root)
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    set(wanted "")
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.h$")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE)
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${source} NORMALIZE in_tree)
        if(NOT in_tree)
            continue()
        endif()
        cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
        set(link ${root}/${relative})
        list(APPEND wanted ${link})
        if(IS_SYMLINK ${link})
            file(READ_SYMLINK ${link} points_to)
            if(points_to STREQUAL source)
                continue()
            endif()
            file(REMOVE ${link})  # a link from a source tree since moved
        endif()
        cmake_path(GET link PARENT_PATH parent)
        file(MAKE_DIRECTORY ${parent})
        file(CREATE_LINK ${source} ${link} SYMBOLIC)
    endforeach()
    # A header no longer listed leaves the folder.
    file(GLOB_RECURSE present LIST_DIRECTORIES false ${root}/*)
    foreach(link IN LISTS present)
        if(NOT link IN_LIST wanted)
            file(REMOVE ${link})
        endif()
    endforeach()
endfunction()

# softphone_link_contents(target library...): the target links these libraries
# for what they carry compiled in (resources), not for their headers.
function(softphone_link_contents target)
    target_link_libraries(${target} PRIVATE ${ARGN})
    set_property(TARGET ${target} APPEND PROPERTY SOFTPHONE_CONTENTS_OF ${ARGN})
endfunction()

# The program's own targets named in a link line (Qt, pkg-config and system
# libraries left out); a PRIVATE link of a static library stands in its
# interface as $<LINK_ONLY:...> and is left out of the PUBLIC ones.
function(softphone_own_links out)
    get_property(libraries GLOBAL PROPERTY SOFTPHONE_LIBRARIES)
    set(own "")
    foreach(item IN LISTS ARGN)
        if(item IN_LIST libraries)
            list(APPEND own "\"${item}\"")
        endif()
    endforeach()
    list(JOIN own ", " text)
    set(${out} "[${text}]" PARENT_SCOPE)
endfunction()

function(softphone_write_layers)
    get_property(libraries GLOBAL PROPERTY SOFTPHONE_LIBRARIES)
    set(entries "")
    foreach(library IN LISTS libraries)
        get_target_property(sources ${library} SOURCES)
        get_target_property(dir ${library} SOURCE_DIR)
        get_target_property(links ${library} LINK_LIBRARIES)
        get_target_property(interface ${library} INTERFACE_LINK_LIBRARIES)
        get_target_property(contents ${library} SOFTPHONE_CONTENTS_OF)
        set(files "")
        foreach(source IN LISTS sources)
            if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(h|cpp)$")
                continue()
            endif()
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE)
            cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
            list(APPEND files "\"${relative}\"")
        endforeach()
        list(JOIN files ", " files)
        softphone_own_links(links_json ${links})
        softphone_own_links(public_json ${interface})
        softphone_own_links(contents_json ${contents})
        list(APPEND entries "    \"${library}\": {\"sources\": [${files}],\n      \"links\": ${links_json}, \"public\": ${public_json}, \"contents\": ${contents_json}}")
    endforeach()
    list(JOIN entries ",\n" entries)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/layers.json
        @ONLY CONTENT "{\n  \"source_root\": \"${PROJECT_SOURCE_DIR}\",\n  \"libraries\": {\n${entries}\n  }\n}\n")
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL softphone_write_layers)
