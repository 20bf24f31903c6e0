# Long QTest programs run as several ctest entries, so that ctest can run their
# parts side by side.
#
# softphone_qtest_split(target
#     PREFIX name           the entries' names: name:<row>, name:<function> or name-<n>
#     ROWS function         one entry per data row of that function (`-datatags`),
#                           and one for each other function
#   | SHARDS n              the functions (`-functions`), dealt round in declaration
#                           order to n entries: each is one process running its share
#     COMMAND wrapper...    what runs the program (the program's path and the
#                           functions or row are appended)
#     LABELS labels...  TIMEOUT seconds  ENVIRONMENT VAR=value...
#     COST n                how early ctest starts the entries when it has no
#                           times of its own yet (a clean build): long ones first)
#
# The list is read from the built program after each link, as CMake's own
# gtest_discover_tests does, so a new row or function gets its place without a
# word here; until the program is built, one entry says so and fails.
set(SOFTPHONE_QTEST_LIST_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/SoftphoneQtTestList.cmake)

function(softphone_qtest_split target)
    cmake_parse_arguments(S "" "PREFIX;ROWS;SHARDS;TIMEOUT;COST" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
    if(NOT S_PREFIX)
        set(S_PREFIX ${target})
    endif()
    set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
    # Lists are handed over in a file of their own: on a command line each ;
    # would split an argument.
    file(CONFIGURE OUTPUT ${base}_split.cmake CONTENT [==[
set(PREFIX [=[@S_PREFIX@]=])
set(ROWS [=[@S_ROWS@]=])
set(SHARDS [=[@S_SHARDS@]=])
set(COMMAND [=[@S_COMMAND@]=])
set(LABELS [=[@S_LABELS@]=])
set(TIMEOUT [=[@S_TIMEOUT@]=])
set(COST [=[@S_COST@]=])
set(ENVIRONMENT [=[@S_ENVIRONMENT@]=])
]==] @ONLY)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${target}> -D SETTINGS=${base}_split.cmake
            -D OUTPUT=${base}_entries.cmake -P ${SOFTPHONE_QTEST_LIST_SCRIPT}
        BYPRODUCTS ${base}_entries.cmake
        VERBATIM)
    file(WRITE ${base}_include.cmake
        "if(EXISTS [==[${base}_entries.cmake]==])\n"
        "  include([==[${base}_entries.cmake]==])\n"
        "else()\n"
        "  add_test([==[${S_PREFIX}-NOT_BUILT]==] [==[${S_PREFIX}-NOT_BUILT]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()
