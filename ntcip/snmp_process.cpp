/*
 * Serves one SNMP get, get-next or set PDU for an agent. snmp_process may first send a pending
 * trap instead, then checks the community and passes each varbind through the MIB engine's
 * getStatPtr. It turns the handler answers into response values, sends the response and lets the
 * sign act on what was set. Gets and sets run two passes over the varbinds, get-nexts one, and a
 * recorded error makes the current pass the last. Set values are staged in the shared g_SnmpSet
 * globals before each handler call, and the writes are gathered in a DbWriteGroup tagged by
 * varbind index and committed once after the passes.
 */
#include "ntcip/snmp_process.h"

#include <cstring>
#include <optional>

#include "ntcip/agent_sign.h"
#include "ntcip/mib_engine.h"
#include "ntcip/mib_oid.h"
#include "ntcip/snmp_engine_lock.h"
#include "ntcip/snmp_set_staging.h"
#include "runtime/debug_print.h"
#include "store/db_services.h"
#include "store/db_write_group.h"
#include "store/global_database.h"

namespace {

// Set by snmp_process_set_services. While it is null the pending-trap path is skipped and every
// auxiliary port's resolution is 0, so its limit is 1.
RequestServices* g_services = nullptr;

// First 11 sub-identifiers of the three subtrees that Protected refuses to a user-level community.
const uint32_t kSecurityPrefix[] = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 6, 5};
const uint32_t kChapPrefix[] = {1, 3, 6, 1, 4, 1, 1206, 4, 1, 1, 1};
const uint32_t kPanelPasswordPrefix[] = {1, 3, 6, 1, 4, 1, 1206, 3, 47, 2, 12};
// Exact 15-sub-identifier name at which a user-level get-next is refused with noSuchName instead
// of moving on.
const uint32_t kCommunityTableEnd[] = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 6, 5, 3, 1, 3, 100};
// Full name of the activate-message object. A set of it is refused in the second pass when the
// sign refuses the activation.
const uint32_t kActivateMessage[] = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 6, 3, 0};
// These two are matched on their first 14 sub-identifiers only. A set of any row under them makes
// the sign process its table after the response.
const uint32_t kMessageStatus[] = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 5, 8, 1, 9};
const uint32_t kGraphicStatus[] = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 10, 6, 1, 10};
// Auxiliary port value prefix; the port type and the port number follow it in the name.
const uint32_t kAuxPortValue[] = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 6, 7, 3, 1, 5};
// Compared in full, so only this exact 14-sub-identifier name turns compatibility mode on.
const uint32_t kCompatibilitySwitch[] = {1, 3, 6, 1, 4, 1, 1206, 3, 16, 1, 1, 20, 5, 0};
const uint32_t kGraphicBlockBitmap[] = {1206, 4, 2, 3, 10, 7, 1, 3};  // sub-identifiers 7..14
constexpr uint32_t kPrefix11 = 11;
constexpr uint32_t kPrefix14 = 14;
// Gets of the graphic block bitmap are padded with zeros to this many octets.
constexpr uint32_t kGraphicBlockOctets = 1023;
// Slot offset for type-2 auxiliary ports in the peripheral table.
constexpr uint32_t kAuxAnalogSlots = 112;

// kNext goes on to the next varbind. kEndRequest stops processing but still answers. kDrop sends
// no response.
enum class Flow { kNext, kEndRequest, kDrop };

// Per-request state shared by the per-varbind steps. StartRequest fills it, and level 0 from the
// lookup means the community was not found.
struct Request {
    snmp_pdu* pdu;
    int mode;
    int level;  // 2 admin, 1 user
    // Filled by the community lookup. A user-level set is refused while it is 0.
    uint32_t access_mask;
    bool last_pass;       // an error ruled out the next pass
    DbWriteGroup* group;  // a set's journalled writes, tagged by varbind
};

// A name shorter than n never matches, so memcmp never reads past it.
bool Under(const snmp_object& v, const uint32_t* prefix, uint32_t n) {
    return v.name_length >= n && std::memcmp(v.name, prefix, n * sizeof(uint32_t)) == 0;
}

