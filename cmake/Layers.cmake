# The layers' include access follows their links. Each layer library puts on
# its public include path a folder that holds one link, to its own source
# folder, and nothing else: "modbus/Codec.h" is found only by targets that
# link rs485_modbus, directly or through a layer above it. A layer that
# includes a header of a layer it does not link (one above it, or beside it)
# fails to compile.
function(rs485_layer_headers target folder)
  set(view ${CMAKE_BINARY_DIR}/layer-include/${folder})
  file(MAKE_DIRECTORY ${view})
  if(NOT EXISTS ${view}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../${folder} ${view}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${view})
endfunction()
