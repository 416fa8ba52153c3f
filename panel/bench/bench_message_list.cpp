// The run list built from a full message table: 600 valid messages, each read, summarised and
// sorted (their texts stored in the worst order for the sort, reversed, in mixed case and with
// tags to skip), then the first page filled. The panel builds it when the list is entered; it
// must take under 50 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "panel/framework/message_edit_record.h"
#include "panel/screens/messages/message_list.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

void FillTable() {
    std::destroy_at(&g_DataBase);
    std::construct_at(&g_DataBase);
    for (uint32_t slot = 0; slot < CLCD_MessageList::kSlots; ++slot) {
        char text[96];
        const int length = std::snprintf(
            text, sizeof text, "[jl3][fo1]%s %03u AHEAD[nl][jc2]USE OTHER ROUTE[np]DETOUR",
            slot % 2 == 0 ? "road works" : "ROAD WORKS", unsigned(CLCD_MessageList::kSlots - slot));
        g_DataBase.SetText(dbo::dmsMessageMultiString, text, uint32_t(length), kDbSkipValidation,
                           slot);
        g_DataBase.Set(dbo::dmsMessageStatus, message_status::kValid, kDbSkipValidation, slot);
    }
}

void BM_RunListBuildAndSort(benchmark::State& state) {
    FillTable();
    auto list = std::make_unique<CLCD_MessageList>(22);
    for (auto _ : state) {
        list->BuildList();
        list->ShowPage(0, CLCD_MessageList::kFirst);
        benchmark::DoNotOptimize(list->LineNumber(0));
    }
    state.counters["listed"] = double(list->ListLength());
    state.counters["first_number"] = double(list->LineNumber(0));
    std::destroy_at(&g_DataBase);
    std::construct_at(&g_DataBase);
}
BENCHMARK(BM_RunListBuildAndSort)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
