#pragma once
// The web server of the Ethernet instance: created at network start-up with Basic
// authentication against the administrator password and the page and form hooks, and never
// started (the switch is only ever asked to turn it off: the stop request bit of brenFeatureSet,
// consumed when seen, and the communication task's letter 110).

#include <cstdint>

#include "platform/net/nx_http_server.h"

inline constexpr uint32_t kHttpServerStack = 16384;
inline constexpr char kHttpRealm[] = "Brennovask";

// Creates the server over the instance with a stack from *stackBlock (advanced by 16384 in any
// case); its port from brenHostHttpPort. A stop request bit in brenFeatureSet is cleared
// (silently) and switches the server off.
void HttpServerCreate(NX_IP* ip, uint8_t** stackBlock, NX_PACKET_POOL* pool);
// Starts the server when it is off and on is non-zero, stops it when it is on and on is zero;
// the new state is kept when the stack agreed.
void HttpEnable(int on);
bool HttpServerRunning();
// The server record once created, else null.
NX_HTTP_SERVER* HttpServerInstance();

// Every request: Basic authentication, empty name, the first 49 characters of the
// administrator password, realm "Brennovask".
UINT HttpAuthenticate(NX_HTTP_SERVER* server, UINT requestType, CHAR* resource, CHAR** name,
                      CHAR** password, CHAR** realm);
// GET regenerates the page from its template; POST writes the form's fields first ("/list.html":
// rebuilds the list from the form's parameters). 0: the server then serves the file itself.
UINT HttpPostForm(NX_HTTP_SERVER* server, UINT requestType, CHAR* resource, NX_PACKET* packet);