bool Protected(const snmp_object& v) {
    return Under(v, kSecurityPrefix, kPrefix11) || Under(v, kChapPrefix, kPrefix11) ||
           Under(v, kPanelPasswordPrefix, kPrefix11);
}

// Error indices are 1-based and only the first one recorded is kept: varbind 0 gives 1, and later
// calls leave it alone.
void SetIndex(snmp_pdu* pdu, int i) {
    if (pdu->request.error_index == 0) {
        pdu->request.error_index = static_cast<uint32_t>(i + 1);
    }
}

// The first status wins. The index is still filled if none exists yet, so a status set elsewhere
// without an index gets this varbind's index.
void SetError(snmp_pdu* pdu, uint32_t status, int i) {
    if (pdu->request.error_status == kSnmpNoError) {
        pdu->request.error_status = status;
    }
    SetIndex(pdu, i);
}

// Any status not listed, noSuchName included, is counted as noSuchName.
void CountStatus(uint32_t status) {
    switch (status) {
        case kSnmpTooBig:
            db_count_snmp_in_too_bigs();
            break;
        case kSnmpBadValue:
            db_count_snmp_in_bad_values();
            break;
        case kSnmpReadOnly:
            db_count_snmp_in_read_onlys();
            break;
        case kSnmpGenErr:
            db_count_snmp_in_gen_errs();
            break;
        default:
            db_count_snmp_in_no_such_names();
            break;
    }
}

// Values longer than the staging buffer are cut to its size and counted as too big; Judge later
// reports tooBig for them.
void Stage(const snmp_object& v) {
    snmp_engine_lock("processPppPdu");
    g_SnmpSetLength = v.value_length;
    if (g_SnmpSetLength > kSnmpSetBufferSize) {
        DebugPrintLevel1("*******TAS - Object Too Big!!!!\n");
        g_SnmpSetLength = kSnmpSetBufferSize;
        db_count_snmp_in_too_bigs();
    }
    const uint8_t* o = v.octets();
    switch (v.syntax) {
        case kSnmpInteger:
        case kSnmpCounter:
        case kSnmpGauge:
            // Numeric syntaxes stage value[0] with a length of 4, whatever length arrived.
            g_SnmpSetInt = v.value[0];
            g_SnmpSetLength = 4;
            break;
        case kSnmpIpAddress:
            // Assembled big-endian: octets 10, 0, 0, 1 give 0x0A000001.
            g_SnmpSetInt = (uint32_t{o[0]} << 24) | (uint32_t{o[1]} << 16) | (uint32_t{o[2]} << 8) |
                           uint32_t{o[3]};
            g_SnmpSetLength = 4;
            break;
        case kSnmpOctetString:
            std::memcpy(g_SnmpSetBuffer, o, g_SnmpSetLength);
            break;
        case kSnmpObjectId: {
            // Packed with a zero octet after: at most 499 sub-identifiers fit.
            uint32_t count = g_SnmpSetLength / 4;
            // Capped so that the packed words plus one zero octet fit in the buffer: at most (size
            // - 1) / 4 sub-identifiers.
            count = count > (kSnmpSetBufferSize - 1) / 4 ? (kSnmpSetBufferSize - 1) / 4 : count;
            OidToBytes(g_SnmpSetBuffer, v.value, count);
            g_SnmpSetLength = 4 * count;
            break;
        }
        default:
            DebugPrintLevel1("processPppPDU: Set type error\n");
            break;
    }
    snmp_engine_unlock("processPppPdu");
}

// Only level-1 communities are restricted. A user get-next is refused only when it starts in the
// security subtree with a 15th sub-identifier of 16 or more; otherwise Walk steps it past
// protected objects. Gets and sets are refused anywhere in the three protected subtrees, and sets
// are also refused when the access mask is 0.
bool AccessDenied(const Request& r, const snmp_object& v) {
    if (r.level != 1) {
        return false;
    }
    if (r.mode == kMibGetNext) {
        return Under(v, kSecurityPrefix, kPrefix11) && v.name_length >= 15 && v.name[14] >= 16;
    }
    return Protected(v) || (r.mode == kMibSet && r.access_mask == 0);
}

