# Brumet: `make run` and `make test` do all the set-up on a fresh Debian 12 or 13.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= 2

.PHONY: all setup configure build test run clean format install package bench tray-memory \
	test-sanitize test-asan test-tsan fuzz race cuts test-debian13

all: build

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

# Checked builds, each in its own folder: the library's suites under
# AddressSanitizer and UndefinedBehaviorSanitizer, the network, link, transfer,
# timer and program-state suites under ThreadSanitizer. Only the suites are
# built.
SANITIZE_CONFIG = -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
ASAN_SUITES = net_tests link_tests files_tests app_tests transfer_tests api_tests relay_tests
TSAN_SUITES = net_tests link_tests transfer_tests relay_tests app_tests
# Tests of suites not built here, and cases too slow under the sanitizers
# (`make test` runs them).
SANITIZE_EXCLUDE = _NOT_BUILT|_on_a_permissive_machine$$|^(local_service_tests|packaging_tests|gui_tests|e2e_tests)$$|^RelayTransfers\.AFewHundredMebibytes$$
# Cases with nothing running at once that the thread checker slows most
# (the log budget's 80 MiB written by one thread, path escapes asked one
# request at a time): the address checker and `make test` run them.
TSAN_EXCLUDE = ^Logging\.TheFolderKeepsItsBudgetAndARecordItsSize$$|PathEscapes
test-asan fuzz: export ASAN_OPTIONS = detect_leaks=1:abort_on_error=1
test-asan fuzz: export UBSAN_OPTIONS = print_stacktrace=1:halt_on_error=1
test-asan fuzz: export LSAN_OPTIONS = suppressions=$(CURDIR)/tests/support/lsan.supp
test-tsan: export TSAN_OPTIONS = halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/support/tsan.supp

test-sanitize: test-asan test-tsan
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(CI_FUZZ_SECONDS)

test-asan: setup
	@cmake -S . -B build-asan $(SANITIZE_CONFIG) -DBRUMET_SANITIZE=address,undefined > /dev/null
	@cmake --build build-asan -j$(JOBS) --target $(ASAN_SUITES)
	@ctest --test-dir build-asan --output-on-failure -j$(JOBS) -E '$(SANITIZE_EXCLUDE)'

test-tsan: setup
	@cmake -S . -B build-tsan $(SANITIZE_CONFIG) -DBRUMET_SANITIZE=thread > /dev/null
	@cmake --build build-tsan -j$(JOBS) --target $(TSAN_SUITES)
	@ctest --test-dir build-tsan --output-on-failure -j$(JOBS) -E '$(SANITIZE_EXCLUDE)|$(TSAN_EXCLUDE)'

# The confinement race: requests of each family repeated while a local
# thread swaps a folder of the storage for a link that leads outside; every
# family races RACE_SECONDS in both ways of resolving (make test: 1 s each).
RACE_SECONDS ?= 60

race: build
	@BRUMET_RACE_SECONDS=$(RACE_SECONDS) $(BUILD_DIR)/tests/files_tests --gtest_filter='*RootRace.*'

# The relay-cut campaign: every kind of request cut CUT_ROUNDS times each
# way at seeded offsets (10 kinds: 1,000 cuts at 50), and paused
# STALL_ROUNDS times each way; make test runs 48 cuts and no pauses.
# BRUMET_FAULT_SEED repeats or varies the offsets.
CUT_ROUNDS ?= 50
STALL_ROUNDS ?= 2

cuts: build
	@BRUMET_CUT_ROUNDS=$(CUT_ROUNDS) BRUMET_STALL_ROUNDS=$(STALL_ROUNDS) \
		$(BUILD_DIR)/tests/relay_tests --gtest_filter='*RelayCuts*'

# The libFuzzer targets, built with clang in build-fuzz/ and each run for
# FUZZ_SECONDS from the seeds in fuzz/corpus/, with fuzz/<target>.dict
# where there is one (new inputs are kept in build-fuzz/corpus/, crashing
# ones in build-fuzz/crashes/).
FUZZ_TARGETS = request json path part_cipher object_json thumbnail
FUZZ_SECONDS ?= 60
CI_FUZZ_SECONDS ?= 10
# The thumbnail decoder is bounded by the helper's confinement (2 GiB of
# address space, docs/THUMBNAILS.md), which the fuzzer, running it in
# process under the sanitizers, cannot apply: a picture whose decoding
# takes that much (the sanitizers' own memory on top) is not a finding there.
FUZZ_RSS_MB_thumbnail = 8192

fuzz: setup
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz $(SANITIZE_CONFIG) -DBRUMET_FUZZ=ON \
		-DBRUMET_SANITIZE=fuzzer-no-link,address,undefined > /dev/null
	@cmake --build build-fuzz -j$(JOBS) --target $(addsuffix _fuzzer,$(FUZZ_TARGETS))
	@mkdir -p build-fuzz/crashes
	@for target in $(FUZZ_TARGETS); do \
		mkdir -p build-fuzz/corpus/$$target; \
		echo "fuzz: $${target}_fuzzer for $(FUZZ_SECONDS) s"; \
		dict=; if [ -f fuzz/$$target.dict ]; then dict=-dict=fuzz/$$target.dict; fi; \
		timeout $$(($(FUZZ_SECONDS) + 120)) build-fuzz/fuzz/$${target}_fuzzer $$dict \
			-max_total_time=$(FUZZ_SECONDS) -timeout=20 \
			-rss_limit_mb=$$(case $$target in thumbnail) echo $(FUZZ_RSS_MB_thumbnail);; *) echo 2048;; esac) \
			-print_final_stats=1 -artifact_prefix=build-fuzz/crashes/$${target}- \
			build-fuzz/corpus/$$target fuzz/corpus/$$target \
			> build-fuzz/$$target.log 2>&1 || { tail -60 build-fuzz/$$target.log; exit 1; }; \
		grep -E '^stat::(number_of_executed_units|new_units_added)|^Done' build-fuzz/$$target.log; \
	done

run: build
	@scripts/run-local

# Debian 13 proven in roots of its own (mmdebstrap, as root; not part of
# CI for its time): set-up, `make test` and `make package` in one, both
# packages installed with apt in a second, clean one. The roots are kept in
# BRUMET_DEBIAN13_CACHE (default ~/.cache/brumet/debian13).
test-debian13:
	@scripts/test-debian13

# The benchmarks: never part of `make test`. Results in bench/RESULTS.md.
# The whole program is built first: the tray program's memory is measured too.
bench: build
	@cmake --build $(BUILD_DIR) -j$(JOBS) --target brumet_bench
	@/usr/bin/python3 bench/run --build-dir $(BUILD_DIR)

# The tray program's memory, signed in, before and after its window was
# shown (a virtual display, the local service; about a minute).
tray-memory: build
	@/usr/bin/python3 bench/tray_memory.py

install: build
	@cmake --install $(BUILD_DIR)

# The Debian package, in $(BUILD_DIR)/package.
package: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS) --target brumet brumetd brumet_icons brumet_documents
	@cd $(BUILD_DIR) && cpack -B package
	@ls $(BUILD_DIR)/package/*.deb

clean:
	rm -rf $(BUILD_DIR)

format:
	@git ls-files --cached --others --exclude-standard '*.cpp' '*.h' | xargs -r clang-format -i
