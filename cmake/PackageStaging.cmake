# Run by CPack on the staged files before it packs them: Debian's tools
# want manual pages and the changelog compressed, without a time stamp in
# the gzip header so that the package is reproducible.
find_program(gzip_program gzip REQUIRED)
file(GLOB_RECURSE plain
  "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man*/*.[0-9]"
  "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/halvex/changelog")
foreach(file IN LISTS plain)
  execute_process(COMMAND ${gzip_program} -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
