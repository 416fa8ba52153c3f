#pragma once
// The stack's HTTP server add-on as far as this controller uses it: a server record created
// with its authentication and request callbacks and switched on or off. This stand-in binds no
// port: starting it is refused (the controller never starts it). A request handed in with
// nx_http_server_serve goes through the callbacks as the running server would take it:
// authentication first, then the request callback, whose content and form parameters are read
// with the usual calls.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/nx_api.h"

inline constexpr UINT NX_HTTP_SERVER_GET_REQUEST = 1;
inline constexpr UINT NX_HTTP_SERVER_POST_REQUEST = 2;
inline constexpr UINT NX_HTTP_BASIC_AUTHENTICATE = 0xE4;
inline constexpr UINT NX_HTTP_CALLBACK_COMPLETED = 0x100;
inline constexpr UINT NX_HTTP_NOT_FOUND = 0xE5;
inline constexpr UINT NX_HTTP_SERVER_NOT_STARTED = 0xE6;
inline constexpr UINT NX_HTTP_SERVER_PORT = 80;

struct NX_HTTP_SERVER;
using NX_HTTP_AUTHENTICATE = UINT (*)(NX_HTTP_SERVER* server, UINT request_type, CHAR* resource,
                                      CHAR** name, CHAR** password, CHAR** realm);
using NX_HTTP_REQUEST_NOTIFY = UINT (*)(NX_HTTP_SERVER* server, UINT request_type, CHAR* resource,
                                        NX_PACKET* packet);

// A request as the server parsed it (the stand-in's own record, reached through the packet).
struct NX_HTTP_REQUEST {
    std::string content;
    std::vector<std::string> parameters;  // "key=value" fields of a URL-encoded form
};

struct NX_HTTP_SERVER {
    ULONG nx_http_server_id;
    const CHAR* nx_http_server_name;
    NX_IP* nx_http_server_ip_ptr;
    NX_PACKET_POOL* nx_http_server_packet_pool_ptr;
    UINT nx_http_server_port;
    UINT nx_http_server_started;
    NX_HTTP_AUTHENTICATE nx_http_server_authentication_check;
    NX_HTTP_REQUEST_NOTIFY nx_http_server_request_notify;
};

UINT nx_http_server_create(NX_HTTP_SERVER* server, const CHAR* name, NX_IP* ip, VOID* media,
                           VOID* stack, ULONG stack_size, NX_PACKET_POOL* pool,
                           NX_HTTP_AUTHENTICATE authentication_check,
                           NX_HTTP_REQUEST_NOTIFY request_notify);
UINT nx_http_server_delete(NX_HTTP_SERVER* server);
UINT nx_http_server_start(NX_HTTP_SERVER* server);
UINT nx_http_server_stop(NX_HTTP_SERVER* server);
// Request content from offset into buffer: NX_SUCCESS with *actual bytes, NX_HTTP_NOT_FOUND when
// no content is left.
UINT nx_http_server_content_get(NX_HTTP_SERVER* server, NX_PACKET* packet, ULONG offset,
                                CHAR* buffer, UINT size, UINT* actual);
// The index-th form parameter ("key=value"), cut to max - 1 characters.
UINT nx_http_server_param_get(NX_PACKET* packet, UINT index, CHAR* buffer, UINT max);

// What the server would answer a request: 401 when the credentials (the Authorization header's
// value, or null) do not pass the authentication callback, 200 when the request callback leaves
// the resource to the server, or the callback's own status.
struct NxHttpServed {
    UINT status = 0;
    std::string realm;  // of a 401
};
NxHttpServed nx_http_server_serve(NX_HTTP_SERVER* server, UINT request_type, const char* resource,
                                  const char* authorization, const NX_HTTP_REQUEST& request);
