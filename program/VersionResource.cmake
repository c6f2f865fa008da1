# The version resource compiler runs on the build machine while the program
# is built; it needs nothing but the C++ library.
if(NOT TARGET halvex_version_compiler)
  add_executable(halvex_version_compiler ${CMAKE_CURRENT_LIST_DIR}/tools/versioncompiler.cpp)
  target_include_directories(halvex_version_compiler PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(halvex_version_compiler PRIVATE halvex_warnings)
endif()

# halvex_embed_version_resource(<target>): builds the program's version
# resource and places it in a section of the target's ELF file.
#
# The script Halvex.version.rc.in is configured with the project's version and
# HALVEX_COMPANY_NAME, compiled into a VS_VERSIONINFO block at build time and
# assembled into the section .hvxver (core/version/embedded.h). The target
# gets the properties HALVEX_VERSION_SCRIPT (the configured script) and
# HALVEX_VERSION_SECTION (the section's bytes) for tests.
function(halvex_embed_version_resource target)
  foreach(part MAJOR MINOR PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      set(HALVEX_VERSION_${part} 0)
    else()
      set(HALVEX_VERSION_${part} ${PROJECT_VERSION_${part}})
    endif()
  endforeach()
  set(HALVEX_VERSION "${PROJECT_VERSION}")
  # A script string writes a quote as "" and a backslash as \\.
  string(REPLACE "\\" "\\\\" HALVEX_VERSION_COMPANY "${HALVEX_COMPANY_NAME}")
  string(REPLACE "\"" "\"\"" HALVEX_VERSION_COMPANY "${HALVEX_VERSION_COMPANY}")

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_version)
  set(script ${dir}/Halvex.version.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Halvex.version.rc.in ${script} @ONLY)
  add_custom_command(
    OUTPUT ${dir}/version.bin ${dir}/version.S
    COMMAND halvex_version_compiler ${script} ${dir}/version.bin ${dir}/version.S
    DEPENDS halvex_version_compiler ${script}
    COMMENT "Compiling the version resource of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${dir}/version.S)
  set_target_properties(${target} PROPERTIES
    HALVEX_VERSION_SCRIPT ${script}
    HALVEX_VERSION_SECTION ${dir}/version.bin)
endfunction()
