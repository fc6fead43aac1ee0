// The body of a small, fully known message shared by the RPC buffer and
// transport tests, so both check the same bytes.

#ifndef VX_TESTS_RPC_FLUSH2BODY_H
#define VX_TESTS_RPC_FLUSH2BODY_H

#include <string>

// "fseq" = "800", then "func" = "flush2".
inline const std::string kFlush2Body(
    "fseq\0\x03\0\0\0"
    "800\0"
    "func\0\x06\0\0\0"
    "flush2\0",
    29);

#endif
