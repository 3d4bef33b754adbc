# Shipped binaries go out stripped; their debug information stays beside them in bin/ as
# <file>.debug (for example MarvessaSironaSensor.exe.debug), linked from the binary by a
# .gnu_debuglink section, so gdb and addr2line still read a crash address from a clinic.
#
#   marvessa_split_debug_info(<target>)
#
# The tests and benchmarks run the stripped file, which is the one that ships.
function(marvessa_split_debug_info target)
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "objcopy of the toolchain not found: cannot split the debug information of ${target}")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE_NAME:${target}>
    # The link names the .debug file and holds its checksum; run where both lie, so the name
    # carries no build path.
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Splitting the debug information of ${target} into bin/<file>.debug"
    VERBATIM)
endfunction()
