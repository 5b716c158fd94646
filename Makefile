# Zepboard: the two commands of the README, and a few more.
#
#   make play    set up, build, stage a game directory and play in local mode
#   make test    set up, build and run every test
#   make telnet  set up, build and serve the door to telnet callers on 127.0.0.1
#   make bench   set up, build and run the benchmarks (not part of the tests)
#
# Build directories: build/release (the normal build).

TELNET_PORT ?= 2323
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
BUILD     ?= build/release
CMAKE_ARGS ?=

.PHONY: all setup build play test telnet bench clean

all: build

setup:
	@scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) $(if $(shell command -v ninja),-G Ninja,) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

play: build
	@cd $(BUILD)/gamedir && ./ZEP-BBS -L

telnet: build
	@echo "Play with: telnet 127.0.0.1 $(TELNET_PORT)   (Ctrl-C here stops the front end)"
	@cd $(BUILD)/gamedir && ./zep-telnetd --port $(TELNET_PORT)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@$(BUILD)/bench/zep_bench

clean:
	rm -rf build
