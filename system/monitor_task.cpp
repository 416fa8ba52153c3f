/*
 * Runs the maintenance console over telnet and routes debug text to it. Each telnet event reaches
 * ConsoleSession through the static ConsoleCallback and g_monitorTask. A connection claims one of
 * the kSessions slots and types a password until it matches the administrator community name. It
 * then feeds its characters to its own CPrompt, whose lines go to mon_docommand. Debug text
 * reaches DebugWrite through ConsoleWriter and goes to every logged-in session; consoleState_ is
 * shared by both paths, staying kConsoleBuilt until Init has created the printf mutex and then
 * moving between idle and logged-in.
 */
#include "system/monitor_task.h"

#include <cstring>

#include "platform/monitor/mon.h"
#include "runtime/debug_print.h"
#include "runtime/letter_id.h"
#include "runtime/task_table.h"
#include "store/data_base.h"

namespace {
// Set by the constructor and cleared only by the destructor of the same task; while it is null the
// static callbacks do nothing or refuse.
CMonitorTask* g_monitorTask = nullptr;
constexpr char kPasswordRequest[] = "\r\nPassword: ";
constexpr char kLoginSuccess[] = "\r\nSUCCESS\r\nVMS>";
constexpr char kLoginFailure[] = "\r\nFAILURE\r\nPassword: ";
}  // namespace

CMonitorTask::CMonitorTask(PostOffice& office, CDataBase& database, TX_BYTE_POOL* stackPool,
                           NX_IP* ip, NX_PACKET_POOL* packetPool)
    : CStandardTask(office, kMonitorTaskDefinition),
      database_(database),
      telnet_(ip, packetPool, stackPool) {
    // Every session's editor echoes characters through DebugPutChar, writes whole texts through
    // DebugPrint and hands each finished line to the monitor's command interpreter.
    for (Session& session : sessions_) {
        session.prompt.SetOutput(&DebugPutChar);
        session.prompt.SetTextOutput([](const char* text) { DebugPrint("%s", text); });
        session.prompt.SetExecute(&CMonitorTask::ExecuteLine);
    }
    g_monitorTask = this;
}

// Only the registered task unhooks the writer and the telnet handler, and the mutex is deleted
// only when Init ran, since Init is what moves consoleState_ off kConsoleBuilt.
CMonitorTask::~CMonitorTask() {
    if (g_monitorTask == this) {
        DebugSetConsoleWriter(nullptr);
        CTelnetServer::SetHandler(nullptr);
        if (consoleState_ != kConsoleBuilt) {
            tx_mutex_delete(&printfMutex_);
        }
        g_monitorTask = nullptr;
    }
}

CMonitorTask* CMonitorTask::Instance() {
    return g_monitorTask;
}

bool CMonitorTask::SetTraceLevel(uint32_t level) {
    if (level > 1) {
        return false;
    }
    DebugSetTraceLevel(level);
    return true;
}

uint32_t CMonitorTask::TraceLevel() {
    return DebugGetTraceLevel();
}

void CMonitorTask::Init() {
    // The mutex exists before consoleState_ leaves kConsoleBuilt and before the writer is
    // installed, because DebugWrite starts taking it as soon as the state changes; only session
    // 0's prompt is printed here.
    tx_mutex_create(&printfMutex_, const_cast<char*>("printf"), TX_NO_INHERIT);
    sessions_[0].prompt.PrintPrompt();
    consoleState_ = kConsoleIdle;
    DebugSetConsoleWriter(&CMonitorTask::ConsoleWriter);
    mon_com(MON_COM_PUTCHAR_HOOK, reinterpret_cast<void*>(&DebugPutChar), nullptr, nullptr);
}

void CMonitorTask::OnLetter(letter_s& letter) {
    switch (letter.id) {
        case kLetterSystemRestart:
            DebugPrint("System Restart Requested\n");
            break;
        case kLetterPowerLoss:
            DebugPrint("System Power Loss Detected\n");
            break;
        case kLetterShutdown:
            DebugPrint("System Shutdown Requested\n");
            break;
        case kLetterDefragRestart:
            DebugPrint("System Defragmentation Restart Requested\n");
            break;
        case kLetterCommNetworkStarted:
            // Telnet is started only on this letter, once the network is up.
            StartTelnet();
            break;
        default:
            break;
    }
}