// Auxiliary port values above the port's resolution are refused before any write.
void CheckAuxPortValue(Request& r, const snmp_object& v, int i) {
    if (OidCompareN(v.name, v.name_length, kAuxPortValue, kPrefix14, kPrefix14) != 0 ||
        v.name_length < 2) {
        return;
    }
    const uint32_t type = v.name[v.name_length - 2];
    const uint32_t number = v.name[v.name_length - 1];
    // Example: type 2, number 3 gives slot 2 + 112 = 114; type 1, number 3 gives slot 2.
    const uint32_t slot = number - 1u + (type == 2 ? kAuxAnalogSlots : 0u);
    const uint8_t resolution = g_services != nullptr ? g_services->PeripheralTableType(slot) : 0;
    // A resolution of 8 gives a limit of 256. A resolution of 32 or more gives 0, so the shift
    // never overflows. A value equal to the limit still passes.
    const uint32_t limit = resolution >= 32 ? 0u : (1u << resolution);
    const uint8_t* o = v.octets();
    const uint32_t word =
        v.syntax == kSnmpOctetString
            ? (uint32_t{o[0]} << 24 | uint32_t{o[1]} << 16 | uint32_t{o[2]} << 8 | uint32_t{o[3]})
            : v.value[0];
    // Only 2- and 4-octet values are checked, and a 2-octet value is judged by its first octet
    // alone. The error is recorded but the walk goes on.
    if ((v.value_length == 2 && o[0] > limit) || (v.value_length == 4 && word > limit)) {
        SetError(r.pdu, kSnmpBadValue, i);
    }
}

// answer points at a word that holds either the value itself (numeric and address types) or the
// address of its bytes (octet, opaque and OID types). type goes in as the varbind's syntax and
// comes back as a MIB type.
struct WalkResult {
    uintptr_t* answer;
    uint8_t type;
    uint32_t value_length;
    uint8_t access;
    int status;
};

// getStatPtr may rewrite v's name, and for a get-next it moves it to the next object. For a
// user-level get-next, each found name under a protected prefix is used to call again, so those
// objects are skipped rather than returned.
Flow Walk(Request& r, int i, WalkResult* w) {
    snmp_object& v = r.pdu->varbinds[i];
    // Clamped so the engine never sees a name longer than kSnmpMaxNameLength. The length it
    // returns becomes v's name length.
    uint32_t length = v.name_length > kSnmpMaxNameLength ? kSnmpMaxNameLength : v.name_length;
    w->type = static_cast<uint8_t>(v.syntax);
    const bool user_next = r.mode == kMibGetNext && r.level == 1;
    // Only the varbind is kept for the end-of-table refusal, not the whole PDU.
    static snmp_object kept;
    if (user_next) {
        kept = v;
    }
    for (;;) {
        w->answer = getStatPtr(&v, &length, &w->type, &w->value_length, &w->access, r.mode, r.pdu,
                               i, &w->status);
        if (r.mode == kMibSet) {
            CheckAuxPortValue(r, v, i);
        }
        v.name_length = length;
        // Reaching exactly the community-table end name restores the varbind as sent and answers
        // it as an empty integer with noSuchName. It also ends the request, so no later varbind is
        // processed.
        if (user_next && Under(v, kCommunityTableEnd, 15) && length == 15) {
            v = kept;
            SetError(r.pdu, kSnmpNoSuchName, i);
            v.value[0] = 0;
            v.value_length = 0;
            v.syntax = kSnmpInteger;
            db_count_snmp_in_no_such_names();
            return Flow::kEndRequest;
        }
        if (!user_next || w->status != kMibFound || !Protected(v)) {
            break;
        }
    }
    return Flow::kNext;
}

