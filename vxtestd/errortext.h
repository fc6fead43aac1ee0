// Where the test server's error style meets the client library's: the
// server's own functions report a failure as false plus a text, and the
// library code it calls (the RPC engine, the network layer) fills an Error.
// ErrorText turns such an Error into that text, on one line so that it fits
// a transcript line and a message on standard error alike.
#ifndef VX_VXTESTD_ERRORTEXT_H
#define VX_VXTESTD_ERRORTEXT_H

#include <string>

class Error;

// The messages of e, newest first as Error::Fmt gives them, with line
// breaks and tabs turned into spaces and none left at the end; "" when e
// holds nothing.
std::string ErrorText(const Error &e);

#endif
