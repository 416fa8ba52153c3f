// The default SCRIPT.XML (580 settings) parsed and applied through the MIB engine.

#include <benchmark/benchmark.h>

#include <vector>

#include "database/files/builtin_files.h"
#include "database/files/oid_access.h"
#include "database/files/script_parser.h"
#include "ntcip/mib_engine.h"
#include "ntcip/mib_oid_engine.h"
#include "runtime/debug_print.h"

namespace {

// Inflates the first builtin script file into a 0x40000-byte (262144) buffer and trims the buffer
// to the inflated length. A zero or negative result leaves the vector empty, so the parse then
// gets no text.
std::vector<char> DefaultScript() {
    std::vector<char> text(0x40000);
    const long n =
        InflateBuiltinFile(kBuiltinScriptFiles[0], reinterpret_cast<uint8_t*>(text.data()),
                           static_cast<uint32_t>(text.size()));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

// Counts the settings and accepts them.
class CountingEngine : public OidEngine {
public:
    // Every read fails, so the parser never finds a stored value through this engine; only writes
    // are counted.
    bool GetInt(const uint32_t*, size_t, int32_t*) override { return false; }
    bool GetOctets(const uint32_t*, size_t, uint8_t*, uint32_t, uint32_t*) override {
        return false;
    }
    // Pre-incrementing from 0 makes the test true on each call, so every set is counted and
    // reported as accepted.
    bool SetInt(const uint32_t*, size_t, int32_t, uint32_t) override { return ++sets > 0; }
    bool SetOctets(const uint32_t*, size_t, const uint8_t*, uint32_t, uint32_t) override {
        return ++sets > 0;
    }
    long sets = 0;
};

// Installs the counting engine as the OID engine, so parsed settings land in the counter instead
// of the MIB. The "sets" counter is the total divided by the iteration count, the number of
// settings per parse.
void BM_ParseDefaultScript(benchmark::State& state) {
    const std::vector<char> text = DefaultScript();
    CountingEngine engine;
    OidSetEngine(&engine);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScriptParser(text.data(), static_cast<uint32_t>(text.size())));
    }
    state.counters["sets"] =
        static_cast<double>(engine.sets) / static_cast<double>(state.iterations());
    // The engine is a local that dies at return, so it is unregistered before that.
    OidSetEngine(nullptr);
}
BENCHMARK(BM_ParseDefaultScript)->Unit(benchmark::kMillisecond);

// Times the same parse, but every setting goes through the real MIB engine after MibInit. The
// empty sink drops debug text while the loop runs.
void BM_ApplyDefaultScriptThroughMib(benchmark::State& state) {
    const std::vector<char> text = DefaultScript();
    DebugSetSink([](const char*) {});
    MibInit(nullptr);
    OidSetEngine(&MibOidEngine());
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScriptParser(text.data(), static_cast<uint32_t>(text.size())));
    }
    // Both globals are restored so later benchmarks start without this engine or sink.
    OidSetEngine(nullptr);
    DebugSetSink(nullptr);
}
BENCHMARK(BM_ApplyDefaultScriptThroughMib)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