bool CMonitorTask::TelnetEnabled() const {
    // Read on every call, so clearing bit 0x08 of brenFeatureSet stops debug output to sessions
    // from the next text on.
    return (database_.Get(dbo::brenFeatureSet) & kTelnetFeature) != 0;
}

void CMonitorTask::StartTelnet() {
    if (!TelnetEnabled()) {
        return;
    }
    // The handler is installed and the server started only when Create succeeds; with the feature
    // off nothing is created.
    if (telnet_.Create()) {
        CTelnetServer::SetHandler(&CMonitorTask::ConsoleCallback);
        telnet_.Start();
    }
}

void CMonitorTask::ConsoleWriter(unsigned level, const char* text) {
    if (g_monitorTask != nullptr) {
        g_monitorTask->DebugWrite(level, text);
    }
}

int CMonitorTask::ExecuteLine(const char* line, int flags) {
    return mon_docommand(line, flags);
}

void CMonitorTask::DebugWrite(unsigned level, const char* text) {
    // Text above the current trace level is dropped: at level 0, level-1 text is never sent.
    if (level > TraceLevel() || text == nullptr) {
        return;
    }
    bool taken = false;
    // Lock attempt without waiting: success holds the mutex, a caller error goes on without it,
    // and any other status, such as the mutex being held elsewhere, drops this text.
    if (consoleState_ != kConsoleBuilt) {
        const UINT status = tx_mutex_get(&printfMutex_, TX_NO_WAIT);
        if (status == TX_SUCCESS) {
            taken = true;
        } else if (status != TX_CALLER_ERROR) {
            return;
        }
    }
    char out[kTelnetTextSize];
    // The conversion runs under the lock because it reads and updates afterCr_ across calls;
    // nothing is converted unless some session is logged in and telnet is on, and text that does
    // not fit kTelnetTextSize is not sent.
    const bool send = consoleState_ == kConsoleLoggedIn && TelnetEnabled() &&
                      TelnetLineEnds(text, out, sizeof out);
    if (taken) {
        tx_mutex_put(&printfMutex_);
    }
    // Sent after the mutex is given back: a command's output may wait a little there for the
    // client that typed it, and other writers meanwhile are not turned away.
    if (send) {
        const auto length = static_cast<ULONG>(std::strlen(out));
        // Sessions still at the password step get no debug text.
        for (const Session& session : sessions_) {
            if (session.used && session.loginState == kLoginDone) {
                CTelnetServer::Send(session.connection, out, length);
            }
        }
    }
}

// Each character needs room for itself, any added CR and the final terminator, so out holds at
// most outSize-1 characters; with afterCr_ false, "a\nb" becomes "a\r\nb", and a text ending in
// "\r" followed by one starting with "\n" gets no extra CR.
bool CMonitorTask::TelnetLineEnds(const char* text, char* out, size_t outSize) {
    size_t n = 0;
    for (; *text != '\0'; ++text) {
        const bool addCr = *text == '\n' && !afterCr_;
        if (n + (addCr ? 2 : 1) >= outSize) {
            return false;
        }
        if (addCr) {
            out[n++] = '\r';
        }
        out[n++] = *text;
        afterCr_ = *text == '\r';
    }
    out[n] = '\0';
    return true;
}

UINT CMonitorTask::ConsoleCallback(UINT event, ULONG_PTR connection, const UCHAR* data,
                                   ULONG length, const char** reply, ULONG* replyLength) {
    // Without a task every event is refused with the same code ConsoleSession uses for refusals.
    if (g_monitorTask == nullptr) {
        return 4;
    }
    return g_monitorTask->ConsoleSession(event, connection, data, length, reply, replyLength);
}

CMonitorTask::Session* CMonitorTask::FindSession(ULONG_PTR connection) {
    for (Session& session : sessions_) {
        if (session.used && session.connection == connection) {
            return &session;
        }
    }
    return nullptr;
}

// Shares the non-const lookup; the first used slot holding this connection wins.
const CMonitorTask::Session* CMonitorTask::FindSession(ULONG_PTR connection) const {
    return const_cast<CMonitorTask*>(this)->FindSession(connection);
}

uint32_t CMonitorTask::LoginStateOf(ULONG_PTR connection) const {
    const Session* session = FindSession(connection);
    return session != nullptr ? session->loginState : kLoginNone;
}

