/*
 * Holds the single HTTP server record of the Ethernet instance and its callbacks in g_web.
 * HttpServerCreate must run first: until it succeeds, HttpEnable does nothing and
 * HttpServerInstance returns null. During each request the stack calls HttpAuthenticate for the
 * credentials and HttpPostForm for the page work, which hands GET and POST requests to the page
 * generator.
 */
#include "comm/services/http_server_glue.h"

#include <cstring>

#include "comm/services/http_pages.h"
#include "database/files/file_manager.h"
#include "database/files/file_system_driver.h"
#include "runtime/debug_print.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

constexpr uint32_t kStopRequest = 0x02;
constexpr uint32_t kPasswordRoom = 50;
constexpr UINT kListParameters = 10;
constexpr UINT kParameterRoom = 30;
constexpr size_t kKeyRoom = 40;
constexpr size_t kPageName = 64;

// password, name and realm outlive each call because the stack receives pointers to them; realm is
// sized for kHttpRealm together with its terminator.
struct WebServer {
    NX_HTTP_SERVER server{};
    bool created = false;
    bool running = false;
    char password[kPasswordRoom] = {};
    char name[1] = {};
    char realm[sizeof kHttpRealm] = {};
};

WebServer g_web;

void RebuildList(NX_PACKET* packet) {
    for (UINT i = 0; i < kListParameters; ++i) {
        char parameter[kParameterRoom + 1] = {};
        // Reads at most ten parameters of at most 30 characters each; the keys and values are only
        // printed before the list page is restored.
        if (nx_http_server_param_get(packet, i, parameter, sizeof parameter) != NX_SUCCESS) {
            break;
        }
        char key[kKeyRoom + 1] = {};
        char value[kKeyRoom + 1] = {};
        const char* equals = std::strchr(parameter, '=');
        const size_t keyLength =
            equals != nullptr ? size_t(equals - parameter) : std::strlen(parameter);
        std::memcpy(key, parameter, keyLength < kKeyRoom ? keyLength : kKeyRoom);
        if (equals != nullptr) {
            const size_t valueLength = std::strlen(equals + 1);
            std::memcpy(value, equals + 1, valueLength < kKeyRoom ? valueLength : kKeyRoom);
        }
        DebugPrintLevel1("Found key=%s, value=%s\n", key, value);
    }
    CFile_Manager::RestoreWebFile(&g_SystemDrive, &g_FileSystem, "list.html", 0);
}

}  // namespace

void HttpServerCreate(NX_IP* ip, uint8_t** stackBlock, NX_PACKET_POOL* pool) {
    if (g_web.created) {
        nx_http_server_delete(&g_web.server);  // a new boot makes its own
    }
    // Resets all of the state, including running, before the server is created again.
    g_web = WebServer{};
    uint8_t* stack = stackBlock != nullptr ? *stackBlock : nullptr;
    const UINT status =
        nx_http_server_create(&g_web.server, "HTTP Server", ip, &g_SystemDrive, stack,
                              kHttpServerStack, pool, &HttpAuthenticate, &HttpPostForm);
    if (status != NX_SUCCESS) {
        DebugPrint("nx_http_server_create failed:0x%02X\n", status);
    } else {
        g_web.created = true;
        const uint32_t port = g_DataBase.Get(dbo::brenHostHttpPort);
        // A port outside 1 to 65535 falls back to 80, so a value of 0 or 70000 gives 80.
        g_web.server.nx_http_server_port = port >= 1 && port <= 0xFFFF ? port : 80;
    }
    // The stack block is advanced even when creation failed.
    if (stackBlock != nullptr && *stackBlock != nullptr) {
        *stackBlock += kHttpServerStack;
    }
    const uint32_t features = g_DataBase.Get(dbo::brenFeatureSet);
    if ((features & kStopRequest) != 0) {
        g_DataBase.Set(dbo::brenFeatureSet, features & ~kStopRequest, 0);
        HttpEnable(0);
    }
}

void HttpEnable(int on) {
    if (!g_web.created) {
        return;
    }
    if (!g_web.running && on != 0) {
        g_web.running = nx_http_server_start(&g_web.server) == NX_SUCCESS;
    } else if (g_web.running && on == 0) {
        // The server counts as stopped only when the stop call succeeded; otherwise it is still
        // marked as running.
        g_web.running = nx_http_server_stop(&g_web.server) != NX_SUCCESS;
    }
}

bool HttpServerRunning() {
    return g_web.running;
}

NX_HTTP_SERVER* HttpServerInstance() {
    return g_web.created ? &g_web.server : nullptr;
}

UINT HttpAuthenticate(NX_HTTP_SERVER*, UINT, CHAR*, CHAR** name, CHAR** password, CHAR** realm) {
    // Re-read on every request. Zeroing the buffer and reading at most 49 characters keeps the
    // last byte as the terminator.
    std::memset(g_web.password, 0, sizeof g_web.password);
    g_DataBase.ReadText(dbo::communityNameAdmin, g_web.password, kPasswordRoom - 1);
    g_web.name[0] = '\0';
    std::memcpy(g_web.realm, kHttpRealm, sizeof kHttpRealm);
    *name = g_web.name;
    *password = g_web.password;
    *realm = g_web.realm;
    return NX_HTTP_BASIC_AUTHENTICATE;
}

UINT HttpPostForm(NX_HTTP_SERVER* server, UINT requestType, CHAR* resource, NX_PACKET* packet) {
    char page[kPageName] = {};
    if (requestType == NX_HTTP_SERVER_GET_REQUEST) {
        HttpGetResource(&g_SystemDrive, &g_FileSystem, resource, page, sizeof page);
    } else if (requestType == NX_HTTP_SERVER_POST_REQUEST) {
        if (resource != nullptr && std::strcmp(resource, "/list.html") == 0) {
            DebugPrintLevel1("--Post Request\n");
            RebuildList(packet);
            return NX_SUCCESS;
        }
        char content[kHttpPostContentRoom] = {};
        UINT used = 0;
        // Reads at growing offsets until 1800 bytes are held, the stack reports an error, or no
        // bytes arrive. The content is not terminated; its length is passed on.
        for (;;) {
            UINT actual = 0;
            if (used >= sizeof content ||
                nx_http_server_content_get(server, packet, used, content + used,
                                           UINT(sizeof content - used), &actual) != NX_SUCCESS ||
                actual == 0) {
                break;
            }
            used += actual;
        }
        // Prints "--Post Request", writes the fields, regenerates the page.
        HttpPostResource(&g_SystemDrive, &g_FileSystem, resource, content, used, page, sizeof page);
    }
    // Always reports success, whatever the page work gave.
    return NX_SUCCESS;
}
