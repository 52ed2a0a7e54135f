# Brumet: `make run` and `make test` do all the set-up on a fresh Debian 12.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= 2

.PHONY: all setup configure build test run clean format install package bench

all: build

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

run: build
	@scripts/run-local

# The benchmarks: never part of `make test`. Results in bench/RESULTS.md.
bench: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS) --target brumet_bench
	@/usr/bin/python3 bench/run --build-dir $(BUILD_DIR)

install: build
	@cmake --install $(BUILD_DIR)

# The Debian package, in $(BUILD_DIR)/package.
package: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS) --target brumet brumet_icons brumet_documents
	@cd $(BUILD_DIR) && cpack -B package
	@ls $(BUILD_DIR)/package/*.deb

clean:
	rm -rf $(BUILD_DIR)

format:
	@git ls-files --cached --others --exclude-standard '*.cpp' '*.h' | xargs -r clang-format -i
