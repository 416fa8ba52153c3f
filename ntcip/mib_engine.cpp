/*
 * Finds and serves MIB objects by identifier. MibLinkSubtrees chains the ordered subtree array
 * into a list and binds each row to its handler by name. getStatPtr then uses find_subtree to pick
 * the subtree that holds a varbind's name, and fvars tests that subtree's rows in order, calling a
 * matching row's handler through ServeRow after the set checks. In a get-next, columns with one to
 * three indexes are stepped instance by instance: the handler reports in g_MibCarryCount how many
 * trailing indexes ran past their bounds, and NextCandidate carries into the index before them.
 * g_MibRestartFlag sends the next row back to its first instance, and both globals are cleared
 * before each subtree and at the end of every lookup.
 */
#include "ntcip/mib_engine.h"

#include <cstring>

#include "ntcip/mib_handler_table.h"
#include "ntcip/mib_header.h"
#include "ntcip/mib_oid.h"
#include "ntcip/snmp_set_staging.h"
#include "runtime/debug_print.h"

// Head of the list find_subtree walks when no start is given; null until MibLinkSubtrees runs, and
// null when there are no subtrees.
MibSubtree* g_MibSubtreeList = nullptr;

namespace {

// Row tests and handler retries one fvars call may spend before it gives up with no answer; each
// row tested and each carried retry costs one.
constexpr int kRowTestBudget = 1000;
// A column with more indexes than this is compared and stepped like a plain row.
constexpr uint8_t kMaxIndexes = 3;  // the most indexes a column the walk steps through has

enum Relation : int { kBefore = -1, kEqual = 0, kAfter = 1 };

// A column the walk steps through instance by instance.
bool IsSteppedColumn(const MibVariable& row) {
    // The last sub-identifier of a stepped column's row name is the marker, and its position is
    // where the first index goes in each instance, as FirstInstance writes it.
    return row.index_count >= 1 && row.index_count <= kMaxIndexes &&
           row.name[row.name_length - 1] == kMibColumnMarker;
}

// Where the name lies against the row. Every instance of a stepped column, whatever its
// number, is "equal" to the column's row: the instance is the handler's to judge.
int RowRelation(const uint32_t* name, uint32_t length, const MibVariable& row) {
    if (!IsSteppedColumn(row)) {
        return OidCompare(name, length, row.name, row.name_length);
    }
    // Only the sub-identifiers before the marker are compared. Example: for a row name of 8
    // sub-identifiers the column is 7; a name of 7 or fewer that agrees with them lies before the
    // row, and any longer name that agrees is equal.
    const uint32_t column = row.name_length - 1u;
    const uint32_t shorter = length < column ? length : column;
    const int c = OidCompare(name, shorter, row.name, shorter);
    if (c != 0) {
        return c;
    }
    return length <= column ? kBefore : kEqual;
}

bool RowMatches(int relation, int mode, const MibVariable& row) {
    // A row whose name ends in a nonzero sub-identifier counts as a column. In a get-next the row
    // is taken when the name lies before it, or inside it when it is a column; in a get or set it
    // is taken when the name is the row itself, or lies before it when it is a column.
    const bool column = row.name[row.name_length - 1] != 0;
    if (mode == kMibGetNext) {
        return relation == kBefore || (relation == kEqual && column);
    }
    return relation == kEqual || (relation == kBefore && column);
}

// Copies from_length sub-identifiers, so name must have room for all of them.
void SetName(uint32_t* name, uint32_t* length, const uint32_t* from, uint32_t from_length) {
    std::memcpy(name, from, from_length * sizeof(uint32_t));
    *length = from_length;
}

// The column's first instance: the row's name with 1 at each index position.
void FirstInstance(const MibVariable& row, uint32_t* name, uint32_t* length) {
    // Example: a two-index column prefix.marker becomes prefix.1.1, one sub-identifier longer than
    // the row name.
    SetName(name, length, row.name, row.name_length);
    for (uint32_t i = 0; i < row.index_count; ++i) {
        name[row.name_length - 1u + i] = 1;
    }
    *length = row.name_length - 1u + row.index_count;
}

// Moves the candidate to the next instance to try in this row; false when the row has
// no instance after the name.
bool NextCandidate(const MibVariable& row, uint32_t* name, uint32_t* length, bool forced) {
    if (row.index_count == 0 || !IsSteppedColumn(row)) {
        SetName(name, length, row.name, row.name_length);
        return true;
    }
    const uint32_t column = row.name_length - 1u;
    // The name counts as an instance of this row only when it lies inside the column and the row
    // was not entered by a forced start.
    const bool instance = !forced && RowRelation(name, *length, row) == kEqual;
    // A restart asked for by the previous row, a name outside the column, or a zero first index in
    // a multi-index column starts the row at its first instance and clears both carry globals.
    if (g_MibRestartFlag || !instance || (row.index_count >= 2 && name[column] == 0)) {
        g_MibRestartFlag = 0;
        g_MibCarryCount = 0;
        FirstInstance(row, name, length);
        return true;
    }
    // last is the length of a full instance name: the prefix plus one sub-identifier per index.
    const uint32_t last = row.name_length - 1u + row.index_count;
    for (uint32_t i = *length; i < last; ++i) {
        name[i] = 0;  // sub-identifiers past the name count as 0
    }
    *length = last;
    // The indexes that ran past their bounds start again at 1 and the one before them steps.
    const uint32_t carried = g_MibCarryCount < row.index_count ? g_MibCarryCount : 0u;
    // The index stepped sits carried places before the last one; a carry count that is not below
    // index_count is taken as 0. Example with two indexes: prefix.3.5 with no carry gives
    // prefix.3.6, with a carry of 1 it gives prefix.4.1, and a short prefix.7 is padded to
    // prefix.7.0 and steps to prefix.7.1.
    const uint32_t step = last - 1u - carried;
    g_MibCarryCount = 0;
    // An index already at its largest value cannot step, so the row has nothing after the name.
    if (name[step] == 0xFFFFFFFFu) {
        return false;
    }
    ++name[step];
    for (uint32_t i = step + 1u; i < last; ++i) {
        name[i] = 1;
    }
    return true;
}

// Type, constraint and group checks of a set. Fills the copy's access as the handler
// sees it and the mode it is called with; false when the handler must not be called.
bool SetChecks(const MibVariable& row, MibVariable* copy, uint8_t syntax, int* mode, int* status) {
    // A write-enabled row whose flag is on skips every check here, the group check included, and
    // reaches its handler as read-write in the request's own mode.
    if (row.access == kMibWriteEnabled && row.write_enable == 1) {
        copy->access = kMibReadWrite;
        return true;
    }
    if (*mode != kMibSet) {
        return true;
    }
    // A wrong type or a failed constraint only sets badValue: the handler is still called, and
    // ServeRow keeps that status over a found answer.
    if (!CheckSetType(syntax, row.type)) {
        *status = kMibBadValue;
    } else if (row.constraint_count != 0) {
        bool ok = true;
        // Constraints are checked only for the string types and the four integer-like types; an IP
        // address passes unchecked.
        if (row.type == kMibTypeOid || row.type == kMibTypeOctets || row.type == kMibTypeOpaque) {
            ok = CheckStringConstraint(g_SnmpSetBuffer, g_SnmpSetLength, &row);
        } else if (row.type == kMibTypeInteger || row.type == kMibTypeCounter ||
                   row.type == kMibTypeGauge || row.type == kMibTypeTimeTicks) {
            ok = CheckIntConstraint(g_SnmpSetInt, &row);
        }
        if (!ok) {
            *status = kMibBadValue;
        }
    }
    // A row limited to groups that the request's group mask does not hold is refused as noSuchName
    // before its handler runs; a zero group_mask admits every request.
    if (row.group_mask != 0 && (row.group_mask & g_SnmpGroupMask) == 0) {
        DebugPrint("access denied, panynj\n");
        *status = kMibNoSuchName;
        return false;
    }
    // Read-only rows and write-protected rows are called in get mode, so their handlers answer the
    // current value and store nothing; a protected row is also reported as read-only.
    if (row.access == kMibReadOnly) {
        *mode = kMibGet;
    } else if (row.access == kMibWriteEnabled) {
        *mode = kMibGet;
        copy->access = kMibReadOnly;
    }
    return true;
}

// State of one fvars walk shared with ServeRow: name and length are rewritten in place as
// candidates change, and budget is spent by both functions.
struct Walk {
    uint32_t* name;
    uint32_t* length;
    int mode;
    uint8_t syntax;
    snmp_pdu* pdu;
    int index;
    int* status;
    int budget;
};

// Calls the handler of a matching row, stepping through carried instances in a get-next.
// Null with done false: the get-next goes on with the next row.
uintptr_t* ServeRow(Walk& w, const MibVariable& row, uint8_t* type, uint32_t* value_length,
                    uint8_t* access, bool* done) {
    *w.status = kMibFound;
    // The handler gets a copy, so the access that SetChecks adjusts never changes the shared row
    // table.
    MibVariable copy = row;
    int mode = w.mode;
    if (!SetChecks(row, &copy, w.syntax, &mode, w.status)) {
        *done = true;
        return nullptr;
    }
    uintptr_t* result = row.handler(&copy, w.name, w.length, mode, value_length, w.pdu, w.index);
    // A null answer with a carry count between 1 and index_count - 1 means some trailing indexes
    // ran out while an earlier one can still step, so the next candidate is built and the handler
    // is called again.
    while (w.mode == kMibGetNext && result == nullptr && g_MibCarryCount >= 1 &&
           g_MibCarryCount < row.index_count) {
        if (--w.budget <= 0) {
            DebugPrint("timed out finding next object\n");
            *done = true;
            return nullptr;
        }
        if (!NextCandidate(row, w.name, w.length, false)) {
            break;
        }
        result = row.handler(&copy, w.name, w.length, mode, value_length, w.pdu, w.index);
    }
    // A carry count above 1 that reaches index_count means the whole column is exhausted; the
    // restart flag makes NextCandidate begin the next row at its first instance.
    if (g_MibCarryCount > 1 && g_MibCarryCount >= row.index_count) {
        g_MibCarryCount = 0;
        g_MibRestartFlag = 1;  // the next row starts at its first instance
    }
    *type = row.type;
    *access = copy.access;
    // No answer ends a get or set with noSuchName; in a get-next done stays false, so fvars goes
    // on to the following rows.
    if (result == nullptr) {
        if (w.mode != kMibGetNext) {
            *w.status = kMibNoSuchName;
            DebugPrint("No Such Name #13\n");
            *done = true;
        }
        return nullptr;
    }
    if (*w.status != kMibBadValue) {
        *w.status = kMibFound;
    }
    *done = true;
    return result;
}

}  // namespace

