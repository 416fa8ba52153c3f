BUILD    ?= build
BOARD    ?= var/board
JOBS     ?= $(shell nproc)
RUNARGS  ?=

# ccache, where the build uses it: paths below the checkout hashed as relative ones, so that a
# clone in another folder hits what this one compiled.
export CCACHE_BASEDIR    ?= $(CURDIR)
export CCACHE_NOHASHDIR  ?= 1
export CCACHE_SLOPPINESS ?= include_file_mtime,include_file_ctime,time_macros
export CCACHE_MAXSIZE    ?= 12G

.PHONY: all deps configure build test run asan tsan release fuzz clean format format-check layering soak mixed-load \
        set-rate bench tcp-matrix tcp-explore tcp-explore-check asan-configure asan-build tsan-build release-build fuzz-build

all: build

deps:
	@./scripts/install-deps

# Further cmake options for the default build (CI leaves the benchmarks to the Release build).
CONFIGURE_FLAGS ?=

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CONFIGURE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# ctest counts quarter-cores: a unit-test binary takes a whole core (4 slots), an end-to-end test,
# which mostly waits on the controller and its clients, one slot.
TEST_SLOTS ?= $(shell echo $$(( $(JOBS) * 4 )))

# The label tcp_explore (the TCP explorer and the matrix's case cells) is tcp-explore-check's.
test: build layering
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_SLOTS) -LE tcp_explore

# The library graph: acyclic, every include of a declared library, every declared library
# included; prints the graph and checks the layout block of README.md against it.
layering: deps
	@./scripts/check-layering

run: build
	@mkdir -p $(BOARD)
	$(BUILD)/app/dmsc --board-dir $(BOARD) $(RUNARGS)

# The sanitizer builds: clang, optimised a little (the tests run several times faster than at -O0)
# with line tables for the reports; each builds only what its unit tests run.
SAN_FLAGS = -DDMS_BENCH=OFF -DDMS_TEST_SHARDS=4 -DCMAKE_BUILD_TYPE=Debug \
            -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only"

# Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer: the fuzz build, which is
# instrumented for both, serves them too. (Each *-build target only builds, for CI's prebuilds.)
asan-configure: deps
	@CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DDMS_FUZZ=ON $(SAN_FLAGS) >/dev/null

asan-build: asan-configure
	@cmake --build build-asan -j $(JOBS) --target unit_tests dmsc

# Also the controller under them with TCP clients that do not read their answers, and with a
# telnet console client that does not read its own.
asan: asan-build
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest -L unit --output-on-failure -j $(TEST_SLOTS)
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 python3 tests/e2e/tcp_clients_not_reading.py build-asan/app/dmsc
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 python3 tests/e2e/console_flood.py \
	    --dmsc build-asan/app/dmsc --flashdump build-asan/tools/flashdump/flashdump

# Unit tests under ThreadSanitizer: no two firmware threads ever run at once.
tsan-build: deps
	@CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DDMS_TSAN=ON $(SAN_FLAGS) >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target unit_tests

# The journal's power-cut tables and model workloads run on one thread, with nothing for it to find.
tsan: tsan-build
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 \
	    GTEST_FILTER='-Journal/PowerCut.*:Seeds/FlashJournalModelWorkload.*' ctest -L unit --output-on-failure -j $(TEST_SLOTS)

# Everything optimised (-Werror holds there too, benchmarks included), with the unit tests and the
# end-to-end tests labelled "release": `test` runs every end-to-end test on the default build.
release-build: deps
	@cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-release -j $(JOBS)

release: release-build
	cd build-release && ctest --output-on-failure -j $(TEST_SLOTS) -L 'unit|docs|release'

# Power cuts under SNMP load, then a flood (not part of `test`; CI runs a short version).
SOAK_CUTS  ?= 20
SOAK_FLOOD ?= 30
SOAK_INSTANCES ?= 1
soak: build
	python3 tools/soak/soak.py --dmsc $(BUILD)/app/dmsc --flashdump $(BUILD)/tools/flashdump/flashdump \
		--rows ntcip/mib/mib_rows.tsv --cuts $(SOAK_CUTS) --flood $(SOAK_FLOOD) \
		--instances $(SOAK_INSTANCES) $(if $(SOAK_LOGS),--log-dir $(SOAK_LOGS))

# Single-varbind sets of writable integers and strings at a fixed rate (not part of `test`):
# every one must be answered noError and every object read its last acknowledged value.
SET_RATE    ?= 2000
SET_SECONDS ?= 600
set-rate: build
	python3 tools/soak/set_rate.py --dmsc $(BUILD)/app/dmsc --rows ntcip/mib/mib_rows.tsv \
		--rate $(SET_RATE) --seconds $(SET_SECONDS) $(if $(SET_RATE_OFFSET),--offset $(SET_RATE_OFFSET))

# The Ethernet path under mixed load, 5 fresh boards of 20 s each (`test` runs one of 10 s).
mixed-load: build
	python3 tests/e2e/mixed_load.py $(BUILD)/app/dmsc --seconds 20 --rounds 5

# Every cell of the matrix of TCP clients (`test` runs a sample), MATRIX_JOBS controllers at once;
# each case cell MATRIX_REPEAT times.
MATRIX_JOBS ?= $(shell n=$$(( $(JOBS) / 2 )); echo $$(( n > 0 ? n : 1 )))
MATRIX_REPEAT ?= 20
tcp-matrix: build
	python3 tests/e2e/tcp_matrix.py $(BUILD)/app/dmsc --jobs $(MATRIX_JOBS) --repeat $(MATRIX_REPEAT)

# TCP clients drawn at random from a seed (EXPLORE_SEED, default a fresh one, printed first) for
# EXPLORE_MINUTES, MATRIX_JOBS controllers at once; each failure with its one-line replay.
EXPLORE_MINUTES ?= 10
tcp-explore: build
	python3 tests/e2e/tcp_explore.py $(BUILD)/app/dmsc --minutes $(EXPLORE_MINUTES) --jobs $(MATRIX_JOBS) \
		$(if $(EXPLORE_SEED),--seed $(EXPLORE_SEED))

# ctest's label tcp_explore, which `test` leaves out: a few minutes of the explorer with a fresh
# seed, and each case cell of the matrix a few times; every output printed (the seed first).
# EXPLORE_CHECK=REGEX runs only the tests it matches (CI: e2e_tcp_explore, the explorer alone).
EXPLORE_CHECK ?=
tcp-explore-check: build
	cd $(BUILD) && ctest -L tcp_explore $(if $(EXPLORE_CHECK),-R '$(EXPLORE_CHECK)') -V

# Every benchmark, repeated; prints the table of figures (medians) with the machine's load.
# BENCH_WRITE=1 also writes the headline figures into README.md and the rest beside the benchmarks
# (*/bench/figures.md). A figure is one line of the figures.tsv beside its benchmark.
BENCH_REPETITIONS ?= 5
BENCH_RUNS ?= 3
bench: build
	python3 scripts/bench --build $(BUILD) --repetitions $(BENCH_REPETITIONS) --runs $(BENCH_RUNS) \
		$(if $(BENCH_WRITE),--write-readme)

# Every fuzz target, briefly (FUZZ_SECONDS each), in the AddressSanitizer build.
FUZZ_SECONDS ?= 20
fuzz-build: asan-configure
	@cmake --build build-asan -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	@./scripts/run-fuzzers build-asan $(FUZZ_SECONDS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check: deps
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

clean:
	rm -rf $(BUILD) build-asan build-tsan build-release
