# Zepboard: the two commands of the README, and a few more.
#
#   make play    set up what building the game needs, build the game, bring it
#                into the player's game folder (PLAY_DIR, outside build/, so
#                make clean keeps it) and play in local mode
#   make release the release archives in dist/ (Linux x86-64 and ARM64 .tar.gz,
#                Windows 32-bit .zip) and dist/SHA256SUMS
#   make install the game folder into $(DESTDIR)$(PREFIX) (/opt/zepboard), by
#                the upgrade rule: what the sysop changed is kept, the new file
#                beside it as .new; what the game writes is never touched
#   make test    set up, build (normal, ASan+UBSan, TSan, Windows, fuzz) and run
#                every test, the sanitizer runs, the Windows tests under wine
#                and a short run of each fuzz target
#   make fuzz    build the fuzz targets and run each for FUZZ_SECONDS (600)
#   make telnet  set up, build and serve the door to telnet callers on 127.0.0.1
#   make web     the same, and the browser door on http://127.0.0.1:8080/
#   make bench   set up, build and run the benchmarks (not part of the tests):
#                first the whole door process beside raw figures (about a
#                minute, 20 s of it idle), then 1 to 64 doors on one game
#                folder at the disk's speed and with 5 ms syncs (two to four
#                minutes), then the component benchmarks
#   make windows       set up the cross compiler and wine, build ZEP-BBS.exe and
#                      zep-config.exe and stage a Windows game directory
#                      (build/windows/gamedir)
#   make test-windows  build the Windows unit tests and run them under wine
#   make arm           set up the aarch64 cross compiler and qemu-user, build the
#                      Linux programs for 64-bit ARM and stage them
#                      (build/arm/gamedir)
#   make test-arm      build the ARM unit tests and run them under qemu-user
#
# Build directories: build/release (the normal build); make test adds
# build/asan, build/tsan, build/windows and build/fuzz (scripts/test.sh says
# what runs where).

TELNET_PORT ?= 2323
WEB_PORT    ?= 8080
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
BUILD     ?= build/release
CMAKE_ARGS ?=

FUZZ_SECONDS ?= 600

# The game make play plays: outside build/, so make clean and rebuilds keep
# its players; refreshed from each build by zep-config upgrade.
PLAY_DIR  ?= $(or $(XDG_DATA_HOME),$(HOME)/.local/share)/zepboard
PREFIX    ?= /opt/zepboard
DESTDIR   ?=
DIST      ?= dist
# make play's and make install's build: the programs alone, without the
# tests (whose libraries make play does not install).
GAME_BUILD ?= build/game

WIN_BUILD ?= build/windows

.PHONY: all setup setup-game build build-game play test fuzz telnet web bench clean windows test-windows arm test-arm release install

all: build

setup:
	@scripts/setup.sh

setup-game:
	@scripts/setup.sh --game

build: setup
	@cmake -S . -B $(BUILD) $(if $(shell command -v ninja),-G Ninja,) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Only the game: the programs and the staged data, no tests or benchmarks.
build-game: setup-game
	@cmake -S . -B $(GAME_BUILD) $(if $(shell command -v ninja),-G Ninja,) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZEP_TESTS=OFF -DZEP_BENCH=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build $(GAME_BUILD) -j $(JOBS) --target stage

play: build-game
	@scripts/release.sh --folder $(GAME_BUILD)/play-release linux-$(shell uname -m | sed 's/aarch64/arm64/')=$(GAME_BUILD)/gamedir
	@mkdir -p "$(PLAY_DIR)"
	@$(GAME_BUILD)/gamedir/zep-config --game-dir "$(PLAY_DIR)" upgrade $(CURDIR)/$(GAME_BUILD)/play-release
	@echo "make play: the game is in $(PLAY_DIR)"
	@cd "$(PLAY_DIR)" && ./ZEP-BBS -L