// The copy is capped at the set buffer size, and a null source gives an empty value. With
// pad_block, a 100-octet answer gets 923 zero octets and is sent as 1023. A zero octet always
// follows the value.
void CopyOctets(snmp_object& v, const WalkResult& w, bool pad_block) {
    uint32_t length = w.value_length > kSnmpSetBufferSize ? kSnmpSetBufferSize : w.value_length;
    const auto* source = reinterpret_cast<const uint8_t*>(*w.answer);
    if (source != nullptr) {
        std::memmove(v.octets(), source, length);
    } else {
        length = 0;
    }
    if (pad_block && length < kGraphicBlockOctets) {
        std::memset(v.octets() + length, 0, kGraphicBlockOctets - length);
        length = kGraphicBlockOctets;
    }
    v.octets()[length] = 0;
    v.value_length = length;
}

// The handler's answer as the response value; kDrop for a row type without one.
Flow Convert(Request& r, int i, const WalkResult& w) {
    snmp_object& v = r.pdu->varbinds[i];
    // Without ok only the syntax changes, and the value stays as the request carried it.
    const bool ok = r.pdu->request.error_status == kSnmpNoError && w.answer != nullptr;
    switch (w.type) {
        case kMibTypeOid: {
            v.syntax = kSnmpObjectId;
            if (ok) {
                // The bytes are copied out before BytesToOid writes v.value, and value_length
                // becomes a sub-identifier count: 12 bytes give 3.
                static uint8_t packed[kSnmpSetBufferSize];
                const uint32_t length =
                    w.value_length > sizeof packed ? sizeof packed : w.value_length;
                std::memcpy(packed, reinterpret_cast<const uint8_t*>(*w.answer), length);
                BytesToOid(v.value, packed, length);
                v.value_length = length / 4;
            }
            return Flow::kNext;
        }
        case kMibTypeOctets:
        case kMibTypeOpaque:
            v.syntax = w.type == kMibTypeOctets ? kSnmpOctetString : kSnmpOpaque;
            if (ok) {
                // The bitmap column is matched on sub-identifiers 7 to 14. Gets of it are padded
                // to the full block, while sets echo their value unpadded.
                const bool block =
                    r.mode != kMibSet && w.type == kMibTypeOctets && v.name_length >= 14 &&
                    std::memcmp(v.name + 6, kGraphicBlockBitmap, sizeof kGraphicBlockBitmap) == 0;
                CopyOctets(v, w, block);
            }
            return Flow::kNext;
        case kMibTypeInteger:
        case kMibTypeCounter:
        case kMibTypeGauge:
        case kMibTypeTimeTicks: {
            // Indexed by offset from kMibTypeInteger, with Counter, Gauge and TimeTicks at offsets
            // 3 to 5. The zero entries fill offsets that no case here reaches.
            static const uint16_t kSyntax[] = {kSnmpInteger, 0,          0,
                                               kSnmpCounter, kSnmpGauge, kSnmpTimeTicks};
            v.syntax = kSyntax[w.type - kMibTypeInteger];
            if (ok) {
                v.value[0] = static_cast<uint32_t>(*w.answer);
                v.value_length = 4;
            }
            return Flow::kNext;
        }
        case kMibTypeIpAddressRo:
        case kMibTypeIpAddress: {
            v.syntax = kSnmpIpAddress;
            // Set before the ok test, so an address answer always reports 4 octets.
            v.value_length = 4;
            if (ok) {
                const auto word = static_cast<uint32_t>(*w.answer);  // a.b.c.d as a word
                // Example: word 0x0A000001 gives octets 10, 0, 0, 1 followed by a zero terminator.
                const uint8_t octets[5] = {
                    static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                    static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), 0};
                std::memcpy(v.octets(), octets, sizeof octets);
            }
            return Flow::kNext;
        }
        case kMibTypeNoSuchObject:
            v.syntax = kSnmpNull;
            SetError(r.pdu, kSnmpNoSuchName, i);
            return Flow::kNext;
        case kMibTypeDebug:
            DebugPrintLevel1("snmp_process: type is SEQUENCE\n");
            DebugPrintLevel1("Process PUD: after fvars\n");
            DebugPrintLevel1("length %d, var_len %d and variables[j] is:\n",
                             static_cast<int>(v.name_length), static_cast<int>(w.value_length));
            return Flow::kNext;
        default:
            DebugPrint("processPppPDU: type error, type = %d\n", w.type);
            return Flow::kDrop;
    }
}

