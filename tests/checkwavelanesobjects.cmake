# Holds every object of the renderer's per-instruction-set passes
# (render/passes/wavelanes*.cpp) to what their region compiled for one set allows
# (render/passes/wavelanes.h), so that no code compiled for a set can run on a
# processor without it:
# 1. no global symbol but the object's own table, and above all no weak one
#    (an inline function's out-of-line copy, a template's instance), which
#    the linker may pick for every caller in the program;
# 2. no code run at start-up or exit: the table is constant-initialised.
# What is local to the object (the passes, in the program's anonymous
# namespace) is reached only through its table. Sanitizers add data of their
# own, and a constructor and destructor that they build outside the region;
# those are let through.
#
#   cmake -DNM=<nm> -DOBJDUMP=<objdump> -DOBJECTS=<objects> [-DTABLES=ON]
#         [-DSANITIZED=ON] -P checkwavelanesobjects.cmake
#
# OBJECTS lists the objects, named after their sources: wavelanesavx2.cpp.o
# may define kWaveOpsAvx2 and nothing else. With TABLES, each must define its
# table (on other processors the vector sets' files are empty).
cmake_minimum_required(VERSION 3.16)

if(NOT NM OR NOT OBJDUMP OR NOT OBJECTS)
    message(FATAL_ERROR
        "usage: cmake -DNM=<nm> -DOBJDUMP=<objdump> -DOBJECTS=<objects> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()

set(failures "")
foreach(object IN LISTS OBJECTS)
    if(object STREQUAL "")
        continue()
    endif()
    get_filename_component(file "${object}" NAME)
    if(NOT file MATCHES "^wavelanes([a-z]+)([0-9]*)\\.")
        string(APPEND failures "${file}: not an object of render/passes/wavelanes*.cpp\n")
        continue()
    endif()
    # wavelanesavx512 -> kWaveOpsAvx512
    string(SUBSTRING "${CMAKE_MATCH_1}" 0 1 initial)
    string(SUBSTRING "${CMAKE_MATCH_1}" 1 -1 rest)
    string(TOUPPER "${initial}" initial)
    set(table "kWaveOps${initial}${rest}${CMAKE_MATCH_2}")
    set(allowed "${table}")
    if(SANITIZED)
        # AddressSanitizer's marker of the table, and the unwinder's pointer
        # to the C++ personality routine: data, made by the compiler.
        list(APPEND allowed "__odr_asan.${table}" "DW.ref.__gxx_personality_v0")
    endif()

    # One symbol a line, as "name type value size"; raw (mangled) names, so
    # that a line splits at its spaces.
    execute_process(COMMAND "${NM}" --defined-only -P "${object}"
        OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        string(APPEND failures "${file}: ${NM} failed: ${errors}\n")
        continue()
    endif()
    string(REPLACE "\n" ";" lines "${listing}")
    set(found FALSE)
    set(offending "")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^([^ ]+) ([A-Za-z]) ")
            continue()
        endif()
        set(name "${CMAKE_MATCH_1}")
        set(type "${CMAKE_MATCH_2}")
        if(name STREQUAL table)
            set(found TRUE)
        elseif(type MATCHES "^[A-Zuvw]$")
            # Upper case is global; u, v and w are global too (unique, weak).
            # clang's function sanitizer adds the type information of
            # functions: data too.
            if(NOT name IN_LIST allowed AND NOT (SANITIZED AND name MATCHES "^_ZT[IS]F"))
                list(APPEND offending "${type} ${name}")
            endif()
        elseif(name MATCHES "^(_GLOBAL__|__cxx_global_var_init|__static_initialization)")
            # A dynamic initialiser, as GCC and clang name it.
            list(APPEND offending "${type} ${name}")
        endif()
    endforeach()

    execute_process(COMMAND "${OBJDUMP}" -h "${object}"
        OUTPUT_VARIABLE sections ERROR_VARIABLE errors RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        string(APPEND failures "${file}: ${OBJDUMP} failed: ${errors}\n")
        continue()
    endif()
    # The sanitizers' own constructors are there in every object.
    if(NOT SANITIZED AND sections MATCHES " (\\.init_array|\\.fini_array|\\.ctors|\\.dtors)[^ ]*")
        list(APPEND offending "code run at start-up or exit (section ${CMAKE_MATCH_1})")
    endif()

    if(offending)
        # Demangled, for the reader.
        execute_process(COMMAND "${NM}" -C --defined-only "${object}" OUTPUT_VARIABLE readable)
        list(JOIN offending "\n    " offending)
        string(APPEND failures
            "${file} holds more than its table ${table}:\n    ${offending}\n"
            "  all that it defines:\n${readable}")
    elseif(TABLES AND NOT found)
        string(APPEND failures "${file} does not define ${table}\n")
    else()
        message(STATUS "${file}: only ${table}")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
