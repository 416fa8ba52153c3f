// The web server's hooks behind the stack's HTTP server: created stopped with the stop request
// consumed, Basic authentication against the administrator password, and requests handed to the
// server run the page and form hooks.

#include "comm/services/http_server_glue.h"

#include <gtest/gtest.h>

#include <string>

#include "database/files/tests/config_board.h"
#include "database/files/tests/recording_oid_engine.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace http_server_glue_test {
namespace {

// Fixture on the config board: it mounts the system drive and installs a recording OID engine. It
// also sets the administrator community name, which kGood encodes as the password, and HTTP port
// 8080. TearDown removes the engine and unmounts the drive in reverse order.
class HttpServerGlueTest : public ConfigBoardTest {
protected:
    void SetUp() override {
        ConfigBoardTest::SetUp();
        ASSERT_EQ(g_FileSystem.Mount(&g_SystemDrive, "system drive"), FS_SUCCESS);
        // The engine answers integer reads from its ints map and records each set that a form post
        // makes. The page and form hooks reach the objects only through it.
        OidSetEngine(&engine);
        g_DataBase.SetText(dbo::communityNameAdmin, "quartermaster", 13, 0);
        g_DataBase.Set(dbo::brenHostHttpPort, 8080, 0);
    }
    void TearDown() override {
        OidSetEngine(nullptr);
        g_FileSystem.Unmount(&g_SystemDrive);
        ConfigBoardTest::TearDown();
    }
    void Create(uint32_t features) {
        g_DataBase.Set(dbo::brenFeatureSet, features, 0);
        // HttpServerCreate takes its stack from the byte that next points at and moves next
        // forward. The check after the call requires it to take exactly kHttpServerStack octets of
        // this buffer.
        uint8_t* next = stack;
        HttpServerCreate(&ip, &next, &pool);
        EXPECT_EQ(next, stack + kHttpServerStack);
    }
    // Hands the request to the instance that Create made, so Create has to run first in every test
    // that serves.
    NxHttpServed Serve(UINT type, const char* resource, const char* authorization,
                       const NX_HTTP_REQUEST& request = {}) {
        return nx_http_server_serve(HttpServerInstance(), type, resource, authorization, request);
    }

    NX_IP ip{};
    NX_PACKET_POOL pool{};
    uint8_t stack[kHttpServerStack + 16] = {};
    RecordingOidEngine engine;
    // "Basic " + base64(":quartermaster")
    const char* kGood = "Basic OnF1YXJ0ZXJtYXN0ZXI=";
};

TEST_F(HttpServerGlueTest, CreatedStoppedWithTheStopRequestConsumed) {
    // Bit 0x02 is the stop request. Creation consumes it, so the feature set reads back as 0x1C.
    Create(0x1C | 0x02);
    ASSERT_NE(HttpServerInstance(), nullptr);
    EXPECT_EQ(g_DataBase.Get(dbo::brenFeatureSet), 0x1Cu) << "the stop request bit is cleared";
    EXPECT_EQ(HttpServerInstance()->nx_http_server_port, 8080u);
    EXPECT_FALSE(HttpServerRunning());
    // The server stays stopped after HttpEnable(1), because this stack refuses the start.
    HttpEnable(1);
    EXPECT_FALSE(HttpServerRunning()) << "this stack serves no port: the start is refused";
    HttpEnable(0);
    EXPECT_FALSE(HttpServerRunning());
    // A second creation without the stop bit leaves the feature set unchanged.
    Create(0x1C);
    EXPECT_EQ(g_DataBase.Get(dbo::brenFeatureSet), 0x1Cu);
}

TEST_F(HttpServerGlueTest, RequestsPassTheAuthenticationAndBothHooks) {
    Create(0);
    // The object's value, which the page hook writes into index.html from preindex.html.
    engine.ints["1.3.6.1.4.1.1206.4.2.3.6.1.0"] = 3;
    // The three refused cases are no Authorization header and two Basic credentials that differ
    // from kGood. Each one gets 401 with the realm.
    for (const char* refused : {static_cast<const char*>(nullptr), "Basic OnF1YXJ0ZXJtYXN0ZXJ4",
                                "Basic YWRtaW46cXVhcnRlcm1hc3Rlcg=="}) {
        const NxHttpServed served = Serve(NX_HTTP_SERVER_GET_REQUEST, "/", refused);
        EXPECT_EQ(served.status, 401u) << (refused ? refused : "no credentials");
        EXPECT_EQ(served.realm, "Brennovask");
    }
    // Authentication runs before the page hook, so a refused GET leaves no generated file.
    EXPECT_FALSE(Exists("index.html")) << "nothing generated for a refused request";
    EXPECT_EQ(Serve(NX_HTTP_SERVER_GET_REQUEST, "/", kGood).status, 200u);
    EXPECT_NE(FileText("index.html").find(">3</td>"), std::string::npos)
        << "generated from preindex.html";

    // A multipart post whose field name carries the OID with commas and the type int, with the
    // value 2. The form hook turns this into exactly one set.
    NX_HTTP_REQUEST post;
    post.content =
        "--XyZ\r\nContent-Disposition: form-data; name=\"$*1,3,6,1,4,1,1206,4,2,3,6,1,0,int,n#$\""
        "\r\n\r\n2\r\n--XyZ--\r\n";
    EXPECT_EQ(Serve(NX_HTTP_SERVER_POST_REQUEST, "/index.html", kGood, post).status, 200u);
    ASSERT_EQ(engine.sets.size(), 1u);
    EXPECT_EQ(engine.sets[0].oid, "1.3.6.1.4.1.1206.4.2.3.6.1.0");
    EXPECT_EQ(engine.sets[0].value, "2");

    // The 2000 filler octets push the field marker past the first 1800 octets, so the hook never
    // sees it and no second set is made.
    post.content = std::string(2000, 'x') + "$*1.2.3,int#$\"\r\n\r\n5\r\n--";
    EXPECT_EQ(Serve(NX_HTTP_SERVER_POST_REQUEST, "/index.html", kGood, post).status, 200u);
    EXPECT_EQ(engine.sets.size(), 1u) << "content past 1800 octets is not read";

    NX_HTTP_REQUEST list;
    list.parameters = {"msg1=HELLO", std::string(60, 'k') + "=v"};
    // Trace level 1 makes the list hook log each key and value it finds. A 60-character key shows
    // up in the log as its first 30 characters with an empty value.
    DebugSetTraceLevel(1);
    EXPECT_EQ(Serve(NX_HTTP_SERVER_POST_REQUEST, "/list.html", kGood, list).status, 200u);
    EXPECT_NE(ConfigLog().find("Found key=msg1, value=HELLO\n"), std::string::npos);
    EXPECT_NE(ConfigLog().find("Found key=" + std::string(30, 'k') + ", value=\n"),
              std::string::npos)
        << "a parameter is cut to 30 characters";
}

}  // namespace
}  // namespace http_server_glue_test
