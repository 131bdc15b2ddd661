# Run by CPack on the staged files, after its own strip and before packing.
# Takes out the sections that Debian's dh_strip also removes: .comment (the
# compiler's version strings) and .note, which nothing reads at run time.
# CPACK_VURN_STRIP is the build's strip program.
file(GLOB_RECURSE stagedFiles LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(stagedFile IN LISTS stagedFiles)
    if(IS_SYMLINK "${stagedFile}")
        continue()
    endif()
    # Every ELF file starts with these four bytes.
    file(READ "${stagedFile}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        execute_process(
            COMMAND "${CPACK_VURN_STRIP}" --remove-section=.comment --remove-section=.note "${stagedFile}"
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