// The argument is unused; initialisation is only the linking of subtrees.
void MibInit(const char*) {
    MibLinkSubtrees();
}

void MibLinkSubtrees() {
    // The array is linked in its stored order, so find_subtree's early stop is correct only if the
    // array is sorted by identifier.
    for (uint32_t i = 0; i < g_MibSubtreeCount; ++i) {
        MibSubtree& node = g_MibSubtrees[i];
        node.row_count = g_MibSubtreeRowCounts[i];
        node.previous = i == 0 ? nullptr : &g_MibSubtrees[i - 1];
        node.next = i + 1 == g_MibSubtreeCount ? nullptr : &g_MibSubtrees[i + 1];
        for (uint16_t r = 0; r < node.row_count; ++r) {
            // Each row's handler is resolved by name once, here; an unknown name binds
            // var_no_such_object.
            node.rows[r].handler = MibFindHandler(node.rows[r].handler_name);
            node.rows[r].write_enable = 0;  // every start begins write-protected
        }
    }
    g_MibSubtreeList = g_MibSubtreeCount ? &g_MibSubtrees[0] : nullptr;
}

void MibSetWriteEnable(uint32_t message_store_split) {
    // Only 1 and 2 change anything: 2 opens every write-enabled row to writes, 1 closes them
    // again, and any other value leaves the flags as they are.
    if (message_store_split != 1 && message_store_split != 2) {
        return;
    }
    for (uint32_t i = 0; i < g_MibSubtreeCount; ++i) {
        MibSubtree& node = g_MibSubtrees[i];
        for (uint16_t r = 0; r < g_MibSubtreeRowCounts[i]; ++r) {
            if (node.rows[r].access == kMibWriteEnabled) {
                node.rows[r].write_enable = message_store_split == 2 ? 1 : 0;
            }
        }
    }
}

