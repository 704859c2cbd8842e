# The two set-up commands: `make run` and `make test`. `make bench` runs the benchmarks.
BUILD_DIR ?= build
# One job per core, at most one per 1.5 GiB of memory (the largest file takes 1.4 GB to compile;
# links, which take more, run at most two at once: CMakeLists.txt).
JOBS ?= $(shell n=$$(nproc); m=$$(awk '/^MemTotal:/ { print int($$2 / 1572864) }' /proc/meminfo); \
	[ "$$m" -ge 1 ] 2>/dev/null || m=1; [ "$$m" -lt "$$n" ] && n=$$m; echo $$n)
# The flags CI builds with, here too: a build with other flags shares nothing of CI's compile
# cache, nor CI's with it. (The cache settings that make clones share it are in CMakeLists.txt.)
CMAKE_FLAGS ?= -DPELMORA_WERROR=ON -DPELMORA_TEST_SEAMS=ON
# The release build (`make package`, `make install`): optimised, each program's debug information
# split out for the debug package, no test seam; only the programs are built (no test, no benchmark).
RELEASE_DIR ?= build-release
RELEASE_FLAGS ?= -DPELMORA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_SPLIT_DEBUG=ON \
	-DPELMORA_TEST_SEAMS=OFF -DPELMORA_BUILD_BENCH=OFF \
	-DCMAKE_EXE_LINKER_FLAGS=-Wl,--compress-debug-sections=zlib
PREFIX ?= /usr/local

UI_DIR := apps/studio/ui
STUDIO := $(BUILD_DIR)/bin/pelmora_studio

.PHONY: all deps configure build test run bench install package package-check release clean FORCE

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

# Every bench in turn, with the photo engine of the landing before built from the tree's history
# (bench/lumara_cli/CMakeLists.txt names it), which the engine's benches put today's beside. A bench
# that fails says why and the others still run; the run then ends non-zero, naming each that failed.
bench: build
	@cmake --build $(BUILD_DIR) --target lumara_cli_earlier || echo "make bench: the earlier engine was not built"
	@failed=; for b in $(BUILD_DIR)/bench/*/bench_*; do \
	  [ -f "$$b" ] && [ -x "$$b" ] || continue; \
	  echo "== $${b##*/}"; "$$b" || { echo "== $${b##*/} failed (status $$?)"; failed="$$failed $${b##*/}"; }; \
	done; \
	[ -z "$$failed" ] || { echo "make bench: failed:$$failed"; exit 1; }

# The release build's programs and their files; `make install` puts them under $(PREFIX) (the
# menu entry, the icon, the pelmora: handler among them), `make package` makes the Debian packages
# in $(RELEASE_DIR)/packages, and `make package-check` checks them (contents, lintian, a start).
release: deps
	@mkdir -p $(RELEASE_DIR)
	@printf '%s\n' '$(strip $(RELEASE_FLAGS))' | cmp -s - $(RELEASE_DIR)/.cmake-flags || \
	  { cmake -S . -B $(RELEASE_DIR) -G Ninja $(RELEASE_FLAGS) > /dev/null && printf '%s\n' '$(strip $(RELEASE_FLAGS))' > $(RELEASE_DIR)/.cmake-flags; }
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target pelmora_programs

install: release
	@cmake --install $(RELEASE_DIR) --prefix $(PREFIX) --component main
	@! command -v update-desktop-database > /dev/null || update-desktop-database -q $(PREFIX)/share/applications
	@! command -v gtk-update-icon-cache > /dev/null || gtk-update-icon-cache -q -t $(PREFIX)/share/icons/hicolor

package: release
	@cd $(RELEASE_DIR) && cpack -G DEB > cpack.log || { cat cpack.log; exit 1; }
	@ls -1 $(RELEASE_DIR)/packages/*.deb

package-check: package
	@scripts/package-check $(RELEASE_DIR)

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR)
