# The program's folders are libraries stacked one way: app, dialogs, render
# (with render/passes), view, pacing and platform, each linking only those
# below it. A library sees the headers of its own folder and of the libraries
# it links, and no others: its include root in the build tree holds a link
# to its own folder alone, under the folder's path, so that
# #include "render/qtvelmora.h" resolves where render is linked and fails to
# build anywhere below it.
#
#   velmora_library(velmorarender STATIC file.h file.cpp ...)
function(velmora_library name kind)
    add_library(${name} ${kind} ${ARGN})
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set(root ${PROJECT_BINARY_DIR}/include/${name})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
    target_include_directories(${name} PUBLIC ${root})
endfunction()