install: build-game
	@scripts/release.sh --folder $(GAME_BUILD)/install-release linux-$(shell uname -m | sed 's/aarch64/arm64/')=$(GAME_BUILD)/gamedir
	@mkdir -p "$(DESTDIR)$(PREFIX)"
	@$(GAME_BUILD)/gamedir/zep-config --game-dir "$(DESTDIR)$(PREFIX)" upgrade $(CURDIR)/$(GAME_BUILD)/install-release

# The three archives, each from an optimised build of its own (build/dist-*:
# the programs alone, no tests), so make test's variants keep their options.
release: setup
	@cmake/setup-windows.sh
	@cmake/setup-arm.sh
	@cmake -S . -B build/dist-linux $(if $(shell command -v ninja),-G Ninja,) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZEP_TESTS=OFF -DZEP_BENCH=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build build/dist-linux -j $(JOBS) --target stage
	@cmake -S . -B build/dist-arm -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEP_TESTS=OFF -DZEP_BENCH=OFF \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux.cmake $(CMAKE_ARGS) >/dev/null
	@cmake --build build/dist-arm -j $(JOBS) --target stage
	@cmake -S . -B build/dist-windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEP_TESTS=OFF \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake $(CMAKE_ARGS) >/dev/null
	@cmake --build build/dist-windows -j $(JOBS) --target stage
	@scripts/release.sh $(DIST) linux-x86_64=build/dist-linux/gamedir linux-arm64=build/dist-arm/gamedir \
	  windows-x86=build/dist-windows/gamedir

telnet: build
	@echo "Play with: telnet 127.0.0.1 $(TELNET_PORT)   (Ctrl-C here stops the front end)"
	@cd $(BUILD)/gamedir && ./zep-telnetd --port $(TELNET_PORT)

web: build
	@echo "Play in a browser: http://127.0.0.1:$(WEB_PORT)/   (telnet too, on port $(TELNET_PORT); Ctrl-C here stops it)"
	@cd $(BUILD)/gamedir && ./zep-telnetd --port $(TELNET_PORT) --web-port $(WEB_PORT)

test: setup
	@ZEP_SETUP_EXTRA=chromium scripts/setup.sh
	@cmake/setup-windows.sh
	@cmake/setup-arm.sh
	@JOBS=$(JOBS) BUILD=$(BUILD) scripts/test.sh

# Long fuzzing: every target side by side for FUZZ_SECONDS each; what they
# find stays in build/fuzz/corpus, crashes in build/fuzz/artifacts.
fuzz: setup
	@cmake -S . -B build/fuzz $(if $(shell command -v ninja),-G Ninja,) -DCMAKE_BUILD_TYPE=Debug \
	  "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" \
	  -DCMAKE_CXX_COMPILER=$(shell command -v clang++-14 || command -v clang++) \
	  -DCMAKE_C_COMPILER=$(shell command -v clang-14 || command -v clang) \
	  -DZEP_FUZZ=ON -DZEP_SANITIZE=address -DZEP_TESTS=OFF -DZEP_BENCH=OFF -DZEP_UNITY_BUILD=ON >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target fuzz_targets
	@scripts/fuzz.sh $(FUZZ_SECONDS) build/fuzz

bench: build
	@$(BUILD)/bench/zep_process_bench $(BUILD)/gamedir
	@$(BUILD)/bench/zep_front_bench $(BUILD)/gamedir
	@$(BUILD)/bench/zep_nodes_bench $(BUILD)/gamedir
	@$(BUILD)/bench/zep_bench

windows:
	@cmake/setup-windows.sh
	@cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEP_UNITY_BUILD=OFF \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS) --target stage

test-windows: windows
	@cmake --build $(WIN_BUILD) -j $(JOBS)
	@cd $(WIN_BUILD) && ctest --output-on-failure -j $(JOBS)

ARM_BUILD ?= build/arm

arm:
	@cmake/setup-arm.sh
	@cmake -S . -B $(ARM_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEP_UNITY_BUILD=OFF \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux.cmake -DZEP_BENCH=OFF >/dev/null
	@cmake --build $(ARM_BUILD) -j $(JOBS) --target stage

test-arm: arm
	@JOBS=$(JOBS) ZEP_VARIANTS=arm scripts/test.sh

clean:
	rm -rf build