MibSubtree* find_subtree(const uint32_t* name, uint32_t length, MibSubtree* start, int exact) {
    // candidate ends as the last subtree, counting from head, whose first identifier is not after
    // the name.
    MibSubtree* head = start ? start : g_MibSubtreeList;
    MibSubtree* candidate = nullptr;
    for (MibSubtree* node = head; node != nullptr; node = node->next) {
        if (OidCompare(node->first, node->first_length, name, length) > 0) {
            break;
        }
        candidate = node;
    }
    // The candidate serves the name when the name also lies before that subtree's last identifier.
    if (candidate && OidCompare(name, length, candidate->last, candidate->last_length) < 0) {
        return candidate;
    }
    if (exact) {
        DebugPrintLevel1("find_subtree: Warning Couldn't Find OID\n");
        return nullptr;
    }
    // For a get-next, a name before the first subtree walked goes to that subtree; otherwise it
    // goes to the subtree after the candidate, or null past the end. Example: with subtrees
    // starting at A and B, a name between A's last and B's first goes to B.
    if (head && OidCompare(name, length, head->first, head->first_length) < 0) {
        return head;
    }
    return candidate ? candidate->next : nullptr;
}

uintptr_t* fvars(MibSubtree* node, uint32_t* name, uint32_t* name_length, uint8_t* type,
                 uint32_t* value_length, uint8_t* access, int mode, snmp_pdu* pdu, int index,
                 int* status) {
    *status = kMibNoSuchName;
    if (node->row_count == 0) {
        return nullptr;
    }
    Walk w{name, name_length, mode, *type, pdu, index, status, kRowTestBudget};
    bool forced = false;
    // OidCompareN checks only the first prefix_length sub-identifiers, so any name starting with
    // the subtree's prefix passes.
    const int cmp =
        OidCompareN(name, *name_length, node->prefix, node->prefix_length, node->prefix_length);
    if (cmp != 0) {
        *status = kMibFound;
        DebugPrint("fvars: cmp result0 %d\n", cmp);
        if (mode != kMibGetNext) {
            return nullptr;
        }
        DebugPrint("No Such Name #9\n");
        forced = true;
    } else if (OidCompare(name, *name_length, node->first, node->first_length) < 0) {
        if (mode != kMibGetNext) {
            DebugPrint("fvars: input name is not in the subtree\n");
            return nullptr;
        }
        DebugPrint("No Such Name #10\n");
        forced = true;
    }
    // A forced get-next restarts at the first row: the name becomes that row's name and the row is
    // treated as lying after it, so NextCandidate serves its first instance.
    if (forced) {
        *status = kMibNoSuchName;
        SetName(name, name_length, node->rows[0].name, node->rows[0].name_length);
    }
    for (uint16_t r = 0; r < node->row_count; ++r) {
        // Each row tested costs one from the walk's budget, which ServeRow's retries also spend.
        if (--w.budget <= 0) {
            DebugPrint("timed out finding next object\n");
            return nullptr;
        }
        const MibVariable& row = node->rows[r];
        const bool first_forced = forced && r == 0;
        const int relation = first_forced ? kBefore : RowRelation(name, *name_length, row);
        if (!RowMatches(relation, mode, row)) {
            continue;
        }
        // A row with no instance after the name is skipped, and it asks the next row to start at
        // its first instance.
        if (mode == kMibGetNext && !NextCandidate(row, name, name_length, first_forced)) {
            g_MibRestartFlag = 1;
            continue;
        }
        bool done = false;
        uintptr_t* result = ServeRow(w, row, type, value_length, access, &done);
        if (done) {
            return result;
        }
    }
    return nullptr;
}

