# Shared build settings of the content tools. They run on every build to make data.wad, so they
# are always optimised and never carry the sanitizers of a checking build: the sanitizers belong
# to the engine and the game, and a leak report from a system library at a tool's exit would
# fail the content build for nothing.
function(kfx_content_tool target)
  foreach(prop COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(opts ${target} ${prop})
    if(opts)
      list(FILTER opts EXCLUDE REGEX "^-fsanitize|^-fno-sanitize|^-fno-omit-frame-pointer")
      set_target_properties(${target} PROPERTIES ${prop} "${opts}")
    endif()
  endforeach()
  target_compile_options(${target} PRIVATE -O2)
endfunction()
