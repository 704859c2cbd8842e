# The two set-up commands: `make run` and `make test`. `make bench` runs the benchmarks.
BUILD_DIR ?= build
# One job per core, at most one per 2 GiB of memory (the largest files take over 2 GiB to compile).
JOBS ?= $(shell n=$$(nproc); m=$$(awk '/^MemTotal:/ { print int($$2 / 2097152) }' /proc/meminfo); \
	[ "$$m" -ge 1 ] 2>/dev/null || m=1; [ "$$m" -lt "$$n" ] && n=$$m; echo $$n)
# The flags CI builds with, here too: a build with other flags shares nothing of CI's compile
# cache, nor CI's with it. (The cache settings that make clones share it are in CMakeLists.txt.)
CMAKE_FLAGS ?= -DPELMORA_WERROR=ON

UI_DIR := apps/studio/ui
STUDIO := $(BUILD_DIR)/bin/pelmora_studio

.PHONY: all deps configure build test run bench clean FORCE

all: build

deps:
	@scripts/deps

# CMake runs when the build folder is new or CMAKE_FLAGS changed; once configured, the build
# itself (Ninja) runs CMake again when a CMake file changes. The flags are kept in the build folder
# and rewritten only when they differ, so that an unchanged file leaves build.ninja up to date.
CMAKE_FLAGS_FILE := $(BUILD_DIR)/.cmake-flags
quoted_flags = '$(subst ','\'',$(strip $(CMAKE_FLAGS)))'

$(CMAKE_FLAGS_FILE): FORCE
	@mkdir -p $(@D)
	@printf '%s\n' $(quoted_flags) | cmp -s - $@ || printf '%s\n' $(quoted_flags) > $@

$(BUILD_DIR)/build.ninja: $(CMAKE_FLAGS_FILE) | deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) > /dev/null
	@touch $@

configure: $(BUILD_DIR)/build.ninja

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@JOBS=$(JOBS) scripts/run-tests $(BUILD_DIR)

# Only the desktop program and what it is made of (its front end among them); `make test` builds
# the rest.
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target pelmora_studio
	@exec $(STUDIO)

bench: build
	@for b in $(BUILD_DIR)/bench/*/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

clean:
	rm -rf $(BUILD_DIR)