uintptr_t* getStatPtr(snmp_object* varbind, uint32_t* name_length, uint8_t* type,
                      uint32_t* value_length, uint8_t* access, int mode, snmp_pdu* pdu, int index,
                      int* status) {
    // The caller's name is kept so that a get-next running past the last subtree can hand it back
    // unchanged.
    uint32_t kept[kSnmpMaxNameLength];
    const uint32_t kept_length = *name_length;
    std::memcpy(kept, varbind->name, sizeof kept);
    MibSubtree* node = find_subtree(varbind->name, *name_length, nullptr, 1);
    if (node == nullptr) {
        if (mode != kMibGetNext) {
            DebugPrintLevel1("getStatPtr fvars tp == NULL\n");
        } else {
            // A get-next of a name in no subtree moves to the next subtree's first identifier and
            // fetches it in get mode, so the loop below stops after that one subtree.
            node = find_subtree(varbind->name, *name_length, nullptr, 0);
            if (node != nullptr) {
                SetName(varbind->name, name_length, node->first, node->first_length);
                mode = kMibGet;
            }
        }
    }
    uintptr_t* result = nullptr;
    while (node != nullptr) {
        // Carry state is cleared per subtree, so nothing left by one subtree's last column reaches
        // the next.
        g_MibRestartFlag = 0;
        g_MibCarryCount = 0;
        result = fvars(node, varbind->name, name_length, type, value_length, access, mode, pdu,
                       index, status);
        if (result != nullptr || mode != kMibGetNext) {
            break;
        }
        node = node->next;
    }
    g_MibRestartFlag = 0;
    g_MibCarryCount = 0;
    // When a subtree was walked last, its result and the status fvars set are returned as they
    // are, null included.
    if (node != nullptr) {
        return result;
    }
    // Past the last subtree the name is restored and the status becomes noObject.
    if (mode == kMibGetNext) {
        std::memcpy(varbind->name, kept, sizeof kept);
        *name_length = kept_length;
    }
    *status = kMibNoObject;
    return nullptr;
}

