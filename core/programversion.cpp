/*
 * Builds the version text; the build macros are joined to the literals at compile time, so each
 * must expand to a string literal.
 */
#include "core/programversion.h"

#include "halvex_build.h"

namespace halvex {

std::string versionInformation(std::string_view program)
{
    return std::string(program) + " (Halvex) " HALVEX_BUILD_VERSION "\n"
           "Copyright (C) " HALVEX_BUILD_COPYRIGHT "\n"
           "License: " HALVEX_BUILD_LICENSE "\n"
           "\n"
           HALVEX_BUILD_CREDIT ".\n";
}

} // namespace halvex
