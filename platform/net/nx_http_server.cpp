/*
 * Keeps an HTTP server record, marked live by kHttpId, together with its authentication and
 * request callbacks, and runs each request handed to nx_http_server_serve through them. The
 * authentication callback goes first, and its Basic credentials are compared with the
 * Authorization value. The request callback comes next. It receives the request as an NX_PACKET
 * whose payload is a pointer to the NX_HTTP_REQUEST. nx_http_server_content_get and
 * nx_http_server_param_get read content and parameters back through that same pointer. Starting is
 * refused, and stopping only clears the started flag.
 */
#include "platform/net/nx_http_server.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr ULONG kHttpId = 0x48545450;  // "HTTP"

bool Valid(const NX_HTTP_SERVER* server) {
    return server != nullptr && server->nx_http_server_id == kHttpId;
}

// Standard Base64 with '=' padding, used only to build the expected Authorization value. For
// example, "ab" gives v 0x616200 and the digits Y, W and I, then '=', so the result is "YWI=".
std::string Base64(const std::string& text) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < text.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(text[i])) << 16 | uint32_t(uint8_t(text[i + 1])) << 8 |
                           uint8_t(text[i + 2]);
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
    }
    if (i < text.size()) {
        uint32_t v = uint32_t(uint8_t(text[i])) << 16;
        if (i + 1 < text.size()) {
            v |= uint32_t(uint8_t(text[i + 1])) << 8;
        }
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < text.size() ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// A packet carries a request only when its length is exactly the size of a pointer. Its payload
// then holds the pointer stored by nx_http_server_serve, which stays valid only while that call
// runs.
const NX_HTTP_REQUEST* RequestOf(const NX_PACKET* packet) {
    return packet != nullptr && packet->nx_packet_prepend_ptr != nullptr &&
                   packet->nx_packet_length == sizeof(NX_HTTP_REQUEST*)
               ? *reinterpret_cast<const NX_HTTP_REQUEST* const*>(packet->nx_packet_prepend_ptr)
               : nullptr;
}

}  // namespace

// media and the stack size are ignored. A record that already carries the marker is refused, so it
// must be deleted before it can be created again.
UINT nx_http_server_create(NX_HTTP_SERVER* server, const CHAR* name, NX_IP* ip, VOID*, VOID* stack,
                           ULONG, NX_PACKET_POOL* pool, NX_HTTP_AUTHENTICATE authentication_check,
                           NX_HTTP_REQUEST_NOTIFY request_notify) {
    if (server == nullptr || ip == nullptr || pool == nullptr || stack == nullptr) {
        return NX_PTR_ERROR;
    }
    if (Valid(server)) {
        return NX_ALREADY_ENABLED;
    }
    *server = NX_HTTP_SERVER{};
    server->nx_http_server_name = name;
    server->nx_http_server_ip_ptr = ip;
    server->nx_http_server_packet_pool_ptr = pool;
    server->nx_http_server_port = NX_HTTP_SERVER_PORT;
    server->nx_http_server_authentication_check = authentication_check;
    server->nx_http_server_request_notify = request_notify;
    server->nx_http_server_id = kHttpId;
    return NX_SUCCESS;
}

UINT nx_http_server_delete(NX_HTTP_SERVER* server) {
    if (!Valid(server)) {
        return NX_PTR_ERROR;
    }
    // Clearing the marker makes every later call on this record fail its Valid check.
    server->nx_http_server_id = 0;
    return NX_SUCCESS;
}

UINT nx_http_server_start(NX_HTTP_SERVER* server) {
    // No port is served by this stand-in: the start is refused, never pretended.
    return Valid(server) ? NX_NOT_ENABLED : NX_PTR_ERROR;
}

UINT nx_http_server_stop(NX_HTTP_SERVER* server) {
    if (!Valid(server)) {
        return NX_PTR_ERROR;
    }
    if (!server->nx_http_server_started) {
        return NX_HTTP_SERVER_NOT_STARTED;
    }
    server->nx_http_server_started = 0;
    return NX_SUCCESS;
}

UINT nx_http_server_content_get(NX_HTTP_SERVER* server, NX_PACKET* packet, ULONG offset,
                                CHAR* buffer, UINT size, UINT* actual) {
    const NX_HTTP_REQUEST* request = RequestOf(packet);
    if (!Valid(server) || request == nullptr || buffer == nullptr || actual == nullptr) {
        return NX_PTR_ERROR;
    }
    // For example, 10 bytes of content with offset 4 and size 100 copy 6 bytes. Offset 10 returns
    // NX_HTTP_NOT_FOUND with *actual set to 0.
    if (offset >= request->content.size()) {
        *actual = 0;
        return NX_HTTP_NOT_FOUND;
    }
    const size_t n = std::min<size_t>(size, request->content.size() - offset);
    std::memcpy(buffer, request->content.data() + offset, n);
    *actual = UINT(n);
    return NX_SUCCESS;
}

UINT nx_http_server_param_get(NX_PACKET* packet, UINT index, CHAR* buffer, UINT max) {
    const NX_HTTP_REQUEST* request = RequestOf(packet);
    if (request == nullptr || buffer == nullptr || max == 0) {
        return NX_PTR_ERROR;
    }
    if (index >= request->parameters.size()) {
        return NX_HTTP_NOT_FOUND;
    }
    const std::string& p = request->parameters[index];
    // One byte is kept for the terminator, so "mode=auto" with max 5 yields "mode".
    const size_t n = std::min<size_t>(p.size(), max - 1);
    std::memcpy(buffer, p.data(), n);
    buffer[n] = '\0';
    return NX_SUCCESS;
}

NxHttpServed nx_http_server_serve(NX_HTTP_SERVER* server, UINT request_type, const char* resource,
                                  const char* authorization, const NX_HTTP_REQUEST& request) {
    NxHttpServed served;
    if (!Valid(server) || resource == nullptr) {
        served.status = 500;
        return served;
    }
    std::string path = resource;
    // Without an authentication callback, every request goes straight to the request callback. A
    // callback that answers anything other than NX_HTTP_BASIC_AUTHENTICATE also lets the request
    // through unchecked.
    if (server->nx_http_server_authentication_check != nullptr) {
        CHAR* name = nullptr;
        CHAR* password = nullptr;
        CHAR* realm = nullptr;
        const UINT check = server->nx_http_server_authentication_check(
            server, request_type, path.data(), &name, &password, &realm);
        if (check == NX_HTTP_BASIC_AUTHENTICATE) {
            // A null name or password counts as empty. The header must match the whole "Basic ..."
            // string exactly, including case.
            const std::string expected =
                "Basic " + Base64(std::string(name ? name : "") + ":" + (password ? password : ""));
            if (authorization == nullptr || expected != authorization) {
                served.status = 401;
                served.realm = realm ? realm : "";
                return served;
            }
        }
    }
    // record lives in this stack frame and the packet points at it, so the request can be reached
    // only while the callback below runs.
    const NX_HTTP_REQUEST* record = &request;
    NX_PACKET packet{};
    packet.nx_packet_prepend_ptr = reinterpret_cast<UCHAR*>(const_cast<NX_HTTP_REQUEST**>(&record));
    packet.nx_packet_length = sizeof record;
    UINT status = NX_SUCCESS;
    if (server->nx_http_server_request_notify != nullptr) {
        status = server->nx_http_server_request_notify(server, request_type, path.data(), &packet);
    }
    // Any other callback status is passed back as the status itself. For example,
    // NX_HTTP_CALLBACK_COMPLETED gives 0x100.
    served.status = status == NX_SUCCESS ? 200 : status;
    return served;
}
