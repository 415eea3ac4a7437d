# Client code for the Wayland protocols that Qt does not speak itself.
#   ovel_wayland_protocols(<out-var> <folder of the XML> <protocol>...)
# sets <out-var> to the generated headers and sources, written into the
# current binary folder (add it to the target's include directories).
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

function(ovel_wayland_protocols out_var xml_folder)
  set(sources)
  foreach(protocol ${ARGN})
    set(xml ${xml_folder}/${protocol}.xml)
    set(header ${CMAKE_CURRENT_BINARY_DIR}/${protocol}-client-protocol.h)
    set(code ${CMAKE_CURRENT_BINARY_DIR}/${protocol}-protocol.c)
    add_custom_command(OUTPUT ${header} ${code}
      COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
      COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
      DEPENDS ${xml} VERBATIM)
    list(APPEND sources ${header} ${code})
  endforeach()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