// The sign's activation of the message just set; without a sign nothing is refused.
bool ActivationRefused() {
    SignServices* sign = AgentSign();
    return sign != nullptr && sign->ActivateRequestedMessage();
}

// Outcome of the walk and the checks after it (steps that may end the request).
Flow Judge(Request& r, int i, int pass, const WalkResult& w) {
    snmp_pdu* pdu = r.pdu;
    snmp_object& v = pdu->varbinds[i];
    if (pdu->request.error_status != kSnmpNoError) {
        SetIndex(pdu, i);
        CountStatus(pdu->request.error_status);
        r.last_pass = true;
    } else if (w.status == kMibBadValue) {
        DebugPrintLevel1("ProcessPppPdu: Bad Value\n");
        SetError(pdu, kSnmpBadValue, i);
        db_count_snmp_in_bad_values();
        r.last_pass = true;
    } else if (w.status != kMibFound) {
        DebugPrintLevel1("ProcessPppPdu: No Such Object\n");
        SetError(pdu, kSnmpNoSuchName, i);
        db_count_snmp_in_no_such_names();
        return Flow::kEndRequest;
    }
    // Checked only in the second pass of a set, and only for the exact 13-sub-identifier name.
    if (r.mode == kMibSet && pass == 1 &&
        OidCompare(v.name, v.name_length, kActivateMessage, v.name_length) == 0 &&
        v.name_length == sizeof kActivateMessage / sizeof kActivateMessage[0] &&
        ActivationRefused()) {
        const uint32_t status = pdu->request.error_status;
        // genErr replaces no error, readOnly and any status numbered above genErr. A tooBig,
        // noSuchName or badValue already recorded stays.
        if (status == kSnmpNoError || status == kSnmpReadOnly || status > kSnmpGenErr) {
            pdu->request.error_status = kSnmpGenErr;
            SetIndex(pdu, i);
        }
    }
    // Answered as noSuchName if no status is set yet, but counted both as noSuchName and as
    // read-only.
    if (r.mode == kMibSet && w.access == kMibReadOnly) {
        DebugPrintLevel1("ProcessPppPdu: Error - ReadOnly\n");
        SetError(pdu, kSnmpNoSuchName, i);
        db_count_snmp_in_no_such_names();
        db_count_snmp_in_read_onlys();
        r.last_pass = true;
    }
    const uint32_t status = pdu->request.error_status;
    // A set value longer than the staging buffer reached the handler cut short: whatever the
    // handler made of the cut copy, the value is too big.
    const bool cut = r.mode == kMibSet && v.value_length > kSnmpSetBufferSize;
    const uint32_t length = cut ? v.value_length : w.value_length;
    // Example: a set value 10 octets longer than the buffer sets cut, so its own length is tested.
    // A badValue, no error, readOnly or higher status then becomes tooBig, while an earlier
    // noSuchName stays.
    if (length > kSnmpSetBufferSize &&
        (status == kSnmpNoError || status >= kSnmpReadOnly || (cut && status == kSnmpBadValue))) {
        DebugPrint("Error, variable too large:%d type:%d No object:%d\n", static_cast<int>(length),
                   w.type, w.status);
        pdu->request.error_status = kSnmpTooBig;
        SetIndex(pdu, i);
        if (cut) {
            v.value_length = kSnmpSetBufferSize;  // the answer echoes what was staged
        }
        db_count_snmp_in_too_bigs();
        r.last_pass = true;
    }
    return Flow::kNext;
}