int CheckSetType(uint32_t syntax, uint8_t row_type) {
    // Indexed by the request's syntax code: codes 1 to 8 map to the row types listed, and 0 or a
    // larger code matches nothing. Example: syntax 2 passes only for an octet-string row.
    static const uint8_t kRowTypeOf[] = {0,
                                         kMibTypeInteger,
                                         kMibTypeOctets,
                                         kMibTypeOid,
                                         kMibTypeIpAddress,
                                         kMibTypeCounter,
                                         kMibTypeGauge,
                                         kMibTypeTimeTicks,
                                         kMibTypeOpaque};
    return syntax >= 1 && syntax < sizeof kRowTypeOf && kRowTypeOf[syntax] == row_type;
}

int CheckIntConstraint(uint32_t value, const MibVariable* row) {
    const uint32_t count = row->constraint_count;
    // Kind 2 is a list of allowed values: the value passes when it equals one of the first count
    // entries, bounded by the array size.
    if (row->constraint_kind == 2) {
        for (uint32_t i = 0; i < count && i < kMibConstraintValues; ++i) {
            if (row->constraint_values[i] == value) {
                return 1;
            }
        }
        return 0;
    }
    // With base 3 every integer value is refused.
    if (row->constraint_base == 3) {
        return 0;
    }
    // Otherwise count ranges are stored as low, high pairs, and base 2 compares them as signed.
    // Example: the pair 0xFFFFFFFF, 5 admits 3 when signed, but as unsigned nothing lies between
    // them.
    for (uint32_t i = 0; i < count && 2 * i + 1 < kMibConstraintValues; ++i) {
        const uint32_t low = row->constraint_values[2 * i];
        const uint32_t high = row->constraint_values[2 * i + 1];
        const bool in = row->constraint_base == 2
                            ? static_cast<int32_t>(value) >= static_cast<int32_t>(low) &&
                                  static_cast<int32_t>(value) <= static_cast<int32_t>(high)
                            : value >= low && value <= high;
        if (in) {
            return 1;
        }
    }
    return 0;
}

int CheckStringConstraint(const uint8_t*, uint32_t length, const MibVariable* row) {
    // Only kind 1 limits a string, by its length, with values 0 and 1 as inclusive bounds; every
    // other kind accepts any string.
    if (row->constraint_kind != 1) {
        return 1;
    }
    return length >= row->constraint_values[0] && length <= row->constraint_values[1];
}
