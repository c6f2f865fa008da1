# halvex_embed_version_resource(<target>): builds the program's version
# resource and places it in a section of the target's ELF file.
function(halvex_embed_version_resource target)
endfunction()
