# The two set-up commands: `make run` and `make test`. `make bench` runs the benchmarks.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifneq ($(CI),)
CMAKE_FLAGS += -DPELMORA_WERROR=ON
endif

# ccache hits across clones of the repository: paths are hashed relative to the checkout.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
export CCACHE_SLOPPINESS := include_file_mtime,include_file_ctime,time_macros

UI_DIR := apps/studio/ui
STUDIO := $(BUILD_DIR)/apps/studio/pelmora_studio

.PHONY: all deps configure build test run bench clean

all: build

deps:
	@scripts/deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) > /dev/null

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
