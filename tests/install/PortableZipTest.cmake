# Unpacks the portable zip and compares it with the builds: one folder per
# build with exactly its program files and the default settings, and the
# note on which to take; nothing else.
#   cmake -DZIP= -DBIN32= -DBIN64= -DSETTINGS= -DPROGRAM_FILES=a|b|... -DSCRATCH= -P PortableZipTest.cmake
string(REPLACE "|" ";" program_files "${PROGRAM_FILES}")
file(REMOVE_RECURSE ${SCRATCH})
file(ARCHIVE_EXTRACT INPUT ${ZIP} DESTINATION ${SCRATCH})

file(GLOB roots RELATIVE ${SCRATCH} ${SCRATCH}/*)
list(LENGTH roots count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "the zip should hold one folder, not: ${roots}")
endif()
set(root ${SCRATCH}/${roots})

file(GLOB_RECURSE found RELATIVE ${root} ${root}/*)
set(expected ReadMe.txt)
foreach(build 32 64)
    foreach(name ${program_files} host.xml)
        list(APPEND expected ${build}-bit/${name})
    endforeach()
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "the zip holds\n  ${found}\ninstead of\n  ${expected}")
endif()

set(failures "")
foreach(build 32 64)
    foreach(name ${program_files})
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${root}/${build}-bit/${name} ${BIN${build}}/${name}
                        RESULT_VARIABLE differs)
        if(differs)
            string(APPEND failures "  ${build}-bit/${name} is not the ${build}-bit build's\n")
        endif()
    endforeach()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${root}/${build}-bit/host.xml ${SETTINGS}
                    RESULT_VARIABLE differs)
    if(differs)
        string(APPEND failures "  ${build}-bit/host.xml is not the default settings file\n")
    endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
if(failures)
    message(FATAL_ERROR "the zip's files differ:\n${failures}")
endif()
