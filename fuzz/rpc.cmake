# The RPC receiver, fed arbitrary streams of frames.
if(TARGET vxrpc)
  vx_add_fuzz(NAME rpc_fuzz SOURCES ${CMAKE_SOURCE_DIR}/fuzz/rpc_fuzz.cc LIBS vxrpc
              CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/rpc)
endif()