void CMonitorTask::UpdateConsoleState() {
    // Left at kConsoleBuilt when Init never ran, so DebugWrite keeps skipping the mutex; otherwise
    // logged-in exactly when some used session has finished login.
    if (consoleState_ == kConsoleBuilt) {
        return;
    }
    consoleState_ = kConsoleIdle;
    for (const Session& session : sessions_) {
        if (session.used && session.loginState == kLoginDone) {
            consoleState_ = kConsoleLoggedIn;
        }
    }
}

bool CMonitorTask::PasswordMatches(const Session& session) const {
    // Only a community name of the same nonzero length and bytes matches: with the name "admin",
    // typing "admin" matches, while "admi" differs in length and fails.
    char community[kPasswordSize + 2] = {};
    const uint32_t length =
        database_.ReadText(dbo::communityNameAdmin, community, sizeof community);
    // An empty community name opens nothing.
    return length != 0 && length == session.passwordLength &&
           std::memcmp(community, session.password, length) == 0;
}

UINT CMonitorTask::ConsoleSession(UINT event, ULONG_PTR connection, const UCHAR* data, ULONG length,
                                  const char** reply, ULONG* replyLength) {
    Session* session = FindSession(connection);
    // A new connection reuses a slot already holding it, else takes the first free one, and always
    // starts at the password step with a cleared password and editor.
    if (event == CTelnetServer::kEventNew) {
        if (session == nullptr) {
            for (Session& free : sessions_) {
                if (!free.used) {
                    session = &free;
                    break;
                }
            }
        }
        if (session == nullptr) {
            return 4;  // no room for another console
        }
        session->used = true;
        session->connection = connection;
        session->passwordLength = 0;
        session->password[0] = '\0';
        session->loginState = kLoginPassword;
        session->prompt.Reset();
        session->reply = kPasswordRequest;
    } else if (event == CTelnetServer::kEventData) {
        // A null buffer is accepted only with zero length; the reply is rebuilt on every data
        // event.
        if (session == nullptr || (data == nullptr && length != 0)) {
            return 4;
        }
        session->reply.clear();
        for (ULONG i = 0; i < length; ++i) {
            const char c = static_cast<char>(data[i]);
            // After login every byte, CR and LF included, goes to the line editor.
            if (session->loginState == kLoginDone) {
                session->prompt.FeedChar(static_cast<unsigned char>(c));
                continue;
            }
            if (c != '\n' && c != '\r') {
                // Up to kPasswordSize characters are kept and echoed as '*'; later ones are
                // dropped without echo until CR or LF ends the attempt.
                if (session->passwordLength < kPasswordSize) {
                    session->password[session->passwordLength++] = c;
                    session->password[session->passwordLength] = '\0';
                    session->reply += '*';
                }
                continue;
            }
            // Either line end checks the collected password; a failure clears it so the next
            // attempt starts empty.
            if (PasswordMatches(*session)) {
                session->loginState = kLoginDone;
                // Set directly here; only an ended connection recomputes the state through
                // UpdateConsoleState.
                consoleState_ = kConsoleLoggedIn;
                CTelnetServer::LoggedIn(connection);
                session->reply += kLoginSuccess;
                if (i + 1 < length) {
                    // What follows is typed at the prompt: the greeting goes out first.
                    CTelnetServer::Send(connection, session->reply.data(),
                                        static_cast<ULONG>(session->reply.size()));
                    // Cleared so the part already sent is not returned again through reply.
                    session->reply.clear();
                }
            } else {
                session->passwordLength = 0;
                session->password[0] = '\0';
                session->reply += kLoginFailure;
            }
        }
    } else if (event == CTelnetServer::kEventEnd) {
        // Frees the slot and recomputes consoleState_, which turns idle when no logged-in session
        // is left; no reply is given.
        if (session != nullptr) {
            session->used = false;
            session->loginState = kLoginNone;
            session->passwordLength = 0;
            session->password[0] = '\0';
            session->prompt.Reset();
        }
        UpdateConsoleState();
        return 0;
    } else {
        return 4;
    }
    // The reply points into this session's own string, which keeps its text until the next event
    // of the same connection rebuilds it.
    if (session->reply.empty()) {
        *reply = nullptr;
        *replyLength = 0;
        return 0;
    }
    *reply = session->reply.data();
    *replyLength = static_cast<ULONG>(session->reply.size());
    return 0;
}