// The value is staged and the group is tagged with i before the handler runs, so the writes it
// makes are attributed to this varbind. Then come the access check, the walk, the judgement and,
// when due, the conversion.
Flow ProcessVarbind(Request& r, int i, int pass) {
    snmp_object& v = r.pdu->varbinds[i];
    if (r.mode == kMibSet) {
        Stage(v);
        r.group->Tag(static_cast<uint32_t>(i));
    }
    if (AccessDenied(r, v)) {
        DebugPrintLevel1("ProcessPppPdu: Access Denied\n");
        SetError(r.pdu, kSnmpNoSuchName, i);
        db_count_snmp_in_no_such_names();
        return Flow::kEndRequest;
    }
    WalkResult w{};
    if (Walk(r, i, &w) == Flow::kEndRequest) {
        return Flow::kEndRequest;
    }
    const Flow judged = Judge(r, i, pass, w);
    if (judged != Flow::kNext) {
        return judged;
    }
    // An error in the first pass makes it the last, so from that varbind on, answers are converted
    // in the first pass itself.
    if (pass == 0 && r.mode != kMibGetNext && !r.last_pass) {
        return Flow::kNext;  // answers are converted in the second pass
    }
    return Convert(r, i, w);
}

// g_SnmpSetCommit is 0 only during the first pass of a get or set. Any flow other than kNext
// returns at once, and a pass that sets last_pass is the final one.
Flow RunPasses(Request& r) {
    const int passes = r.mode == kMibGetNext ? 1 : 2;
    for (int pass = 0; pass < passes; ++pass) {
        g_SnmpSetCommit = (r.mode == kMibGetNext || pass == 1) ? 1 : 0;
        for (int i = 0; i < r.pdu->count; ++i) {
            const Flow flow = ProcessVarbind(r, i, pass);
            if (flow != Flow::kNext) {
                return flow;
            }
        }
        if (r.last_pass) {
            break;
        }
    }
    return Flow::kNext;
}

// After the response: the sign acts on the message and graphic tables just set,
// and a get or set naming the compatibility switch turns compatibility mode on (a get-next
// that merely arrives there does not).
void AfterResponse(const snmp_pdu* pdu, int mode) {
    SignServices* sign = AgentSign();
    // Each matching varbind triggers one call, so two status varbinds in one set process the table
    // twice. This runs whatever error status the response carried.
    if (mode == kMibSet && sign != nullptr) {
        for (int i = 0; i < pdu->count; ++i) {
            const snmp_object& v = pdu->varbinds[i];
            if (OidCompareN(v.name, v.name_length, kMessageStatus, kPrefix14, kPrefix14) == 0) {
                sign->ProcessMessageTable();
            }
        }
        for (int i = 0; i < pdu->count; ++i) {
            const snmp_object& v = pdu->varbinds[i];
            if (OidCompareN(v.name, v.name_length, kGraphicStatus, kPrefix14, kPrefix14) == 0) {
                sign->ProcessGraphicTable();
            }
        }
    }
    if (mode == kMibGetNext) {
        return;
    }
    for (int i = 0; i < pdu->count; ++i) {
        const snmp_object& v = pdu->varbinds[i];
        if (OidCompare(v.name, v.name_length, kCompatibilitySwitch,
                       sizeof kCompatibilitySwitch / sizeof kCompatibilitySwitch[0]) == 0) {
            db_compat_mode_set(true);
        }
    }
}

