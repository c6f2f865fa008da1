# Run by CPack on the staged files before it packs them: Debian's tools
# want manual pages and the changelog compressed, without a time stamp in
# the gzip header so that the package is reproducible.
find_program(gzip_program gzip REQUIRED)
# Each package's files are staged in a folder of their own.
file(GLOB_RECURSE staged "${CPACK_TEMPORARY_DIRECTORY}/*")
set(plain ${staged})
list(FILTER plain INCLUDE REGEX "/share/man/man[^/]*/[^/]*\\.[0-9]$|/share/doc/[^/]*/changelog$")
foreach(file IN LISTS plain)
  execute_process(COMMAND ${gzip_program} -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