// The community is compared in full: its length and every octet, zero octets included.
bool StartRequest(Request& r, const uint8_t* community, uint32_t community_length, snmp_pdu* pdu) {
    r.pdu = pdu;
    r.last_pass = false;
    r.access_mask = 0;
    // Level 0 means no match: the request is counted as a bad community and gets no response.
    r.level = db_community_lookup_n(community, community_length, &r.access_mask);
    if (r.level == 0) {
        db_count_snmp_in_bad_community_names();
        db_count_snmp_in_bad_community_uses();
        db_count_bad_community();
        return false;
    }
    // g_SnmpActivity is set for any known community, even if the PDU type is refused below.
    db_community_access_n(community, community_length, &g_SnmpGroupMask);
    g_SnmpActivity = 1;
    switch (pdu->type) {
        case kSnmpGetRequest:
            db_count_snmp_in_get_requests();
            r.mode = kMibGet;
            return true;
        case kSnmpGetNextRequest:
            db_count_snmp_in_get_nexts();
            r.mode = kMibGetNext;
            return true;
        case kSnmpSetRequest:
            db_count_snmp_in_set_requests();
            r.mode = kMibSet;
            return true;
        // Any other PDU type is counted as genErr and dropped without a response.
        default:
            db_count_snmp_in_gen_errs();
            return false;
    }
}

}  // namespace

// Passing nullptr skips trap polling and makes every auxiliary port's resolution 0.
void snmp_process_set_services(RequestServices* services) {
    g_services = services;
}

// Always returns 0. When trap polling is on, the agent's name does not start with "ethernet" and a
// trap is waiting, the trap is sent instead, and the PDU goes unanswered in this call without the
// engine lock being taken.
int snmp_process(snmp_agent* agent, uint32_t version, uint32_t security_model,
                 const char* community, uint32_t community_length, uint32_t security_flags,
                 const char* context_engine_id, const char* context_name, uint32_t message_model,
                 snmp_pdu* pdu, uint32_t pending_slot) {
    if (g_services != nullptr && !g_services->IsTrapPollDisabled(agent) &&
        std::strncmp(agent->name, "ethernet", 8) != 0 && !g_services->IsTrapBufferEmpty(agent)) {
        g_services->SendPendingTrap(agent, version, security_model, security_flags,
                                    context_engine_id, context_name, message_model);
        return 0;
    }
    // Held across staging, the handler calls, the commit and the response.
    snmp_engine_lock("processPppPdu");
    Request r{};
    const auto* octets = reinterpret_cast<const uint8_t*>(community);
    const bool served = StartRequest(r, octets, community_length, pdu);
    // Only a set gets a write group. It lives across the passes, so Commit sees every tagged
    // write.
    std::optional<DbWriteGroup> group;
    if (served && r.mode == kMibSet) {
        group.emplace(g_DataBase);
        r.group = &*group;
    }
    const Flow flow = served ? RunPasses(r) : Flow::kDrop;
    // Restored to 1, since a request that ends in the first pass of a get or set leaves it at 0.
    g_SnmpSetCommit = 1;
    if (group) {
        // The set's records go into the journal as one. When they cannot, the objects are back
        // as they were, and the set is refused at the varbind that stopped it.
        const DbWriteGroup::Outcome outcome = group->Commit();
        if (outcome.result != DbGroupResult::kWritten) {
            DebugPrint("snmp_process: set not journalled\n");
            const uint32_t status =
                outcome.result == DbGroupResult::kTooLong ? kSnmpBadValue : kSnmpGenErr;
            if (pdu->request.error_status == kSnmpNoError) {
                // Example: a failure tagged with varbind 2 reports error index 3.
                SetError(pdu, status, static_cast<int>(outcome.tag));
            }
            CountStatus(status);
        }
    }
    if (flow != Flow::kDrop) {
        pdu->type = kSnmpGetResponse;
        uint32_t unused = 0;
        // Looked up again instead of reusing r.level, so the bad-community mark is cleared only if
        // the community still matches the table as this request left it.
        if (db_community_lookup_n(octets, community_length, &unused) != 0) {
            db_clear_bad_community();
        }
        // A failed send is only logged, and AfterResponse still runs.
        if (returnResponsePdu(agent, version, security_model, community, community_length,
                              security_flags, context_engine_id, context_name, message_model, pdu,
                              pending_slot) != 1) {
            DebugPrintLevel1("snmp_preocess: returnResponsePdu Failed\n");
        }
        AfterResponse(pdu, r.mode);
    }
    snmp_engine_unlock("processPppPdu");
    return 0;
}
